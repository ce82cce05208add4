/*
 * Runs the process's hidden message-only window, which owns the skinned main window. Create builds
 * the window, and its WM_CREATE creates and shows the main window. Afterwards the window serves
 * posted requests to destroy another window later or to bring the main window back. Create's
 * Initialize of the drawing resources is balanced by Destroy's Shutdown, or by Create itself when
 * creation fails.
 */
#include "app/utility_window.h"

#include "app/app_global.h"
#include "ui/gdi_resource.h"
#include "ui/toolkit_host.h"
#include "ui/ui_messages.h"

const wchar_t* MainSkinName(bool chinese) {
  return chinese ? L"UIMAINWINDOW" : L"ENGUIMAINWINDOW";
}

CUtilityWindow& CUtilityWindow::Instance() {
  static CUtilityWindow window;
  return window;
}

bool CUtilityWindow::Create(bool chinese) {
  chinese_ = chinese;
  CGDIResource::Instance().Initialize();
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &CUtilityWindow::WindowProc;
  window_class.hInstance = ResourceModule();
  window_class.lpszClassName = kUtilityWindowClass;
  RegisterClassExW(&window_class);  // already registered is fine
  HWND hwnd = CreateWindowExW(0, kUtilityWindowClass, kUtilityWindowTitle, WS_POPUP, 0, 0, 1,
                              1, HWND_MESSAGE, nullptr, ResourceModule(), this);
  // Null also when OnCreate returned -1 and cleared its fields; the resources are released here
  // because Destroy shuts them down only when hwnd_ is set.
  if (!hwnd) {
    main_window_ = nullptr;
    CGDIResource::Instance().Shutdown();
    return false;
  }
  // The user data holds the marker, not a pointer, so WindowProc reaches the object through
  // Instance().
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, kInstanceMarker);
  return true;
}

void CUtilityWindow::Destroy() {
  if (main_window_ && IsWindow(main_window_->hwnd())) DestroyWindow(main_window_->hwnd());
  main_window_ = nullptr;
  if (hwnd_) {
    DestroyWindow(hwnd_);
    CGDIResource::Instance().Shutdown();
  }
  hwnd_ = nullptr;
}

LRESULT CALLBACK CUtilityWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  CUtilityWindow& self = Instance();
  switch (message) {
    case WM_CREATE:
      return self.OnCreate(hwnd);
    // lparam carries the window to destroy; IsWindow skips one already gone.
    case kMsgDestroyWindow: {
      HWND target = reinterpret_cast<HWND>(lparam);
      if (IsWindow(target)) DestroyWindow(target);
      return 0;
    }
    case kMsgShowExisting:
      self.ShowExisting();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT CUtilityWindow::OnCreate(HWND hwnd) {
  hwnd_ = hwnd;
  SetLaterDestroyer(hwnd, kMsgDestroyWindow);
  main_window_ = new CUIMainWindowEx();
  if (!main_window_->CreateAndShow(MainSkinName(chinese_))) {
    // Returning -1 makes CreateWindowExW return null, so Create returns false.
    main_window_ = nullptr;
    hwnd_ = nullptr;
    return -1;
  }
  return 0;
}

void CUtilityWindow::ShowExisting() {
  if (!main_window_) return;
  HWND main = main_window_->hwnd();
  ShowExistingWindow(main);
}

void ShowExistingWindow(HWND main) {
  if (!IsWindow(main)) return;
  if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
  // A layered window shows only what it composes: RedrawWindow sends it
  // no picture.
  PostMessageW(main, UM_LAYERED_REDRAW, 0, 100);
}
