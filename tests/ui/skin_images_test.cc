// The skin images as embedded: recompressed at build time (the PNGs) or as
// drawn (the JPEG banners), they must decode to exactly the pixels of the
// originals in res/images, and take no more bytes.

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
// GDI+ needs min and max, which <windows.h> gives as macros only without
// NOMINMAX.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/gdi_resource.h"
#include "sys/scoped_com.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Width, height and the 32-bit pixels of a decoded image.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Decoded by GDI+ as the toolkit's loader does, in 32-bit ARGB.
Decoded Decode(const void* bytes, size_t size) {
  Decoded out;
  ScopedCom<IStream> stream;
  *reinterpret_cast<IStream**>(stream.receive()) =
      SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size));
  if (!stream) return out;
  Gdiplus::Bitmap bitmap(stream.get(), FALSE);
  Gdiplus::Rect all(0, 0, bitmap.GetWidth(), bitmap.GetHeight());
  Gdiplus::BitmapData data;
  if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) !=
      Gdiplus::Ok)
    return out;
  out.width = all.Width;
  out.height = all.Height;
  for (int y = 0; y < all.Height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(
        static_cast<const char*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride);
    out.pixels.insert(out.pixels.end(), row, row + all.Width);
  }
  bitmap.UnlockBits(&data);
  return out;
}

TEST(SkinImagesTest, EmbeddedImagesAreTheOriginalPixelsInNoMoreBytes) {
  int checked = 0;
  for (const auto& item : fs::directory_iterator(fs::path(ORV_SKIN_IMAGES_DIR))) {
    if (item.path().extension() != ".png" && item.path().extension() != ".jpg") continue;
    std::wstring name = item.path().stem().wstring();
    SCOPED_TRACE(item.path().filename().string());
    HRSRC resource = FindResourceW(nullptr, name.c_str(), MAKEINTRESOURCEW(kSkinImageType));
    ASSERT_NE(nullptr, resource) << "not embedded";
    const void* embedded = LockResource(LoadResource(nullptr, resource));
    DWORD embedded_size = SizeofResource(nullptr, resource);
    std::vector<char> original = ReadAll(item.path());
    EXPECT_LE(embedded_size, original.size());

    Decoded want = Decode(original.data(), original.size());
    Decoded got = Decode(embedded, embedded_size);
    ASSERT_GT(want.width, 0) << "the original does not decode";
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.height, got.height);
    EXPECT_TRUE(want.pixels == got.pixels) << "pixels differ";
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no images found in " << ORV_SKIN_IMAGES_DIR;
}

}  // namespace
