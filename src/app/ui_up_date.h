// The installer's only dialog: modal over the main window (or alone, for the
// uninstaller), either asking a question, whether to quit unless told
// otherwise (confirm mode: "Yes" 1, "No" or close 0), or showing one message
// with a single button (message mode).
//
// Thread affinity: ui_thread. Created on the caller's stack:
//   CUIUpDate dialog;  dialog.set_mode(CUIUpDate::kModeMessage);
//   dialog.Create(main_window);  dialog.SetMessage(text);  dialog.DoModal();

#ifndef UI_UP_DATE_H_
#define UI_UP_DATE_H_

#include "app/app_layer.h"

#include <string>

#include "ui/trans_window.h"

class CUIUpDate : public CTransWindow {
 public:
  enum Mode { kModeConfirm = 0, kModeMessage = 1 };

  CUIUpDate() = default;
  void set_mode(Mode mode) { mode_ = mode; }
  // The skin follows the system language; false when it cannot be created
  // (DoModal then returns 0 at once).
  bool Create(HWND owner);
  void SetMessage(const std::wstring& text);
  // Confirm mode: another question than the skin's (the uninstaller's).
  void SetQuestion(const std::wstring& text);
  // The skin document it was made from, and the text its visible question
  // or message element draws (read from the element, for the test report).
  const wchar_t* skin() const { return skin_; }
  std::wstring ShownText();

 protected:
  void DrawBackground(HDC dc) override;
  void OnCreated() override;
  void OnClosed() override;

 private:
  void Answer(int result);
  void SetShownText(const wchar_t* id, const std::wstring& text);

  Mode mode_ = kModeConfirm;
  const wchar_t* skin_ = L"";
};

#endif  // UI_UP_DATE_H_
