#include "ui/static_ctl.h"

#include "ui/gdi_resource.h"
#include "ui/skin_values.h"
#include "ui/xml_helper.h"

CStaticCtl::CStaticCtl(HWND host, bool layered) : CBaseElementCtl(host, layered) {}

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

void CStaticCtl::OnLButtonUp(UINT, int, int) {
  if (!visible_) return;
  if (pressed_) PostClick();
  pressed_ = false;
}

void CStaticCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  RECT text = {x_, y_, x_ + width_, y_ + height_};
  UINT format = format_;
  if (icon_) {
    SIZE size = CGDIResource::BitmapSize(icon_);
    int dw = scale_.Point(size.cx), dh = scale_.Point(size.cy);
    int top = y_ + (height_ - dh) / 2;
    gdi.BlitWhole(dc, icon_, RECT{x_, top, x_ + dw, top + dh}, kBlendAlpha, 255, scale_);
    text.left += dw + scale_.Point(2);
    format = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  }
  if (layered_) gdi.DrawPlusText(dc, title_, text, font_, scale_, color_, format);
  else gdi.DrawGdiText(dc, title_, text, gdi.Font(font_, scale_), color_, format);
  if (background_)
    gdi.BlitWhole(dc, background_, x_, y_, width_, height_, kBlendAlpha, 255, scale_);
}
