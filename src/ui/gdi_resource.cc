#include "ui/gdi_resource.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ needs min and max, which <windows.h> gives as macros only without
// NOMINMAX.
#include <algorithm>
#include <utility>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "base/lock.h"
#include "sys/scoped_com.h"
#include "sys/sys_info.h"

namespace {

base::Lock& StartLock() {
  static base::Lock lock;
  return lock;
}
int g_start_count = 0;         // guarded by StartLock()
ULONG_PTR g_gdiplus_token = 0;  // guarded by StartLock()

constexpr COLORREF kColorKey = RGB(255, 0, 255);

struct FontSpec {
  int height_before_vista, height_from_vista, weight;
  bool underline;
};
constexpr FontSpec kFontSpecs[kFontKindCount] = {
    {13, 18, 0, false},    // normal
    {13, 18, 700, false},  // bold
    {16, 20, 700, false},  // large bold
    {16, 21, 0, false},    // large
    {12, 14, 700, false},  // small bold
    {13, 18, 0, true},     // underlined
};

void BlendPiece(HDC dest, int dx, int dy, int dw, int dh, HDC source, int sx, int sy, int sw,
                int sh, int alpha) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, static_cast<BYTE>(alpha), AC_SRC_ALPHA};
  AlphaBlend(dest, dx, dy, dw, dh, source, sx, sy, sw, sh, blend);
}

void StretchPiece(HDC dest, const RECT& d, HDC source, const RECT& s, int mode, int alpha) {
  int dw = d.right - d.left, dh = d.bottom - d.top;
  int sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (mode == kBlendAlpha) {
    BlendPiece(dest, d.left, d.top, dw, dh, source, s.left, s.top, sw, sh, alpha);
  } else {
    TransparentBlt(dest, d.left, d.top, dw, dh, source, s.left, s.top, sw, sh, kColorKey);
  }
}

Gdiplus::Color PlusColor(COLORREF color) {
  return Gdiplus::Color(CGDIResource::ToArgb(color));
}

// A decoded image as a 32-bit bitmap with its alpha; none on a failed decode.
ScopedBitmap BitmapFrom(Gdiplus::Bitmap& decoded) {
  HBITMAP result = nullptr;
  if (decoded.GetLastStatus() == Gdiplus::Ok)
    decoded.GetHBITMAP(Gdiplus::Color(0, 0, 0, 0), &result);
  return ScopedBitmap(result);
}

}  // namespace

CGDIResource& CGDIResource::Instance() {
  static CGDIResource resource;
  return resource;
}

void CGDIResource::Initialize() {
  base::AutoLock hold(StartLock());
  if (g_start_count == 0) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&g_gdiplus_token, &input, nullptr);
  }
  ++g_start_count;
}

void CGDIResource::Shutdown() {
  base::AutoLock hold(StartLock());
  if (g_start_count == 0) return;
  if (--g_start_count > 0) return;
  ReleaseCaches();
  Gdiplus::GdiplusShutdown(g_gdiplus_token);
  g_gdiplus_token = 0;
}

void CGDIResource::ReleaseCaches() {
  images_.clear();
  for (ScopedFont& font : fonts_) font.reset();
}

unsigned CGDIResource::ToArgb(COLORREF color) {
  return (254u << 24) | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}

SIZE CGDIResource::BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

void CGDIResource::DrawNineGrid(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& source,
                                int alpha, int ml, int mt, int mr, int mb) {
  if (!bitmap) return;
  BitmapDC image(dc, bitmap);
  const int dx[4] = {dest.left, dest.left + ml, dest.right - mr, dest.right};
  const int dy[4] = {dest.top, dest.top + mt, dest.bottom - mb, dest.bottom};
  const int sx[4] = {source.left, source.left + ml, source.right - mr, source.right};
  const int sy[4] = {source.top, source.top + mt, source.bottom - mb, source.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      BlendPiece(dc, dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row], image.get(),
                 sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row], alpha);
    }
  }
}

void CGDIResource::Blit(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& source, int mode) {
  if (!bitmap) return;
  BitmapDC image(dc, bitmap);
  StretchPiece(dc, dest, image.get(), source, mode, 255);
}

void CGDIResource::BlitWhole(HDC dc, HBITMAP bitmap, const RECT& dest, int mode, int alpha) {
  BlitWhole(dc, bitmap, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
            mode, alpha);
}

void CGDIResource::BlitWhole(HDC dc, HBITMAP bitmap, int x, int y, int width, int height,
                             int mode, int alpha) {
  if (!bitmap) return;
  SIZE size = BitmapSize(bitmap);
  BitmapDC image(dc, bitmap);
  RECT d = {x, y, x + width, y + height};
  RECT s = {0, 0, size.cx, size.cy};
  StretchPiece(dc, d, image.get(), s, mode, std::min(std::max(alpha, 0), 255));
}

void CGDIResource::DrawGdiText(HDC dc, const std::wstring& text, const RECT& rect, HFONT font,
                            COLORREF color, UINT format) {
  ScopedSelectObject use_font(dc, font);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_color = SetTextColor(dc, color);
  RECT r = rect;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  SetTextColor(dc, old_color);
  SetBkMode(dc, old_mode);
}

void CGDIResource::DrawPlusText(HDC dc, const std::wstring& text, const RECT& rect, HFONT font,
                                COLORREF color, UINT format) {
  if (text.empty()) return;
  Gdiplus::Graphics graphics(dc);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  HFONT source = font ? font : static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
  Gdiplus::Font plus_font(dc, source);
  Gdiplus::SolidBrush brush(PlusColor(color));
  Gdiplus::StringFormat string_format;
  string_format.SetAlignment((format & DT_CENTER)  ? Gdiplus::StringAlignmentCenter
                             : (format & DT_RIGHT) ? Gdiplus::StringAlignmentFar
                                                   : Gdiplus::StringAlignmentNear);
  string_format.SetLineAlignment((format & DT_VCENTER) ? Gdiplus::StringAlignmentCenter
                                                       : Gdiplus::StringAlignmentNear);
  if (format & DT_SINGLELINE) string_format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  if (format & DT_END_ELLIPSIS) string_format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  Gdiplus::RectF layout(static_cast<float>(rect.left), static_cast<float>(rect.top),
                        static_cast<float>(rect.right - rect.left),
                        static_cast<float>(rect.bottom - rect.top));
  graphics.DrawString(text.c_str(), static_cast<int>(text.size()), &plus_font, layout,
                      &string_format, &brush);
}

void CGDIResource::DrawRectangle(HDC dc, const RECT& rect, COLORREF pen_color,
                                 COLORREF fill_color) {
  ScopedPen pen(CreatePen(PS_SOLID, 1, pen_color));
  ScopedBrush brush(CreateSolidBrush(fill_color));
  ScopedSelectObject use_pen(dc, pen.get());
  ScopedSelectObject use_brush(dc, brush.get());
  Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
}

void CGDIResource::DrawPlusRectangle(HDC dc, const RECT& rect, COLORREF pen_color,
                                     COLORREF fill_color) {
  Gdiplus::Graphics graphics(dc);
  Gdiplus::SolidBrush brush(PlusColor(fill_color));
  Gdiplus::Pen pen(PlusColor(pen_color), 1.0f);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  graphics.FillRectangle(&brush, rect.left, rect.top, width, height);
  graphics.DrawRectangle(&pen, rect.left, rect.top, width, height);
}

ScopedBitmap CGDIResource::DecodeToBitmap(const void* bytes, size_t size) {
  ScopedCom<IStream> stream;
  // SHCreateMemStream returns the stream rather than filling a slot.
  *reinterpret_cast<IStream**>(stream.receive()) =
      SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size));
  if (!stream) return ScopedBitmap();
  // The GDI+ bitmap reads the stream until it goes, so it goes first.
  Gdiplus::Bitmap bitmap(stream.get(), FALSE);
  return BitmapFrom(bitmap);
}

HBITMAP CGDIResource::ImageFromResource(HMODULE module, const wchar_t* name, int type) {
  if (!name || !*name) return nullptr;
  auto cached = images_.find(name);
  if (cached != images_.end()) return cached->second.get();
  HRSRC resource = FindResourceW(module, name, MAKEINTRESOURCEW(type));
  if (!resource) return nullptr;
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return nullptr;
  ScopedBitmap bitmap = DecodeToBitmap(bytes, SizeofResource(module, resource));
  if (!bitmap) return nullptr;
  HBITMAP result = bitmap.get();
  images_[name] = std::move(bitmap);
  return result;
}

HFONT CGDIResource::Font(FontKind kind) {
  if (kind < 0 || kind >= kFontKindCount) return nullptr;
  if (fonts_[kind]) return fonts_[kind].get();
  bool vista = GetOsVersionCode() > 6;
  const wchar_t* face = L"Arial";
  if (IsChineseLanguage(GetSystemDefaultLangID())) face = vista ? L"Microsoft Yahei" : L"Tahoma";
  const FontSpec& spec = kFontSpecs[kind];
  fonts_[kind].reset(CreateFontW(vista ? spec.height_from_vista : spec.height_before_vista, 0, 0,
                                 0, spec.weight, FALSE, spec.underline, FALSE, 0,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, face));
  return fonts_[kind].get();
}
