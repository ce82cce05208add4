/*
 * Drawing helpers and caches of one process-wide CGDIResource. It counts GDI+ start and stop under
 * a lock, decodes skin images from resources once, keeps fonts by kind and DPI, and holds scaled
 * copies of images. Every image draw goes first through SourceForScale, which picks the bitmap and
 * source rectangle for the display scale. It then goes through DrawPieces, which either
 * alpha-blends each piece or copies it leaving out a key colour. Text goes through GDI
 * (DrawGdiText) or GDI+ (DrawPlusText); the latter shrinks the font when the scaled text runs
 * wider than it should. The last Shutdown empties the caches before GDI+ stops.
 */
#include "ui/gdi_resource.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ needs min and max, which <windows.h> gives as macros only without
// NOMINMAX.
#include <algorithm>
#include <memory>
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

// A function-local static, so the lock exists before the first Initialize whatever the order of
// static construction.
base::Lock& StartLock() {
  static base::Lock lock;
  return lock;
}
// The number of Initialize calls not yet matched by Shutdown; GDI+ is started while it is above
// zero.
int g_start_count = 0;         // guarded by StartLock()
ULONG_PTR g_gdiplus_token = 0;  // guarded by StartLock()

// The colour TransparentBlt leaves out when a piece is drawn without alpha.
constexpr COLORREF kColorKey = RGB(255, 0, 255);

struct FontSpec {
  int height_before_vista, height_from_vista, weight;
  bool underline;
};
// Indexed by FontKind in Font, so the rows must follow the order of that enum. Heights are given
// at 100 % and scaled in Font.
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
  // AC_SRC_ALPHA blends with each source pixel's own alpha times |alpha|, so the source must hold
  // premultiplied colours.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, static_cast<BYTE>(alpha), AC_SRC_ALPHA};
  AlphaBlend(dest, dx, dy, dw, dh, source, sx, sy, sw, sh, blend);
}

// Source pixels onto destination pixels, each rectangle in its own bitmap.
struct Piece {
  RECT dest, source;
};

// The pixels of a 32-bit DIB section with premultiplied alpha (as decoded
// skin images are) seen by GDI+ without a copy; not valid for any other
// bitmap.
class PlusView {
 public:
  explicit PlusView(HBITMAP bitmap) {
    DIBSECTION dib = {};
    // Anything but a 32-bit DIB section with reachable bits leaves the view empty, and callers
    // then fall back.
    if (GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || dib.dsBm.bmBitsPixel != 32 ||
        !dib.dsBm.bmBits)
      return;
    int stride = dib.dsBm.bmWidthBytes;
    BYTE* first = static_cast<BYTE*>(dib.dsBm.bmBits);
    // For example, with height 10 and stride 40, |first| moves to offset 360 (row 9) and the
    // stride becomes -40. GDI+ then walks up through memory while it walks down the picture.
    if (dib.dsBmih.biHeight > 0) {  // bottom-up: the first row is the last in memory
      first += static_cast<ptrdiff_t>(stride) * (dib.dsBm.bmHeight - 1);
      stride = -stride;
    }
    // The view borrows the DIB's memory, so the HBITMAP must outlive it.
    view_ = std::make_unique<Gdiplus::Bitmap>(dib.dsBm.bmWidth, dib.dsBm.bmHeight, stride,
                                              PixelFormat32bppPARGB, first);
    if (view_->GetLastStatus() != Gdiplus::Ok) view_.reset();
  }
  Gdiplus::Bitmap* get() const { return view_.get(); }

 private:
  std::unique_ptr<Gdiplus::Bitmap> view_;
};

// |source| of |bitmap| resampled with high-quality filtering into a new
// top-down 32-bit bitmap of |size|; empty when GDI+ cannot.
ScopedBitmap Resample(HBITMAP bitmap, const RECT& source, SIZE size) {
  PlusView view(bitmap);
  if (!view.get() || size.cx <= 0 || size.cy <= 0) return ScopedBitmap();
  void* bits = nullptr;
  ScopedBitmap result = CGDIResource::CreateDib(nullptr, size.cx, size.cy, &bits);
  if (!result || !bits) return ScopedBitmap();
  // The canvas writes straight into the new top-down DIB at 4 bytes per pixel, so the resampled
  // image lands in |result| without a copy.
  Gdiplus::Bitmap canvas(size.cx, size.cy, size.cx * 4, PixelFormat32bppPARGB,
                         static_cast<BYTE*>(bits));
  Gdiplus::Graphics graphics(&canvas);
  // SourceCopy stores the filtered pixels, alpha included, instead of blending them onto the blank
  // canvas.
  graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attributes;
  // Mirrored past the edges: the border never blends with the next frame
  // of a strip or with transparent black.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  if (graphics.DrawImage(view.get(), Gdiplus::Rect(0, 0, size.cx, size.cy), source.left,
                         source.top, source.right - source.left, source.bottom - source.top,
                         Gdiplus::UnitPixel, &attributes) != Gdiplus::Ok)
    return ScopedBitmap();
  return result;
}

void DrawPieces(HDC dc, HBITMAP bitmap, const Piece* pieces, int count, int mode, int alpha) {
  BitmapDC image(dc, bitmap);
  for (int i = 0; i < count; ++i) {
    const RECT& d = pieces[i].dest;
    const RECT& s = pieces[i].source;
    int dw = d.right - d.left, dh = d.bottom - d.top;
    int sw = s.right - s.left, sh = s.bottom - s.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) continue;
    // kBlendAlpha blends with |alpha|. Any other mode copies through the colour key and ignores
    // |alpha|.
    if (mode == kBlendAlpha) {
      BlendPiece(dc, d.left, d.top, dw, dh, image.get(), s.left, s.top, sw, sh, alpha);
    } else {
      TransparentBlt(dc, d.left, d.top, dw, dh, image.get(), s.left, s.top, sw, sh, kColorKey);
    }
  }
}

// Maps a rectangle of a 1x image onto its exact-double twin; for example, {3, 4, 10, 12} becomes
// {6, 8, 20, 24}.
RECT Doubled(const RECT& r) { return {2 * r.left, 2 * r.top, 2 * r.right, 2 * r.bottom}; }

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
  // Only the first caller starts GDI+; later callers just add to the count.
  if (g_start_count == 0) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&g_gdiplus_token, &input, nullptr);
  }
  ++g_start_count;
}

void CGDIResource::Shutdown() {
  base::AutoLock hold(StartLock());
  // An unmatched Shutdown is ignored instead of taking the count below zero.
  if (g_start_count == 0) return;
  if (--g_start_count > 0) return;
  // Cached bitmaps and fonts are dropped while GDI+ is still running.
  ReleaseCaches();
  Gdiplus::GdiplusShutdown(g_gdiplus_token);
  g_gdiplus_token = 0;
}

void CGDIResource::ReleaseCaches() {
  // The maps keyed by bitmap handles go before |images_|, which owns those bitmaps.
  resampled_.clear();
  text_fits_.clear();
  twins_.clear();
  origins_.clear();
  images_.clear();
  fonts_.clear();
}

unsigned CGDIResource::ToArgb(COLORREF color) {
  // Puts 254 in the alpha byte, followed by red, green and blue; for example, RGB(1, 2, 3) gives
  // 0xFE010203.
  return (254u << 24) | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}

ScopedBitmap CGDIResource::CreateDib(HDC reference, int width, int height, void** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // Row 0 comes first in memory. Resample relies on this when it wraps the bits with a stride of
  // width times 4.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  ScopedBitmap bitmap(CreateDIBSection(reference, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
  // When creation fails, |bits| gets null and the returned ScopedBitmap is empty.
  if (bits) *bits = pixels;
  return bitmap;
}

SIZE CGDIResource::BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  // A null or unreadable bitmap measures 0 by 0.
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

void CGDIResource::DrawNineGrid(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& source,
                                int alpha, int ml, int mt, int mr, int mb,
                                const DisplayScale& scale) {
  if (!bitmap) return;
  RECT s = source;
  DisplayScale pixels;
  // |s| and |pixels| come back describing the bitmap actually drawn: the 1x image, its twin, or a
  // resampled piece.
  HBITMAP drawn = SourceForScale(bitmap, scale, &s, &pixels);
  int dml = ml, dmr = mr, dmt = mt, dmb = mb;
  scale.Margins(dest.right - dest.left, &dml, &dmr);
  scale.Margins(dest.bottom - dest.top, &dmt, &dmb);
  // Column edges of the destination; for example, left 0, right 100 and scaled margins 10 and 20
  // give {0, 10, 80, 100}.
  const int dx[4] = {dest.left, dest.left + dml, dest.right - dmr, dest.right};
  const int dy[4] = {dest.top, dest.top + dmt, dest.bottom - dmb, dest.bottom};
  // Source margins go through |pixels|, the scale of the chosen bitmap, and not the display scale,
  // so they land on that bitmap's own pixels.
  const int sx[4] = {s.left, s.left + pixels.Point(ml), s.right - pixels.Point(mr), s.right};
  const int sy[4] = {s.top, s.top + pixels.Point(mt), s.bottom - pixels.Point(mb), s.bottom};
  Piece pieces[9];
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      pieces[row * 3 + col] = {RECT{dx[col], dy[row], dx[col + 1], dy[row + 1]},
                               RECT{sx[col], sy[row], sx[col + 1], sy[row + 1]}};
    }
  }
  // Zero margins leave empty pieces, which DrawPieces skips.
  DrawPieces(dc, drawn, pieces, 9, kBlendAlpha, alpha);
}

void CGDIResource::Blit(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& source, int mode,
                        const DisplayScale& scale) {
  if (!bitmap) return;
  Piece piece = {dest, source};
  HBITMAP drawn = SourceForScale(bitmap, scale, &piece.source, nullptr);
  DrawPieces(dc, drawn, &piece, 1, mode, 255);
}

void CGDIResource::BlitWhole(HDC dc, HBITMAP bitmap, const RECT& dest, int mode, int alpha,
                             const DisplayScale& scale) {
  BlitWhole(dc, bitmap, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
            mode, alpha, scale);
}

void CGDIResource::BlitWhole(HDC dc, HBITMAP bitmap, int x, int y, int width, int height,
                             int mode, int alpha, const DisplayScale& scale) {
  if (!bitmap) return;
  SIZE size = BitmapSize(bitmap);
  // The whole image is the source, so it is stretched to fill width by height.
  Piece piece = {RECT{x, y, x + width, y + height}, RECT{0, 0, size.cx, size.cy}};
  HBITMAP drawn = SourceForScale(bitmap, scale, &piece.source, nullptr);
  // Clamped before BlendPiece casts the value to a byte; 300 becomes 255 and -5 becomes 0.
  DrawPieces(dc, drawn, &piece, 1, mode, std::min(std::max(alpha, 0), 255));
}

void CGDIResource::DrawGdiText(HDC dc, const std::wstring& text, const RECT& rect, HFONT font,
                            COLORREF color, UINT format) {
  ScopedSelectObject use_font(dc, font);
  // The background mode and text colour are put back afterwards, so the caller's DC settings are
  // kept.
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_color = SetTextColor(dc, color);
  RECT r = rect;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  SetTextColor(dc, old_color);
  SetBkMode(dc, old_mode);
}

void CGDIResource::DrawPlusText(HDC dc, const std::wstring& text, const RECT& rect, FontKind kind,
                                const DisplayScale& scale, COLORREF color, UINT format) {
  if (text.empty()) return;
  Gdiplus::Graphics graphics(dc);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  Gdiplus::Font plus_font(dc, Font(kind, scale));
  Gdiplus::SolidBrush brush(PlusColor(color));
  Gdiplus::StringFormat string_format;
  // DT_CENTER wins over DT_RIGHT; with neither, text is aligned near. Of the DrawText flags, only
  // DT_CENTER, DT_RIGHT, DT_VCENTER, DT_SINGLELINE and DT_END_ELLIPSIS are read here.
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
  // At 100 % the font is used as it is, with no measuring.
  float fit = scale.is_identity()
                  ? 1.0f
                  : TextFit(graphics, dc, text, kind, scale, plus_font, layout.Width);
  std::unique_ptr<Gdiplus::Font> fitted;
  // A shrunk font that GDI+ cannot build leaves the full-size one in use.
  if (fit < 1.0f) {
    Gdiplus::FontFamily family;
    plus_font.GetFamily(&family);
    fitted = std::make_unique<Gdiplus::Font>(&family, plus_font.GetSize() * fit,
                                             plus_font.GetStyle(), plus_font.GetUnit());
    if (fitted->GetLastStatus() != Gdiplus::Ok) fitted.reset();
  }
  graphics.DrawString(text.c_str(), static_cast<int>(text.size()),
                      fitted ? fitted.get() : &plus_font, layout, &string_format, &brush);
}

SIZE CGDIResource::PlusTextExtent(HDC dc, const std::wstring& text, FontKind kind,
                                  const DisplayScale& scale, int width, UINT format) {
  if (text.empty()) return SIZE{};
  Gdiplus::Graphics graphics(dc);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
  Gdiplus::Font plus_font(dc, Font(kind, scale));
  Gdiplus::StringFormat string_format;
  if (format & DT_SINGLELINE) string_format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  Gdiplus::RectF layout(0.0f, 0.0f, static_cast<float>(width), 0.0f);
  Gdiplus::RectF box;
  if (graphics.MeasureString(text.c_str(), static_cast<int>(text.size()), &plus_font, layout,
                             &string_format, &box) != Gdiplus::Ok)
    return SIZE{};
  // Truncated and then padded by one pixel, so the size is never smaller than the float box; 40.3
  // becomes 41 and 40.0 also becomes 41.
  return SIZE{static_cast<LONG>(box.Width) + 1, static_cast<LONG>(box.Height) + 1};
}

float CGDIResource::TextFit(Gdiplus::Graphics& graphics, HDC dc, const std::wstring& text,
                            FontKind kind, const DisplayScale& scale,
                            const Gdiplus::Font& scaled, float width) {
  // Keyed by text, kind, DPI and whole-pixel width, so each string is measured once per box width
  // and scale.
  auto key = std::make_tuple(text, static_cast<int>(kind), scale.dpi(), static_cast<int>(width));
  auto known = text_fits_.find(key);
  if (known != text_fits_.end()) return known->second;
  Gdiplus::Font reference(dc, Font(kind, DisplayScale()));
  Gdiplus::StringFormat one_line;
  one_line.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  Gdiplus::PointF origin(0.0f, 0.0f);
  Gdiplus::RectF at_100, at_scale;
  int length = static_cast<int>(text.size());
  float fit = 1.0f;
  if (graphics.MeasureString(text.c_str(), length, &reference, origin, &one_line, &at_100) ==
          Gdiplus::Ok &&
      graphics.MeasureString(text.c_str(), length, &scaled, origin, &one_line, &at_scale) ==
          Gdiplus::Ok &&
      at_scale.Width > 0.0f) {
    // The width the text would have if it grew only with the DPI. For example, at twice kBaseDpi,
    // 100 units at 100 % gives 200. If the scaled font measures 220 and the box is 150, fit is 200
    // / 220, about 0.91. The font only shrinks, never grows, and never below the larger of the box
    // and the proportional width.
    float proportional = at_100.Width * static_cast<float>(scale.dpi()) / kBaseDpi;
    fit = std::min(1.0f, std::max(width, proportional) / at_scale.Width);
  }
  // The whole map is dropped once it passes 256 entries, instead of evicting single entries.
  if (text_fits_.size() > 256) text_fits_.clear();
  text_fits_.emplace(key, fit);
  return fit;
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
  // The fill is drawn first, so the 1-pixel outline lies on top of its edge.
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
  // Cached by name alone, so each resource is decoded once and later calls get the same bitmap,
  // whatever |module| and |type| they pass. The cache keeps ownership of it.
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
  // The origin is kept so TwinOf can look for the "_2X" resource beside it.
  origins_[result] = Origin{module, name, type};
  return result;
}

HBITMAP CGDIResource::TwinOf(HBITMAP bitmap) {
  auto known = twins_.find(bitmap);
  // Misses are stored as null as well, so a twin that is absent or the wrong size is looked for
  // only once.
  if (known == twins_.end()) {
    HBITMAP twin = nullptr;
    auto origin = origins_.find(bitmap);
    if (origin != origins_.end()) {
      std::wstring name = origin->second.name + L"_2X";
      twin = ImageFromResource(origin->second.module, name.c_str(), origin->second.type);
      // Only an exact double lines up with the 1x image's pieces.
      SIZE one = BitmapSize(bitmap), two = BitmapSize(twin);
      // For example, a 10 by 6 image accepts only a 20 by 12 twin. Any other size stores null, and
      // the 1x image is drawn instead.
      if (twin && (two.cx != 2 * one.cx || two.cy != 2 * one.cy)) twin = nullptr;
    }
    known = twins_.emplace(bitmap, twin).first;
  }
  return known->second;
}

HBITMAP CGDIResource::SourceForScale(HBITMAP bitmap, const DisplayScale& scale, RECT* source,
                                     DisplayScale* pixels) {
  DisplayScale unused;
  if (!pixels) pixels = &unused;
  *pixels = DisplayScale();
  // A twin is looked for only when the image factor is above 1.
  HBITMAP drawn = scale.image_factor() > 1 ? TwinOf(bitmap) : nullptr;
  if (!drawn) return bitmap;
  RECT doubled = Doubled(*source);
  *pixels = DisplayScale(2 * kBaseDpi);
  // At exactly twice kBaseDpi the twin is drawn directly through the doubled rectangle.
  if (scale.dpi() == 2 * kBaseDpi) {
    *source = doubled;
    return drawn;
  }
  // Between 100 % and 200 %: the piece resampled once to its scaled size,
  // then drawn pixel for pixel (corners) or stretched along the edges and
  // the centre as at 100 %. Resampling the nine pieces one by one would
  // leave seams where they meet.
  SIZE size = {scale.Point(source->right - source->left),
               scale.Point(source->bottom - source->top)};
  // The key holds the twin, the DPI and the doubled rectangle, so each source piece is resampled
  // once per scale. A failed resample is kept as an empty bitmap and is not tried again.
  auto key = std::make_tuple(drawn, scale.dpi(), doubled.left, doubled.top, doubled.right,
                             doubled.bottom);
  auto known = resampled_.find(key);
  if (known == resampled_.end())
    known = resampled_.emplace(key, Resample(drawn, doubled, size)).first;
  if (!known->second) {
    *source = doubled;  // stretched by GDI, as good as it gets without GDI+
    return drawn;
  }
  *source = RECT{0, 0, size.cx, size.cy};
  *pixels = scale;
  return known->second.get();
}

HFONT CGDIResource::Font(FontKind kind, const DisplayScale& scale) {
  // A kind outside the table gives null.
  if (kind < 0 || kind >= kFontKindCount) return nullptr;
  // On first use the map creates an empty slot, which is filled below. The font then lives until
  // ReleaseCaches.
  ScopedFont& font = fonts_[{kind, scale.dpi()}];
  if (font) return font.get();
  // The OS version code picks the height column and, for Chinese system languages, the face.
  bool vista = GetOsVersionCode() > 6;
  const wchar_t* face = L"Arial";
  if (IsChineseLanguage(GetSystemDefaultLangID())) face = vista ? L"Microsoft Yahei" : L"Tahoma";
  const FontSpec& spec = kFontSpecs[kind];
  // A positive height makes CreateFontW match the cell height; the table value at 100 % is scaled
  // to the display first.
  int height = scale.Point(vista ? spec.height_from_vista : spec.height_before_vista);
  font.reset(CreateFontW(height, 0, 0, 0, spec.weight, FALSE, spec.underline, FALSE, 0,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                         face));
  return font.get();
}
