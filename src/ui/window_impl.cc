/*
 * Wraps a Win32 window in an object. CreateWindowOfClass registers the class on first use with
 * WindowProc as its procedure and passes the object as the creation parameter. WindowProc stores
 * that pointer in the window's user data at WM_NCCREATE, routes each later message to
 * HandleMessage, and falls back to DefWindowProcW when it is not handled. At WM_NCDESTROY the link
 * is cut and OnFinalMessage runs.
 */
#include "ui/window_impl.h"

#include "ui/toolkit_host.h"

WindowImpl::~WindowImpl() { DestroyWindowNow(); }

void WindowImpl::DestroyWindowNow() {
  // IsWindow skips a handle the system has already destroyed. DestroyWindow ends in WM_NCDESTROY,
  // which clears hwnd_ through WindowProc.
  if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

HWND WindowImpl::CreateWindowOfClass(const wchar_t* class_name, HWND parent, const RECT& rect,
                                     const wchar_t* title, DWORD style, DWORD ex_style,
                                     HBRUSH background) {
  HINSTANCE instance = ResourceModule();
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  // A class already registered is reused as it is, so a later call's |background| does not change
  // it.
  if (!GetClassInfoExW(instance, class_name, &window_class)) {
    window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = &WindowImpl::WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = background;
    window_class.lpszClassName = class_name;
    if (!RegisterClassExW(&window_class)) return nullptr;
  }
  // |this| becomes lpCreateParams, which WindowProc reads at WM_NCCREATE.
  return CreateWindowExW(ex_style, class_name, title, style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                         instance, this);
}

LRESULT CALLBACK WindowImpl::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowImpl* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<WindowImpl*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // A message that arrives before WM_NCCREATE, such as WM_GETMINMAXINFO, finds no pointer yet.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  bool handled = false;
  LRESULT result = self->HandleMessage(message, wparam, lparam, &handled);
  if (!handled) result = DefWindowProcW(hwnd, message, wparam, lparam);
  // The user data and hwnd_ are cleared before OnFinalMessage, so DestroyWindowNow run from then
  // on finds no window to destroy.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnFinalMessage();
  }
  return result;
}
