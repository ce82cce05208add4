/*
 * Tabs are buttons whose pressed state doubles as the selected mark. A release on a pressed tab
 * posts its click and asks the owning list to select it by id. The list then sets the selected
 * look on every tab and shows only the pages added under that id.
 */
#include "ui/tab_ctl.h"

#include "ui/element_factory.h"

CTabCtl::CTabCtl(HWND host, bool layered, CTabListCtl* list)
    : CButtonCtl(host, layered), list_(list) {
  type_tag_.clear();
}

void CTabCtl::OnLButtonUp(UINT, int, int) {
  if (state_ == kStateDisabled) return;
  // pressed_ stays set after the click because a selected tab keeps its pressed look.
  if (pressed_ && state_ == kStatePressed) {
    PostClick();
    if (list_) list_->SelectTab(id_);
  }
}

void CTabCtl::OnMouseHover(UINT, int, int) {
  if (state_ == kStateDisabled) return;
  SetState(pressed_ ? kStatePressed : kStateHover);
}

void CTabCtl::OnMouseLeave() {
  if (state_ == kStateDisabled) return;
  SetState(pressed_ ? kStatePressed : kStateNormal);
}

void CTabCtl::Redraw(bool redraw) {
  if (!host_ || !redraw) return;
  RECT rect = GetRect();
  // The invalidated area reaches two points above and below the element's rect.
  rect.top -= scale_.Point(2);
  rect.bottom += scale_.Point(2);
  InvalidateRect(host_, &rect, TRUE);
}

void CTabCtl::SetSelected(bool selected) {
  selected_ = selected;
  pressed_ = selected;
  if (state_ != kStateDisabled) SetState(selected ? kStatePressed : kStateNormal);
}

void CTabCtl::SetBadge(bool badge) {
  badge_ = badge;
  Redraw(true);
}

CTabListCtl::CTabListCtl(HWND host, bool layered) : CPanelCtl(host, layered) {
  type_tag_.clear();
}

void CTabListCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  CreateElements(node, kCreatorTabList, host_, layered_, scale_, this);
}

void CTabListCtl::Draw(HDC dc) {
  if (visible_) children_.Draw(dc);
}

void CTabListCtl::AddPage(const std::wstring& tab_id, CBaseElementCtl* page) {
  pages_.emplace(tab_id, page);
}

void CTabListCtl::SelectTab(const std::wstring& tab_id) {
  // Every child is cast to a tab, so all of the list's children must be CTabCtl; an id that
  // matches nothing deselects every tab and hides every page.
  for (const auto& child : children_.elements())
    static_cast<CTabCtl*>(child.get())->SetSelected(child->GetId() == tab_id);
  for (const auto& page : pages_) page.second->SetVisible(page.first == tab_id);
}

void CTabListCtl::ClearSelection() {
  for (const auto& child : children_.elements())
    static_cast<CTabCtl*>(child.get())->SetSelected(false);
  for (const auto& page : pages_) page.second->SetVisible(false);
}
