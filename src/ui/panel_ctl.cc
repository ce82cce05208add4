/*
 * Holds child elements in host coordinates and keeps them there: every move of the panel shifts
 * its children by the same offset. Relayout turns the children into panel-relative positions,
 * adjusts them and adds the panel origin back; scaling re-adds the panel's new origin to each
 * child. Input, focus, keys and host messages go straight to the child list. Drawing paints the
 * panel's own frame before its children. Loading reads the colours and background, then creates
 * the children from the same XML node with the panel as parent.
 */
#include "ui/panel_ctl.h"

#include "ui/element_factory.h"
#include "ui/gdi_resource.h"
#include "ui/skin_values.h"
#include "ui/xml_helper.h"

CPanelCtl::CPanelCtl(HWND host, bool layered) : CBaseElementCtl(host, layered) {
  type_tag_ = L"Panel";
  children_.SetHostWindow(host);
}

void CPanelCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  background_ = ImageAttribute(node, "background");
  std::wstring back = CXmlHelper::Attribute(node, "backcolor");
  if (!back.empty()) back_color_ = ParseSkinColor(back);
  std::wstring border = CXmlHelper::Attribute(node, "bordercolor");
  if (!border.empty()) border_color_ = ParseSkinColor(border);
  border_ = CXmlHelper::IntAttribute(node, "border") == 1;
  CreateElements(node, kCreatorPanel, host_, layered_, scale_, this);
}

void CPanelCtl::AddChild(std::unique_ptr<CBaseElementCtl> child) {
  // Children arrive with panel-relative positions; adding the panel origin stores them in host
  // coordinates. Example: a child at (5, 5) in a panel at (100, 40) is kept at (105, 45).
  child->SetPos(child->x() + x_, child->y() + y_, child->width(), child->height());
  children_.Add(std::move(child));
}

void CPanelCtl::ApplyScale(const DisplayScale& scale) {
  CBaseElementCtl::ApplyScale(scale);
  for (const auto& child : children_.elements()) {
    child->ApplyScale(scale);
    // The origin added is the panel's own, already scaled by the base call above.
    child->SetPos(child->x() + x_, child->y() + y_, child->width(), child->height());
  }
}

void CPanelCtl::ShiftChildren(int dx, int dy) {
  // A zero offset returns early, so an unmoved panel touches no child.
  if (dx == 0 && dy == 0) return;
  for (const auto& child : children_.elements())
    child->SetPos(child->x() + dx, child->y() + dy, child->width(), child->height());
}

void CPanelCtl::SetRect(int left, int top, int right, int bottom) {
  // Going through SetPos makes the children move along with the panel.
  SetPos(left, top, right - left, bottom - top);
}

void CPanelCtl::SetPos(int x, int y, int width, int height) {
  // Children shift by the difference from the old position, so this must run before the base call
  // updates x_ and y_.
  ShiftChildren(x - x_, y - y_);
  CBaseElementCtl::SetPos(x, y, width, height);
}

void CPanelCtl::Relayout(int old_width, int old_height, int new_width, int new_height) {
  // The panel's rectangle before its own relayout is captured, because the children were laid out
  // within that size.
  int old_x = x_, old_y = y_, old_w = width_, old_h = height_;
  // Children are first made panel-relative, then laid out against the panel's old and new size,
  // then put back at the new origin.
  ShiftChildren(-old_x, -old_y);
  CBaseElementCtl::Relayout(old_width, old_height, new_width, new_height);
  for (const auto& child : children_.elements()) {
    child->Relayout(old_w, old_h, width_, height_);
    child->SetPos(child->x() + x_, child->y() + y_, child->width(), child->height());
  }
}

void CPanelCtl::SetVisible(bool visible) {
  // Children take the visibility first, and one redraw then covers the panel and them.
  for (const auto& child : children_.elements()) child->SetVisible(visible);
  visible_ = visible;
  Redraw(true);
}

void CPanelCtl::FocusElement(CBaseElementCtl* element) {
  CBaseElementCtl::FocusElement(element);
  children_.Focus(element);
}

void CPanelCtl::OnLButtonDown(UINT message, int x, int y) { children_.LButtonDown(message, x, y); }
void CPanelCtl::OnLButtonUp(UINT message, int x, int y) { children_.LButtonUp(message, x, y); }
void CPanelCtl::OnRButtonUp(UINT message, int x, int y) { children_.RButtonUp(message, x, y); }
void CPanelCtl::OnMouseHover(UINT message, int x, int y) { children_.MouseMove(message, x, y); }

void CPanelCtl::OnMouseLeave() {
  // A point outside every child makes the hovered child leave.
  children_.MouseMove(WM_MOUSELEAVE, -1000000, -1000000);
}

void CPanelCtl::OnWheel(UINT keys, int delta, int x, int y) { children_.Wheel(keys, delta, x, y); }

void CPanelCtl::OnHostMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  children_.HostMessage(message, wparam, lparam, handled);
}

void CPanelCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  RECT rect = {x_, y_, x_ + width_, y_ + height_};
  if (layered_) {
    // Layered panels draw only an optional frame. Non-layered ones always fill a rectangle and
    // then lay a nine-grid background with 10-pixel margins over it.
    if (border_) gdi.DrawPlusRectangle(dc, rect, border_color_, back_color_);
  } else {
    gdi.DrawRectangle(dc, rect, border_color_, back_color_);
    if (background_) {
      SIZE size = CGDIResource::BitmapSize(background_);
      gdi.DrawNineGrid(dc, background_, rect, RECT{0, 0, size.cx, size.cy}, 255, 10, 10, 10, 10,
                       scale_);
    }
  }
  // Children paint last, over the panel's frame.
  children_.Draw(dc);
}
