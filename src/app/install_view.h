// What the installation flow asks of the window: the panels of an
// installation, its progress, its messages and the close rules'
// presentation. The main window implements it; the flow's test fakes it.
//
// Thread affinity: ui_thread. The flow calls in; ShowMessage and ConfirmQuit
// run a modal loop and return once the dialog is dismissed, so the flow's
// other inputs may arrive while they run.

#ifndef APP_INSTALL_VIEW_H_
#define APP_INSTALL_VIEW_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>

// The user's choices on the custom panel (their defaults on the quick path).
struct InstallOptions {
  bool desktop_shortcut = true;
  bool taskbar_pin = true;
  bool autorun = false;
};

class InstallView {
 public:
  enum class Panel {
    kDownload,  // the start or custom panel gives way to the progress
    kComplete,  // "Use now" and "Complete"; the taskbar button shows no progress
  };

  virtual void ShowPanel(Panel panel) = 0;
  // The custom panel's location is refused; its install button is disabled.
  virtual void ShowPathError() = 0;
  // The progress bar and the taskbar button, |fraction| 0..1.
  virtual void SetProgress(double fraction) = 0;
  // The download's bytes: |arrived| (a kept part's included) of |total|.
  virtual void ShowArrived(int64_t arrived, int64_t total) = 0;
  // The download panel's status says the game is being installed.
  virtual void ShowInstalling() = 0;
  // The installation cannot go on; its message follows. The taskbar button
  // says so for as long as the message is shown.
  virtual void ShowFailed() = 0;
  // A message with one button; returns once it is dismissed.
  virtual void ShowMessage(const std::wstring& text) = 0;
  // "Do you want to quit?"; true for "Yes", false for "No" or a dialog that
  // could not be shown.
  virtual bool ConfirmQuit() = 0;
  // The refusal to close while installing.
  virtual void Shake() = 0;
  // The window closes (posted: the caller returns first).
  virtual void Close() = 0;
  virtual InstallOptions ChosenOptions() = 0;

 protected:
  ~InstallView() = default;
};

#endif  // APP_INSTALL_VIEW_H_
