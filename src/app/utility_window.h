// The hidden message-only window that anchors the process: a second
// instance finds it by class, title and marker and asks it to show the main
// window; edit popups ask it to destroy them later. Creating it creates the
// main window; destroying it destroys the main window.
//
// Thread affinity: ui_thread. One instance, made on first use.

#ifndef APP_UTILITY_WINDOW_H_
#define APP_UTILITY_WINDOW_H_

#include "app/app_layer.h"

#include <windows.h>

#include "app/main_window.h"
#include "base/ref_counted.h"

class CUtilityWindow {
 public:
  static CUtilityWindow& Instance();

  // Creates the message-only window and, while it handles WM_CREATE, the main
  // window from the skin for |chinese|. False when either fails.
  bool Create(bool chinese);
  // Destroys the main window, then this window.
  void Destroy();

  HWND hwnd() const { return hwnd_; }
  // Counted: tasks posted to the threads hold references too.
  CUIMainWindowEx* main_window() const { return main_window_.get(); }

 private:
  CUtilityWindow() = default;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnCreate(HWND hwnd);
  void ShowExisting();

  HWND hwnd_ = nullptr;
  bool chinese_ = false;
  base::scoped_refptr<CUIMainWindowEx> main_window_;
};

// Restores |main| when minimised and has it compose its picture again.
void ShowExistingWindow(HWND main);

// The main window's skin for the language.
const wchar_t* MainSkinName(bool chinese);

#endif  // APP_UTILITY_WINDOW_H_
