// Static text: a caption with an optional icon, and a background image
// drawn over it. The text never scrolls: the "viewport" attribute (only in
// the agreement-text skins, which no window loads) is not read. Posts a
// click when released after a press.
//
// Thread affinity: the UI thread.

#ifndef UI_STATIC_CTL_H_
#define UI_STATIC_CTL_H_

#include <string>

#include "ui/element.h"
#include "ui/gdi_resource.h"

class CStaticCtl : public CBaseElementCtl {
 public:
  CStaticCtl(HWND host, bool layered);

  void LoadAttributes(TiXmlElement* node) override;
  void Draw(HDC dc) override;
  // Layered only: the box, the icon and where the text may reach.
  bool PaintBounds(RECT* bounds) const override;
  void OnLButtonDown(UINT message, int x, int y) override;
  void OnLButtonUp(UINT message, int x, int y) override;

  void SetTextColor(COLORREF color) { color_ = color; }
  void SetFont(FontKind font) { font_ = font; }
  void SetFormat(UINT format) { format_ = format; }
  void SetIcon(HBITMAP icon) { icon_ = icon; }
  void SetBackground(HBITMAP background) { background_ = background; }

 private:
  HBITMAP background_ = nullptr;
  HBITMAP icon_ = nullptr;
  COLORREF color_ = RGB(0, 0, 0);
  FontKind font_ = kFontNormal;
  UINT format_ = 0;
  bool pressed_ = false;

  // Where the text is laid out and in which format (the icon moves it).
  RECT TextRect(UINT* format) const;
  // The measured extent of the text, kept while what it was measured for
  // stands: frames ask for the bounds many times a second.
  struct Extent {
    std::wstring text;
    int width = -1, dpi = 0;
    FontKind font = kFontNormal;
    UINT format = 0;
    SIZE size = {};
  };
  mutable Extent extent_;
};

#endif  // UI_STATIC_CTL_H_
