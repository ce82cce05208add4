/*
 * Builds the dialog from a skin chosen by the system language, wires its buttons to answer 0 or 1,
 * hides the elements of the other mode, and paints the logo over the skin's background. A click
 * stores the answer and posts WM_CLOSE. OnClosed then destroys the window and ends the modal loop
 * with that answer, so the result is fixed before the window goes.
 */
#include "app/ui_up_date.h"

#include "app/app_global.h"
#include "ui/gdi_resource.h"
#include "ui/toolkit_host.h"

bool CUIUpDate::Create(HWND owner) {
  skin_ = Global().is_chinese ? L"UICANNOTDOWN" : L"ENGUICANNOTDOWN";
  if (!CreateFromSkin(owner, skin_)) return false;
  // The window text carries the question too, for screen readers.
  CBaseElementCtl* question = FindElement(L"id_static_tip1");
  // Only in confirm mode, and only when the skin has the question element.
  if (mode_ == kModeConfirm && question) SetWindowTextW(hwnd(), question->GetTitle().c_str());
  return true;
}

void CUIUpDate::SetMessage(const std::wstring& text) { SetShownText(L"id_static_tip2", text); }

void CUIUpDate::SetQuestion(const std::wstring& text) { SetShownText(L"id_static_tip1", text); }

void CUIUpDate::SetShownText(const wchar_t* id, const std::wstring& text) {
  // A skin without the element still gets the window text below.
  if (CBaseElementCtl* tip = FindElement(id)) {
    tip->SetTitle(text);
    tip->Redraw(true);
  }
  // The window text carries it too, for screen readers.
  SetWindowTextW(hwnd(), text.c_str());
}

std::wstring CUIUpDate::ShownText() {
  // When both are visible, the question wins over the message; with neither visible, the text is
  // empty.
  for (const wchar_t* id : {L"id_static_tip1", L"id_static_tip2"}) {
    CBaseElementCtl* element = FindElement(id);
    if (element && element->IsVisible()) return element->GetTitle();
  }
  return std::wstring();
}

void CUIUpDate::DrawBackground(HDC dc) {
  CTransWindow::DrawBackground(dc);
  CGDIResource& gdi = CGDIResource::Instance();
  HBITMAP logo = gdi.ImageFromResource(ResourceModule(), L"APPLOGO");
  SIZE size = CGDIResource::BitmapSize(logo);
  // The logo goes at (22, 20) in unscaled units and at its bitmap's own size, each converted
  // through scale_.
  gdi.BlitWhole(dc, logo, scale_.Point(22), scale_.Point(20), scale_.Point(size.cx),
                scale_.Point(size.cy), kBlendAlpha, 255, scale_);
}

void CUIUpDate::Answer(int result) {
  // Stored before the close is posted, so OnClosed reads this answer.
  modal_result_ = result;
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void CUIUpDate::OnCreated() {
  const struct { const wchar_t* id; int result; } buttons[] = {
      {L"id_btn_close", 0}, {L"id_btn_ok", 1}, {L"id_btn_cancal", 0}, {L"id_btn_quit", 1}};
  for (const auto& button : buttons) {
    if (CBaseElementCtl* element = FindElement(button.id)) {
      EventSlot slot;
      int result = button.result;
      slot.callback = [this, result] {
        Answer(result);
        return 0;
      };
      element->SetOnClick(slot);
    }
  }
  // Confirm mode hides the single quit button and the message. Message mode hides the question,
  // its two buttons and the close button.
  const wchar_t* hidden_confirm[] = {L"id_btn_quit", L"id_static_tip2"};
  const wchar_t* hidden_message[] = {L"id_btn_ok", L"id_btn_cancal", L"id_static_tip1",
                                     L"id_btn_close"};
  if (mode_ == kModeConfirm) {
    for (const wchar_t* id : hidden_confirm)
      if (CBaseElementCtl* element = FindElement(id)) element->SetVisible(false);

  } else if (mode_ == kModeMessage) {
    for (const wchar_t* id : hidden_message)
      if (CBaseElementCtl* element = FindElement(id)) element->SetVisible(false);
  }
}

void CUIUpDate::OnClosed() {
  // The window is destroyed first; then the modal loop returns modal_result_.
  DestroyWindowNow();
  EndModal(modal_result_);
}
