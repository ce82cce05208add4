// The process-wide drawing toolbox: PNG resources as cached 32-bit bitmaps,
// the six shared fonts, and the blits, texts, rectangles and lines through
// which every element draws. GDI+ is started by the first Initialize and
// stopped by the matching last Shutdown.
//
// Display scale: callers give rectangles in device pixels and image source
// rectangles and margins in the 1x image's pixels, with the DisplayScale
// they draw at. Above 100 % a blit draws from the image's 2x twin (the
// resource NAME_2X), resampled with high-quality filtering where the scale
// is not exactly 200 %; fonts are made at the scaled height.
//
// Thread affinity: the UI thread; Initialize and Shutdown take a lock.
// Ownership: cached bitmaps and fonts belong to the toolbox until Shutdown.

#ifndef UI_GDI_RESOURCE_H_
#define UI_GDI_RESOURCE_H_

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "ui/display_scale.h"
#include "ui/scoped_gdi.h"

namespace Gdiplus {
class Font;
class Graphics;
}  // namespace Gdiplus

enum FontKind {
  kFontNormal = 0,
  kFontBold,
  kFontLargeBold,
  kFontLarge,      // "bigfont"
  kFontSmallBold,  // "samllfont", progress percentage
  kFontUnderline,
  kFontKindCount
};

// Blit modes.
constexpr int kBlendAlpha = 2;  // per-pixel alpha; any other value keys out magenta

// The image resource type of skin images.
constexpr int kSkinImageType = 6000;

class CGDIResource {
 public:
  static CGDIResource& Instance();

  // Counted start and stop of GDI+; the last Shutdown also releases every
  // cached bitmap and font.
  void Initialize();
  void Shutdown();
  void ReleaseCaches();

  // Nine-grid: corners only scaled with the display, edges stretched along
  // one axis, the centre along both; |alpha| and per-pixel alpha apply to
  // all nine pieces. The margins are 1x pixels; scaled, they shrink to fit
  // a destination too small for them.
  void DrawNineGrid(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& source, int alpha,
                    int margin_left, int margin_top, int margin_right, int margin_bottom,
                    const DisplayScale& scale);
  // The source rectangle stretched into the destination, alpha 255.
  void Blit(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& source, int mode,
            const DisplayScale& scale);
  // The whole bitmap stretched into a rectangle; alpha above 255 is 255.
  void BlitWhole(HDC dc, HBITMAP bitmap, const RECT& dest, int mode, int alpha,
                 const DisplayScale& scale);
  void BlitWhole(HDC dc, HBITMAP bitmap, int x, int y, int width, int height, int mode,
                 int alpha, const DisplayScale& scale);

  // GDI text: transparent background; a null font keeps the DC's font.
  void DrawGdiText(HDC dc, const std::wstring& text, const RECT& rect, HFONT font, COLORREF color,
                UINT format);
  // GDI+ text (keeps alpha on layered windows) in the font of |kind| at
  // |scale|: DT_CENTER/DT_RIGHT, DT_VCENTER, DT_SINGLELINE and
  // DT_END_ELLIPSIS are honoured; a zero-height rectangle has no bottom
  // bound. Above 100 % a text that would overflow its rectangle is made
  // just small enough to fit, if it fitted at 100 %, else no wider than its
  // 100 % width times the scale: skin boxes are made for the 100 % widths,
  // and small hinted text is relatively narrower than large text.
  void DrawPlusText(HDC dc, const std::wstring& text, const RECT& rect, FontKind kind,
                    const DisplayScale& scale, COLORREF color, UINT format);
  // The size DrawPlusText's layout of |text| takes at most, laid out |width|
  // wide (0: unbounded) with no bottom bound, in the font of |kind| at
  // |scale| before any fitting; (0, 0) for none.
  SIZE PlusTextExtent(HDC dc, const std::wstring& text, FontKind kind, const DisplayScale& scale,
                      int width, UINT format);
  void DrawRectangle(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill);
  void DrawPlusRectangle(HDC dc, const RECT& rect, COLORREF pen, COLORREF fill);

  // A PNG resource of |type| as a cached 32-bit bitmap with alpha; null when
  // there is none (not cached). The name alone is the cache key.
  HBITMAP ImageFromResource(HMODULE module, const wchar_t* name, int type = kSkinImageType);
  // The font of |kind| at |scale|'s height (made once per DPI).
  HFONT Font(FontKind kind, const DisplayScale& scale);
  // Width and height of a bitmap, (0, 0) for none.
  static SIZE BitmapSize(HBITMAP bitmap);
  // A new top-down 32-bit DIB section compatible with |reference| (may be
  // null); |bits| (may be null) receives its pixels. Empty on failure.
  static ScopedBitmap CreateDib(HDC reference, int width, int height, void** bits);
  // GDI+ colours carry alpha 254, not 255.
  static unsigned ToArgb(COLORREF color);

 private:
  CGDIResource() = default;
  static ScopedBitmap DecodeToBitmap(const void* bytes, size_t size);
  // The 2x twin of a cached skin image (the resource NAME_2X, exactly twice
  // the size), loaded on first use; null when it has none.
  HBITMAP TwinOf(HBITMAP bitmap);
  // The bitmap to draw |source| (1x pixels) of |bitmap| from at |scale|,
  // with |*source| turned into that bitmap's pixels and |*pixels| (may be
  // null) the scale from 1x pixels to them: |bitmap| itself at 100 % or
  // without a twin, the twin at 200 %, and between them the twin's piece
  // resampled once to its scaled size (cached).
  HBITMAP SourceForScale(HBITMAP bitmap, const DisplayScale& scale, RECT* source,
                         DisplayScale* pixels);
  // The em size factor (at most 1) for |text| in |scaled|, the font of
  // |kind| at |scale|, in a layout |width| wide (see DrawPlusText).
  float TextFit(Gdiplus::Graphics& graphics, HDC dc, const std::wstring& text, FontKind kind,
                const DisplayScale& scale, const Gdiplus::Font& scaled, float width);

  struct Origin {
    HMODULE module;
    std::wstring name;
    int type;
  };

  std::map<std::wstring, ScopedBitmap> images_;
  // Where each cached 1x image came from, to find its twin; and the twins
  // tried so far (null: the image has none).
  std::map<HBITMAP, Origin> origins_;
  std::map<HBITMAP, HBITMAP> twins_;
  // Twin pieces resampled for a scale between 100 % and 200 %, by twin,
  // DPI and the piece's rectangle in the twin.
  std::map<std::tuple<HBITMAP, int, int, int, int, int>, ScopedBitmap> resampled_;
  std::map<std::pair<int, int>, ScopedFont> fonts_;  // by (kind, DPI)
  // Em size factors of scaled texts (1: as the font is), by text, kind, DPI
  // and width; dropped when it grows large (progress texts change all the
  // time).
  std::map<std::tuple<std::wstring, int, int, int>, float> text_fits_;
};

#endif  // UI_GDI_RESOURCE_H_
