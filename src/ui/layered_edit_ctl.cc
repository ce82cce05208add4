/*
 * Draws a text field as an element and, on a click, opens a popup edit window over its text
 * rectangle, filled with the current title and limited to the text limit. Characters, changes and
 * focus loss come back from the popup through the OnEdit methods. Return and Tab post tab moves to
 * the host, and changes post a path notice when path checking is on. Focus loss copies the text
 * back and hands the popup off for later destruction. The text rectangle is recomputed after every
 * attribute load, scale change and move, so the popup lands over the drawn text.
 */
#include "ui/layered_edit_ctl.h"

#include "ui/edit_pop_window.h"
#include "ui/gdi_resource.h"
#include "ui/skin_values.h"
#include "ui/toolkit_host.h"
#include "ui/ui_messages.h"
#include "ui/xml_helper.h"

// The text rectangle is computed even before any attributes load, from the default position.
CLayeredEditCtl::CLayeredEditCtl(HWND host) : CBaseElementCtl(host, true) { UpdateTextRect(); }

CLayeredEditCtl::~CLayeredEditCtl() = default;

void CLayeredEditCtl::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  tab_ = CXmlHelper::IntAttribute(node, "tab") != 0;
  index_ = CXmlHelper::IntAttribute(node, "index");
  normal_back_ = ImageAttribute(node, "normalBack");
  hover_back_ = ImageAttribute(node, "hoverBack");
  image_ = ImageAttribute(node, "image");
  icon_ = ImageAttribute(node, "icon");
  password_ = CXmlHelper::IntAttribute(node, "pWd") != 0;
  read_only_ = CXmlHelper::IntAttribute(node, "readonly") != 0;
  std::wstring color = CXmlHelper::Attribute(node, "bordercolor");
  if (!color.empty()) border_color_ = ParseSkinColor(color);
  color = CXmlHelper::Attribute(node, "backcolor");
  if (!color.empty()) back_color_ = ParseSkinColor(color);
  color = CXmlHelper::Attribute(node, "textcolor");
  if (!color.empty()) text_color_ = ParseSkinColor(color);
  path_check_ = CXmlHelper::IntAttribute(node, "checkpath") != 0;
  UpdateTextRect();
}

void CLayeredEditCtl::UpdateTextRect() {
  // The insets are 10 scaled pixels on the left and right, 5 at the top and 2 at the bottom; an
  // icon pushes the left edge right by its scaled width.
  text_rect_ = RECT{x_ + scale_.Point(10), y_ + scale_.Point(5), x_ + width_ - scale_.Point(10),
                    y_ + height_ - scale_.Point(2)};
  if (icon_) text_rect_.left += scale_.Point(CGDIResource::BitmapSize(icon_).cx);
}

void CLayeredEditCtl::ApplyScale(const DisplayScale& scale) {
  CBaseElementCtl::ApplyScale(scale);
  UpdateTextRect();
}

void CLayeredEditCtl::SetRect(int left, int top, int right, int bottom) {
  CBaseElementCtl::SetRect(left, top, right, bottom);
  UpdateTextRect();
}

void CLayeredEditCtl::SetPos(int x, int y, int width, int height) {
  CBaseElementCtl::SetPos(x, y, width, height);
  UpdateTextRect();
}

HWND CLayeredEditCtl::EditWindow() const {
  // Null both before the first click and after the popup window is gone, so callers can test for
  // an active editor.
  return popup_ && popup_->IsWindow() ? popup_->edit().hwnd() : nullptr;
}

std::wstring CLayeredEditCtl::GetTitle() const {
  HWND edit = EditWindow();
  if (!edit) return title_;
  int length = GetWindowTextLengthW(edit);
  // The buffer holds one extra character for the terminator GetWindowTextW writes, and is then cut
  // back to the reported length.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(edit, &text[0], length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void CLayeredEditCtl::SetTitle(const std::wstring& title) {
  title_ = title;
  Redraw(true);
}

void CLayeredEditCtl::OnLButtonDown(UINT, int, int) {
  // The popup object is created once and reused; a click while its window exists does nothing.
  if (!popup_) popup_ = std::make_unique<EditPopWindow>(this);
  if (popup_->IsWindow()) return;
  RECT host;
  GetWindowRect(host_, &host);
  // The screen position is the host window's top-left corner plus the text rectangle, so the edit
  // covers the drawn text.
  RECT screen = {host.left + text_rect_.left, host.top + text_rect_.top,
                 host.left + text_rect_.right, host.top + text_rect_.bottom};
  // If the popup or its edit control cannot be created, the object is dropped so the next click
  // starts again from scratch.
  if (!popup_->Create(host_, screen) || !popup_->edit().hwnd()) {
    popup_.reset();
    return;
  }
  SendMessageW(popup_->edit().hwnd(), EM_LIMITTEXT, static_cast<WPARAM>(text_limit_), 0);
  // The editor taking the field's text is no change of it.
  loading_text_ = true;
  SetWindowTextW(popup_->edit().hwnd(), title_.c_str());
  loading_text_ = false;
}

void CLayeredEditCtl::PostTab() {
  // The host learns which element posted and its tab index; fields without the tab attribute post
  // nothing.
  if (tab_) PostMessageW(host_, UM_ELEMENT_TAB, reinterpret_cast<WPARAM>(this), index_);
}

void CLayeredEditCtl::OnEditChar(wchar_t ch) {
  // Return both moves on and notifies, while Tab only moves on; other characters are left to the
  // edit control.
  if (ch == L'\r') {
    PostTab();
    PostNotify();
  } else if (ch == L'\t') {
    PostTab();
  }
}

void CLayeredEditCtl::OnEditChanged() {
  // Changes caused by loading the title are ignored, as are those arriving when the host is gone
  // or path checking is off.
  if (!loading_text_ && host_ && IsWindow(host_) && path_check_)
    PostMessageW(host_, UM_PATH_CHANGED, static_cast<WPARAM>(path_check_), 0);
}

void CLayeredEditCtl::OnEditFocusLost(const std::wstring& text) {
  // The text is kept even when no popup is held.
  title_ = text;
  if (!popup_) return;
  // Ownership is released before the window is hidden, so popup_ is null and a new click builds a
  // fresh popup while this one waits to be destroyed.
  EditPopWindow* popup = popup_.release();
  popup->Detach();
  HWND popup_window = popup->hwnd();
  ShowWindow(popup_window, SW_HIDE);
  Redraw(true);
  // Destroyed on a later message: never while the edit handles its own.
  DestroyLater(popup_window);
}

void CLayeredEditCtl::ClosePopup() {
  // Unlike focus loss, this reads the live text and destroys the popup at once.
  if (!popup_ || !popup_->IsWindow()) return;
  title_ = GetTitle();
  Redraw(true);
  popup_.reset();  // destroys the window
}

void CLayeredEditCtl::Draw(HDC dc) {
  if (!visible_) return;
  CGDIResource& gdi = CGDIResource::Instance();
  RECT rect = {x_, y_, x_ + width_, y_ + height_};
  // A skin image covers the whole field; without one, a bordered rectangle in the configured
  // colours is drawn.
  if (image_) gdi.BlitWhole(dc, image_, rect, kBlendAlpha, 255, scale_);
  else gdi.DrawPlusRectangle(dc, rect, border_color_, back_color_);
  // Password fields draw one asterisk per character; the stored title stays plain.
  std::wstring shown = password_ ? std::wstring(title_.size(), L'*') : title_;
  gdi.DrawPlusText(dc, shown, text_rect_, kFontNormal, scale_, text_color_, DT_SINGLELINE);
}
