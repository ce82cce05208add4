/*
 * Check box and radio button built on the button's state fields: selected_ holds the checked
 * value, pressed_ mirrors it, and the pressed state selects the checked frame of a two-frame
 * image. A check box toggles on mouse down and posts a press, then posts a click on release. A
 * radio button only ever selects itself and tells its host synchronously.
 */
#include "ui/check_box_ctl.h"

#include "ui/gdi_resource.h"
#include "ui/ui_messages.h"
#include "ui/xml_helper.h"

namespace {

constexpr COLORREF kDefaultTextColor = RGB(67, 75, 94);

}  // namespace

CCheckBoxCtl::CCheckBoxCtl(HWND host, bool layered) : CButtonCtl(host, layered) {
  type_tag_.clear();
  text_color_ = kDefaultTextColor;
  image_ = NamedImage(L"CHECK_BOX");
}

void CCheckBoxCtl::LoadAttributes(TiXmlElement* node) {
  // Unlike the button, an absent textcolor keeps the default colour set in the constructor.
  LoadCommonAttributes(node);
  if (HBITMAP image = ImageAttribute(node, "image")) image_ = image;
  std::wstring color = CXmlHelper::Attribute(node, "textcolor");
  if (!color.empty()) text_color_ = ParseSkinColor(color);
}

void CCheckBoxCtl::SetChecked(bool checked) {
  selected_ = checked;
  pressed_ = checked;
  // No redraw here. A disabled box keeps its disabled state while its value changes.
  if (state_ != kStateDisabled) state_ = checked ? kStatePressed : kStateNormal;
}

void CCheckBoxCtl::OnLButtonDown(UINT, int, int) {
  if (state_ == kStateDisabled) return;
  selected_ = !selected_;
  pressed_ = selected_;
  // The value flips on mouse down, not on release, and the press is posted for the host to handle.
  SetState(selected_ ? kStatePressed : kStateNormal);
  PostPress();
}

void CCheckBoxCtl::OnMouseHover(UINT, int, int) {
  if (state_ == kStateDisabled) return;
  SetState(selected_ ? kStatePressed : kStateHover);
}

void CCheckBoxCtl::OnMouseLeave() {
  // A checked box keeps its pressed frame after the mouse leaves.
  if (state_ == kStateDisabled || selected_) return;
  SetState(kStateNormal);
}

void CCheckBoxCtl::OnLButtonUp(UINT, int, int) {
  // Unlike the button, no pressed_ check: every release of an enabled box posts a click.
  if (state_ != kStateDisabled) PostClick();
}

void CCheckBoxCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  SIZE size = CGDIResource::BitmapSize(image_);
  int fw = size.cx / 2;
  int dw = scale_.Point(fw), dh = scale_.Point(size.cy);
  // Frame 1 only in the pressed state, so a disabled or hovered box shows the unchecked frame even
  // when selected_ is set. A 32x16 image gives 16-pixel frames.
  int frame = state_ == kStatePressed ? 1 : 0;
  int top = y_ + (height_ - dh) / 2;
  if (image_)
    gdi.Blit(dc, image_, RECT{x_, top, x_ + dw, top + dh},
             RECT{frame * fw, 0, (frame + 1) * fw, size.cy}, kBlendAlpha, scale_);
  // The text rectangle reaches 4 scaled pixels past the element's right edge.
  RECT text = {x_ + dw + scale_.Point(5), y_, x_ + width_ + scale_.Point(4), y_ + height_};
  UINT format = DT_VCENTER | DT_SINGLELINE;
  if (layered_) gdi.DrawPlusText(dc, title_, text, kFontNormal, scale_, text_color_, format);
  else gdi.DrawGdiText(dc, title_, text, gdi.Font(kFontNormal, scale_), text_color_, format);
}

CRadioButtonCtl::CRadioButtonCtl(HWND host, bool layered) : CCheckBoxCtl(host, layered) {
  image_ = NamedImage(L"RadioButton");
}

void CRadioButtonCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  if (HBITMAP image = ImageAttribute(node, "image")) image_ = image;
}

void CRadioButtonCtl::OnLButtonDown(UINT, int, int) {
  // Clicking a selected radio button does nothing; SendMessageW makes the host handle the
  // selection before this returns.
  if (state_ == kStateDisabled || selected_) return;
  pressed_ = true;
  selected_ = true;
  SetState(kStatePressed);
  SendMessageW(host_, UM_RADIO_SELECTED, reinterpret_cast<WPARAM>(this), 0);
}
