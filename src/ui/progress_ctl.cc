/*
 * Draws a progress bar in four parts: a track or background image, and a fill or fill image as
 * wide as the fraction times the scaled progress width. An optional light point is centred near
 * the end of the fill, and the percentage is written with one decimal beside the bar. SetProgress
 * redraws only when the filled width or the text changes. PaintBounds returns the union of every
 * part's rectangle, using the same offsets and sizes as Draw.
 */
#include "ui/progress_ctl.h"

#include <algorithm>
#include <cstdio>

#include "ui/gdi_resource.h"
#include "ui/xml_helper.h"

CProgressCtl::CProgressCtl(HWND host, bool layered) : CBaseElementCtl(host, layered) {
  enabled_ = false;  // never hit
}

void CProgressCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  background_ = ImageAttribute(node, "background");
  progress_image_ = ImageAttribute(node, "progress");
  progress_width_ = CXmlHelper::IntAttribute(node, "progress_width");
  light_point_ = ImageAttribute(node, "image");
  light_point_delta_ = CXmlHelper::IntAttribute(node, "lightpointdela");
}

void CProgressCtl::SetProgress(double fraction) {
  // The comparison is on what is drawn, not on the fraction: going from 0.1234 to 0.1236 keeps
  // "12.3%" and, unless the filled width crosses a pixel, causes no redraw.
  bool changes = FilledWidth(fraction) != FilledWidth(progress_) ||
                 PercentText(fraction) != PercentText(progress_);
  progress_ = fraction;
  if (changes) Redraw(true);
}

int CProgressCtl::FilledWidth(double fraction) const {
  // The width is truncated toward zero: with a scaled progress width of 200, a fraction of 0.499
  // fills 99 pixels.
  return static_cast<int>(scale_.Point(progress_width_) * fraction);
}

RECT CProgressCtl::PercentRect() const {
  // The left edge is pw + 30 in host coordinates, without the element's x.
  int pw = scale_.Point(progress_width_);
  // The box is 55 scaled pixels wide and 20 high, vertically centred on the element's top edge.
  return RECT{pw + scale_.Point(30), y_ - scale_.Point(10), pw + scale_.Point(85),
              y_ + scale_.Point(10)};
}

bool CProgressCtl::PaintBounds(RECT* bounds) const {
  *bounds = RECT{};
  if (!visible_) return true;
  int pw = scale_.Point(progress_width_), filled = FilledWidth(progress_);
  // UnionRect with an empty rectangle yields the other one, so the first part sets the bounds.
  auto add = [bounds](const RECT& part) { UnionRect(bounds, bounds, &part); };
  // Background image or track, and the fill.
  add(RECT{x_, y_, x_ + std::max(width_, pw), y_ + std::max(height_, pw)});
  add(RECT{x_, y_, x_ + filled, y_ + height_});
  if (progress_image_) {
    SIZE size = CGDIResource::BitmapSize(progress_image_);
    int left = x_ + scale_.Point(8), top = y_ + scale_.Point(7);
    add(RECT{left, top, left + filled, top + scale_.Point(size.cy)});
  }
  if (light_point_) {
    SIZE size = CGDIResource::BitmapSize(light_point_);
    int dw = scale_.Point(size.cx), dh = scale_.Point(size.cy);
    int left = x_ + filled + scale_.Point(light_point_delta_) - dw / 2;
    int top = y_ + height_ / 2 - dh / 2;
    add(RECT{left, top, left + dw, top + dh});
  }
  // Anti-aliased glyphs may reach past the layout box.
  RECT text = PercentRect();
  InflateRect(&text, scale_.Point(10), scale_.Point(10));
  add(text);
  return true;
}

std::wstring CProgressCtl::PercentText(double fraction) {
  wchar_t text[26];
  // swprintf writes at most 26 characters including the terminator; a fraction of 0.5 gives
  // "50.0%".
  swprintf(text, 26, L"%.1f%%", fraction * 100.0);
  return text;
}

void CProgressCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  int pw = scale_.Point(progress_width_);
  if (background_) {
    // The background image is stretched to the element's width, with the scaled progress width as
    // its height.
    gdi.BlitWhole(dc, background_, x_, y_, width_, pw, kBlendAlpha, 255, scale_);
  } else {
    RECT track = {x_, y_, x_ + pw, y_ + height_};
    if (layered_) gdi.DrawPlusRectangle(dc, track, back_color_, back_color_);
    else gdi.DrawRectangle(dc, track, back_color_, back_color_);
  }
  int filled = FilledWidth(progress_);
  if (progress_image_) {
    SIZE size = CGDIResource::BitmapSize(progress_image_);
    gdi.BlitWhole(dc, progress_image_, x_ + scale_.Point(8), y_ + scale_.Point(7), filled,
                  scale_.Point(size.cy), kBlendAlpha, 255, scale_);
  } else {
    RECT fill = {x_, y_, x_ + filled, y_ + height_};
    // A zero-width fill is skipped.
    if (filled > 0) {
      if (layered_) gdi.DrawPlusRectangle(dc, fill, fill_color_, fill_color_);
      else gdi.DrawRectangle(dc, fill, fill_color_, fill_color_);
    }
  }
  if (light_point_) {
    SIZE size = CGDIResource::BitmapSize(light_point_);
    int dw = scale_.Point(size.cx), dh = scale_.Point(size.cy);
    // The light point's centre sits light_point_delta_ scaled pixels past the end of the fill and
    // is centred vertically on the element.
    gdi.BlitWhole(dc, light_point_, x_ + filled + scale_.Point(light_point_delta_) - dw / 2,
                  y_ + height_ / 2 - dh / 2, dw, dh, kBlendAlpha, 255, scale_);
  }
  RECT text = PercentRect();
  UINT format = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  COLORREF color = RGB(0xFA, 0xFA, 0xFA);
  // Layered windows get GDI+ text to keep alpha; the colour is a fixed near-white in both paths.
  if (layered_) gdi.DrawPlusText(dc, PercentText(progress_), text, kFontSmallBold, scale_, color, format);
  else gdi.DrawGdiText(dc, PercentText(progress_), text, gdi.Font(kFontSmallBold, scale_), color, format);
}
