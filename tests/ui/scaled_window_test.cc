// The skinned windows above 100 %: laid out from the skin's numbers at the
// window's DPI, hit tested and drawn in device pixels with the fonts and
// images of that scale, and laid out afresh when the DPI changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/button_ctl.h"
#include "ui/gdi_resource.h"
#include "ui/scoped_gdi.h"
#include "ui/toolkit_host.h"
#include "ui/trans_window.h"

namespace {

using ui_test::Pixel;
using ui_test::PixelAt;

// Every element of a tree by id (elements without one by their place).
void CollectRects(ElementList& list, const std::wstring& path, std::map<std::wstring, RECT>* out) {
  int index = 0;
  for (const auto& element : list.elements()) {
    std::wstring key = element->GetId().empty() ? path + L"#" + std::to_wstring(index)
                                                : element->GetId();
    (*out)[key] = element->GetRect();
    if (ElementList* children = element->Children()) CollectRects(*children, key + L"/", out);
    ++index;
  }
}

std::map<std::wstring, RECT> Rects(CTransWindow& window) {
  std::map<std::wstring, RECT> rects;
  CollectRects(window.elements(), L"", &rects);
  return rects;
}

SIZE WindowSize(HWND hwnd) {
  RECT r = {};
  GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string Text(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

// The composed picture of |window|, copied.
struct Picture {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;
  const Pixel& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture Compose(CTransWindow& window) {
  Picture picture;
  void* bits = nullptr;
  ScopedBitmap bitmap = window.ComposeBitmap(100, &bits);
  if (!bitmap || !bits) return picture;
  SIZE size = CGDIResource::BitmapSize(bitmap.get());
  picture.width = size.cx;
  picture.height = size.cy;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) picture.pixels.push_back(PixelAt(bits, size.cx, x, y));
  return picture;
}

class ScaledSkinTest : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void TearDown() override { ui_test::DropPosted(window_.hwnd()); }
  CTransWindow window_;
};

// At 200 % every skin number doubles exactly: the window, every element
// (aligned to the right or bottom ones too), and back at 100 % every
// rectangle is what it was.
TEST_P(ScaledSkinTest, EveryRectangleDoublesAtTwoHundredPercentAndComesBack) {
  ASSERT_TRUE(window_.CreateFromSkin(nullptr, GetParam()));
  SIZE at_100 = WindowSize(window_.hwnd());
  std::map<std::wstring, RECT> before = Rects(window_);
  ASSERT_FALSE(before.empty());

  window_.ChangeScale(DisplayScale(192), nullptr);
  EXPECT_EQ(192, window_.scale().dpi());
  SIZE at_200 = WindowSize(window_.hwnd());
  EXPECT_EQ(2 * at_100.cx, at_200.cx);
  EXPECT_EQ(2 * at_100.cy, at_200.cy);
  std::map<std::wstring, RECT> doubled = Rects(window_);
  for (const auto& [id, r] : before) {
    RECT want = {2 * r.left, 2 * r.top, 2 * r.right, 2 * r.bottom};
    EXPECT_TRUE(EqualRect(&want, &doubled[id]))
        << std::string(id.begin(), id.end()) << ": " << Text(doubled[id]) << ", want "
        << Text(want);
  }
  Picture picture = Compose(window_);
  EXPECT_EQ(at_200.cx, picture.width);
  EXPECT_EQ(at_200.cy, picture.height);

  window_.ChangeScale(DisplayScale(96), nullptr);
  EXPECT_EQ(at_100.cx, WindowSize(window_.hwnd()).cx);
  EXPECT_EQ(at_100.cy, WindowSize(window_.hwnd()).cy);
  std::map<std::wstring, RECT> after = Rects(window_);
  for (const auto& [id, r] : before)
    EXPECT_TRUE(EqualRect(&r, &after[id]))
        << std::string(id.begin(), id.end()) << ": " << Text(after[id]) << ", was " << Text(r);
}

INSTANTIATE_TEST_SUITE_P(Skins, ScaledSkinTest,
                         ::testing::Values(L"ENGUIMAINWINDOW", L"UIMAINWINDOW",
                                           L"ENGUICANNOTDOWN", L"UICANNOTDOWN"));

class ScaledMainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.CreateFromSkin(nullptr, L"ENGUIMAINWINDOW"));
    ui_test::ShowOnlyTheStartPanel(&window_);
    install_ = static_cast<CButtonCtl*>(window_.FindElement(L"id_install"));
    ASSERT_NE(nullptr, install_);
  }
  void TearDown() override { ui_test::DropPosted(window_.hwnd()); }

  // The height of the install button's caption ink: rows where the
  // picture with the caption differs from the one without.
  int CaptionInkHeight() {
    Picture titled = Compose(window_);
    std::wstring title = install_->GetTitle();
    install_->SetTitle(L"");
    Picture untitled = Compose(window_);
    install_->SetTitle(title);
    RECT r = install_->GetRect();
    int top = -1, bottom = -1;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const Pixel& a = titled.At(x, y);
        const Pixel& b = untitled.At(x, y);
        if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
    return top < 0 ? 0 : bottom - top + 1;
  }

  CTransWindow window_;
  CButtonCtl* install_ = nullptr;
};

// Text is drawn with a font of the scaled height, not scaled as a bitmap.
TEST_F(ScaledMainWindowTest, CaptionsAreDrawnAtTheScaledFontSize) {
  int at_100 = CaptionInkHeight();
  ASSERT_GT(at_100, 4) << "no caption at 100 %";
  window_.ChangeScale(DisplayScale(192), nullptr);
  int at_200 = CaptionInkHeight();
  EXPECT_GE(at_200, 2 * at_100 - 2) << "at 100 %: " << at_100 << " rows";
  EXPECT_LE(at_200, 2 * at_100 + 2) << "at 100 %: " << at_100 << " rows";

  LOGFONTW normal = {}, doubled = {};
  CGDIResource& gdi = CGDIResource::Instance();
  GetObjectW(gdi.Font(kFontNormal, DisplayScale(96)), sizeof(normal), &normal);
  GetObjectW(gdi.Font(kFontNormal, DisplayScale(192)), sizeof(doubled), &doubled);
  EXPECT_EQ(2 * normal.lfHeight, doubled.lfHeight);
}

// The drag strip, the elements and the rest of the window answer the
// system's hit test in the scaled picture.
TEST_F(ScaledMainWindowTest, HitTestingFollowsTheScale) {
  window_.ChangeScale(DisplayScale(192), nullptr);
  RECT w = {};
  GetWindowRect(window_.hwnd(), &w);
  RECT install = install_->GetRect();
  auto hit = [&](int x, int y) {
    return SendMessageW(window_.hwnd(), WM_NCHITTEST, 0, MAKELPARAM(w.left + x, w.top + y));
  };
  int strip = 2 * window_.title_height();
  // Left of the minimise and close buttons, which sit in the strip.
  EXPECT_EQ(HTCAPTION, hit(40, strip - 2)) << "inside the scaled strip";
  EXPECT_EQ(HTCAPTION, hit(40, strip / 2 + 1)) << "below the unscaled strip's end";
  EXPECT_EQ(HTCLIENT, hit(40, strip + 2)) << "below the scaled strip";
  EXPECT_EQ(HTCLIENT, hit((install.left + install.right) / 2, (install.top + install.bottom) / 2));
}

// The suggested rectangle of WM_DPICHANGED is taken and everything is laid
// out for it; at 150 % numbers round to the nearest pixel.
TEST_F(ScaledMainWindowTest, DpiChangeTakesTheSuggestedRectangle) {
  RECT design = install_->GetRect();
  RECT suggested = {40, 30, 40 + 738, 30 + 603};
  SendMessageW(window_.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  RECT now = {};
  GetWindowRect(window_.hwnd(), &now);
  EXPECT_TRUE(EqualRect(&suggested, &now)) << Text(now);
  EXPECT_EQ(144, window_.scale().dpi());
  RECT want = DisplayScale(144).Rect(design);
  RECT got = install_->GetRect();
  EXPECT_TRUE(EqualRect(&want, &got)) << Text(got) << ", want " << Text(want);
  Picture picture = Compose(window_);
  EXPECT_EQ(738, picture.width);
  EXPECT_EQ(603, picture.height);
}

// A nine-grid stretched at scales between 100 % and 200 % tiles its
// destination without seams: inside the rim, a button frame's body is
// opaque, the same colour along a row (its gradient is vertical) and
// smooth down a column, also where its pieces meet.
TEST(ScaledNineGridTest, NoSeamsBetweenThePieces) {
  CGDIResource& gdi = CGDIResource::Instance();
  gdi.Initialize();
  HBITMAP strip = gdi.ImageFromResource(ResourceModule(), L"BACKMAIN");
  ASSERT_NE(nullptr, strip);
  SIZE size = CGDIResource::BitmapSize(strip);
  RECT frame = {0, 0, size.cx / 4, size.cy};
  auto differs = [](const Pixel& a, const Pixel& b, int by) {
    return std::abs(a.r - b.r) > by || std::abs(a.g - b.g) > by || std::abs(a.b - b.b) > by ||
           std::abs(a.a - b.a) > by;
  };
  for (int dpi : {96, 120, 144, 168, 192}) {
    DisplayScale scale(dpi);
    constexpr int kWidth = 301, kHeight = 61;
    void* bits = nullptr;
    ScopedBitmap target = CGDIResource::CreateDib(nullptr, kWidth, kHeight, &bits);
    ASSERT_TRUE(target && bits);
    {
      BitmapDC dc(nullptr, target.get());
      gdi.DrawNineGrid(dc.get(), strip, RECT{0, 0, kWidth, kHeight}, frame, 255, 3, 6, 3, 6,
                       scale);
      GdiFlush();
    }
    // The rim and the rounded corners lie within 3 pixels of the edge.
    int inset = scale.Point(3) + 1;
    std::vector<std::string> faults;
    for (int y = inset; y < kHeight - inset; ++y)
      for (int x = inset; x < kWidth - inset; ++x)
        if (PixelAt(bits, kWidth, x, y).a != 255 && faults.size() < 3)
          faults.push_back("hole at " + std::to_string(x) + "," + std::to_string(y));
    const int middle_y = kHeight / 2, middle_x = kWidth / 2;
    Pixel centre = PixelAt(bits, kWidth, middle_x, middle_y);
    for (int x = inset; x < kWidth - inset; ++x)
      if (differs(PixelAt(bits, kWidth, x, middle_y), centre, 6) && faults.size() < 6)
        faults.push_back("row break at x " + std::to_string(x));
    for (int y = inset; y + 1 < kHeight - inset; ++y)
      if (differs(PixelAt(bits, kWidth, middle_x, y), PixelAt(bits, kWidth, middle_x, y + 1), 12) &&
          faults.size() < 9)
        faults.push_back("column break at y " + std::to_string(y));
    std::string seen;
    for (const std::string& fault : faults) seen += " " + fault + ";";
    EXPECT_TRUE(faults.empty()) << "at " << dpi << " DPI:" << seen;
  }
  gdi.Shutdown();
}

}  // namespace
