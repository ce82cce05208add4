/*
 * A popup whose WM_CREATE creates and focuses a subclassed EDIT that fills it, with the field's
 * scaled font. The subclass reports each typed character before insertion and, on focus loss, the
 * final text once. EN_CHANGE reaches the popup as WM_COMMAND and is forwarded. The field owns the
 * popup until Detach; after that, the window deletes it on its final message.
 */
#include "ui/edit_pop_window.h"

#include <string>

#include "ui/gdi_resource.h"
#include "ui/layered_edit_ctl.h"

namespace {

constexpr COLORREF kEditBack = RGB(69, 68, 73);
constexpr wchar_t kPopupClass[] = L"VelmoraEditPopup";

}  // namespace

HWND CMyEditEx::Create(HWND parent) {
  RECT client;
  GetClientRect(parent, &client);
  // Called from the popup's WM_CREATE, so the client rect is the popup's own size.
  hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0,
                          client.right, client.bottom, parent, nullptr, nullptr, nullptr);
  if (!hwnd_) return nullptr;
  // The pointer is stored before subclassing, so SubclassProc can find this object from its first
  // message.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  original_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CMyEditEx::SubclassProc)));
  return hwnd_;
}

LRESULT CALLBACK CMyEditEx::SubclassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<CMyEditEx*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Kept locally so the final CallWindowProcW still has it after WM_NCDESTROY clears the subclass.
  WNDPROC original = self->original_;
  if (message == WM_CHAR && self->field_) {
    // Reported before the edit control inserts it; what the field posts is
    // handled after the insertion.
    self->field_->OnEditChar(static_cast<wchar_t>(wparam));
  } else if (message == WM_KILLFOCUS && self->field_) {
    int length = GetWindowTextLengthW(hwnd);
    // One extra character for the terminator that GetWindowTextW writes, then trimmed.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(hwnd, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    CLayeredEditCtl* field = self->field_;
    // Cleared before the call, so the text is reported at most once and later messages reach no
    // field.
    self->field_ = nullptr;
    field->OnEditFocusLost(text);
  } else if (message == WM_NCDESTROY) {
    // Restores the original procedure, and hwnd_ is cleared because the window is being destroyed.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    self->hwnd_ = nullptr;
  }
  return CallWindowProcW(original, hwnd, message, wparam, lparam);
}

EditPopWindow::EditPopWindow(CLayeredEditCtl* field)
    : edit_(field), brush_(CreateSolidBrush(kEditBack)) {}

EditPopWindow::~EditPopWindow() {
  // Detached first, so messages sent while the window is destroyed do not reach the field.
  edit_.set_field(nullptr);
  DestroyWindowNow();
}

bool EditPopWindow::Create(HWND owner, const RECT& screen_rect) {
  return CreateWindowOfClass(kPopupClass, owner, screen_rect, L"", WS_POPUP | WS_VISIBLE, 0) !=
         nullptr;
}

void EditPopWindow::Detach() {
  edit_.set_field(nullptr);
  self_owned_ = true;
}

LRESULT EditPopWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                     bool* handled) {
  switch (message) {
    case WM_COMMAND:
      // Only changes from its own edit control, and only while a field is attached.
      if (HIWORD(wparam) == EN_CHANGE && reinterpret_cast<HWND>(lparam) == edit_.hwnd() &&
          edit_.field()) {
        edit_.field()->OnEditChanged();
        *handled = true;
      }
      return 0;
    case WM_CREATE:
      if (edit_.Create(hwnd())) {
        // Without a field, the default 96-DPI scale is used.
        DisplayScale scale = edit_.field() ? edit_.field()->scale() : DisplayScale();
        SendMessageW(edit_.hwnd(), WM_SETFONT,
                     reinterpret_cast<WPARAM>(CGDIResource::Instance().Font(kFontNormal, scale)),
                     TRUE);
        SetFocus(edit_.hwnd());
      }
      *handled = true;
      return 0;
    case WM_CTLCOLOREDIT:
      SetBkColor(reinterpret_cast<HDC>(wparam), kEditBack);
      SetTextColor(reinterpret_cast<HDC>(wparam), RGB(255, 255, 255));
      *handled = true;
      // The returned brush paints the edit's background, matching the background colour set on the
      // DC.
      return reinterpret_cast<LRESULT>(brush_.get());
    case WM_CLOSE:
      *handled = true;
      ::DestroyWindow(hwnd());  // may delete this object: touch nothing after
      return 0;
    default:
      return 0;
  }
}

void EditPopWindow::OnFinalMessage() {
  // Deletes itself only after Detach; until then the field owns this object.
  if (self_owned_) delete this;
}
