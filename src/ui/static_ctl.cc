/*
 * Draws a caption with an optional icon at its left and a background image laid over both, and
 * posts a click for a press and release on the element. TextRect gives the layout box and format
 * that both Draw and PaintBounds use. For layered hosts, PaintBounds adds where the icon and the
 * text may reach, and it measures the text again only when the text, width, dpi, font or format
 * has changed.
 */
#include "ui/static_ctl.h"

#include <algorithm>

#include "ui/gdi_resource.h"
#include "ui/scoped_gdi.h"
#include "ui/skin_values.h"
#include "ui/xml_helper.h"

CStaticCtl::CStaticCtl(HWND host, bool layered) : CBaseElementCtl(host, layered) {}

// When both flags are set, "samllfont" is read last and wins.
void CStaticCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  background_ = ImageAttribute(node, "background");
  color_ = ParseSkinColor(CXmlHelper::Attribute(node, "color"));
  icon_ = ImageAttribute(node, "icon");
  if (CXmlHelper::IntAttribute(node, "bigfont")) font_ = kFontLarge;
  if (CXmlHelper::IntAttribute(node, "samllfont")) font_ = kFontSmallBold;
}

void CStaticCtl::OnLButtonDown(UINT, int, int) {
  if (visible_) pressed_ = true;
}

// A click is posted only for a release that follows a press taken while visible; any release while
// visible ends the press.
void CStaticCtl::OnLButtonUp(UINT, int, int) {
  if (!visible_) return;
  if (pressed_) PostClick();
  pressed_ = false;
}

RECT CStaticCtl::TextRect(UINT* format) const {
  RECT text = {x_, y_, x_ + width_, y_ + height_};
  *format = format_;
  // With an icon, the text starts past the icon's scaled width plus a two-point gap (if Point
  // gives 24 and 3, left moves by 27) and is forced onto one vertically centred line with an
  // ellipsis, whatever format_ holds.
  if (icon_) {
    SIZE size = CGDIResource::BitmapSize(icon_);
    text.left += scale_.Point(size.cx) + scale_.Point(2);
    *format = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  }
  return text;
}

bool CStaticCtl::PaintBounds(RECT* bounds) const {
  *bounds = RECT{};
  // A hidden element has nothing to paint and reports an empty box; a non-layered host reports no
  // bounds at all.
  if (!visible_) return true;
  if (!layered_) return false;
  RECT box = {x_, y_, x_ + width_, y_ + height_};
  UINT format = 0;
  RECT text = TextRect(&format);
  if (icon_) {
    SIZE size = CGDIResource::BitmapSize(icon_);
    int dh = scale_.Point(size.cy), top = y_ + (height_ - dh) / 2;
    RECT icon = {x_, top, x_ + scale_.Point(size.cx), top + dh};
    UnionRect(&box, &box, &icon);
  }
  if (!title_.empty()) {
    int width = std::max(0, static_cast<int>(text.right - text.left));
    if (extent_.text != title_ || extent_.width != width || extent_.dpi != scale_.dpi() ||
        extent_.font != font_ || extent_.format != format) {
      ScopedGetDC dc(host_);
      extent_ = Extent{title_, width, scale_.dpi(), font_, format,
                       CGDIResource::Instance().PlusTextExtent(dc.get(), title_, font_, scale_,
                                                               width, format)};
    }
    // Aligned to either side or centred, overflowing a box without height
    // or width, and anti-aliased past its layout: the text stays within one
    // extent of its layout box on every side.
    SIZE extent = extent_.size;
    // std::max keeps an inverted box from shrinking the reach: text {10,10,110,30} measured at
    // 80x16 reaches {-70,-6,190,46}.
    RECT reach = {text.left - extent.cx, text.top - extent.cy,
                  std::max(text.left, text.right) + extent.cx,
                  std::max(text.top, text.bottom) + extent.cy};
    UnionRect(&box, &box, &reach);
  }
  *bounds = box;
  return true;
}

void CStaticCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  UINT format = 0;
  RECT text = TextRect(&format);
  if (icon_) {
    SIZE size = CGDIResource::BitmapSize(icon_);
    int dw = scale_.Point(size.cx), dh = scale_.Point(size.cy);
    int top = y_ + (height_ - dh) / 2;
    gdi.BlitWhole(dc, icon_, RECT{x_, top, x_ + dw, top + dh}, kBlendAlpha, 255, scale_);
  }
  if (layered_) gdi.DrawPlusText(dc, title_, text, font_, scale_, color_, format);
  else gdi.DrawGdiText(dc, title_, text, gdi.Font(font_, scale_), color_, format);
  // The background is drawn last, so it lies over the icon and the text.
  if (background_)
    gdi.BlitWhole(dc, background_, x_, y_, width_, height_, kBlendAlpha, 255, scale_);
}
