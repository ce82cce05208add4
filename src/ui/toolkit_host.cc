/*
 * Keeps the resource module and the later-destroy target in globals set at start-up. DestroyLater
 * posts the window's handle to that target, or posts WM_CLOSE to the window itself when the target
 * is unset or no longer a window.
 */
#include "ui/toolkit_host.h"

namespace {

HMODULE g_module = nullptr;
HWND g_destroyer = nullptr;
UINT g_destroy_message = 0;

}  // namespace

HMODULE ResourceModule() { return g_module ? g_module : GetModuleHandleW(nullptr); }

void SetResourceModule(HMODULE module) { g_module = module; }

void SetLaterDestroyer(HWND window, UINT message) {
  g_destroyer = window;
  g_destroy_message = message;
}

void DestroyLater(HWND window) {
  if (g_destroyer && IsWindow(g_destroyer))
    PostMessageW(g_destroyer, g_destroy_message, 0, reinterpret_cast<LPARAM>(window));
  else
    PostMessageW(window, WM_CLOSE, 0, 0);
}
