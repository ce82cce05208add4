/*
 * Draws a link as text whose colour and underline follow the button state, optionally after an
 * icon, and switches the cursor between hand and arrow as the pointer enters and leaves. A click
 * fires the inherited click handler first and then hands the target to the id callback. Layered
 * hosts get GDI+ text, which keeps alpha; other hosts get GDI text in the same font.
 */
#include "ui/hyperlink_ctl.h"

#include <shellapi.h>

#include "ui/gdi_resource.h"
#include "ui/xml_helper.h"

CHyperLinkCtl::CHyperLinkCtl(HWND host, bool layered) : CButtonCtl(host, layered) {
  // Not a button: a button-up must go on to the elements under the link.
  type_tag_.clear();
}

void CHyperLinkCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  // Unlike the edit field, no attribute is checked for emptiness first, so every load overwrites
  // all three colours.
  link_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "linkcolor"));
  visited_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "visitedcolor"));
  hover_color_ = ParseSkinColor(CXmlHelper::Attribute(node, "hovercolor"));
}

void CHyperLinkCtl::OnMouseHover(UINT message, int x, int y) {
  // The cursor follows the pointer: hand while over the link, and arrow again on leave.
  cursor_ = LoadCursorW(nullptr, IDC_HAND);
  CButtonCtl::OnMouseHover(message, x, y);
}

void CHyperLinkCtl::OnMouseLeave() {
  cursor_ = LoadCursorW(nullptr, IDC_ARROW);
  CButtonCtl::OnMouseLeave();
}

int CHyperLinkCtl::FireClick() {
  // The base handler's result is what is returned; the id callback runs after it and only when one
  // is set.
  int result = on_click_.Fire();
  if (on_click_.id_callback) on_click_.id_callback(target_);
  return result;
}

void CHyperLinkCtl::AlignRight() {
  int right = x_ + width_;
  // Example: a link at x 100, width 80, whose text measures 50, moves to x 130 and keeps its right
  // edge at 180; width_ is left as it was.
  format_ = DT_RIGHT;
  x_ = right - MeasureText(title_, CGDIResource::Instance().Font(kFontNormal, scale_));
}

void CHyperLinkCtl::OpenTarget() {
  ShellExecuteW(nullptr, L"open", target_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CHyperLinkCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  COLORREF color = link_color_;
  FontKind font = kFontNormal;
  // Pressed and hovered links are underlined, disabled ones keep the normal font in a fixed grey,
  // and any other state uses the link colour.
  switch (state_) {
    case kStatePressed: color = visited_color_; font = kFontUnderline; break;
    case kStateHover: color = hover_color_; font = kFontUnderline; break;
    case kStateDisabled: color = RGB(0x99, 0x99, 0x99); break;
    default: break;
  }
  RECT text = {x_, y_, x_ + width_, y_ + height_};
  if (icon_) {
    SIZE size = CGDIResource::BitmapSize(icon_);
    int dw = scale_.Point(size.cx), dh = scale_.Point(size.cy);
    // The icon is scaled from its 1x size and centred vertically; the text then starts 2 scaled
    // pixels to the right of it.
    int top = y_ + (height_ - dh) / 2;
    gdi.BlitWhole(dc, icon_, RECT{x_, top, x_ + dw, top + dh}, kBlendAlpha, 255, scale_);
    text.left += dw + scale_.Point(2);
  }
  if (layered_) gdi.DrawPlusText(dc, title_, text, font, scale_, color, format_);
  else gdi.DrawGdiText(dc, title_, text, gdi.Font(font, scale_), color, format_);
}
