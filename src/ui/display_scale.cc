/*
 * Converts 96-DPI skin numbers to device pixels. Point rounds value times DPI over 96, halves away
 * from zero, and Rect scales each edge separately. WindowDpi chooses the DPI, and Margins fits
 * nine-grid margins into a device extent.
 */
#include "ui/display_scale.h"

#include <cstdint>
#include <cstdlib>

#include "ui/scoped_gdi.h"

int WindowDpi(HWND hwnd) {
  // Windows 10 1607 and later; before it, the system's DPI as this process
  // sees it is all there is.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up once and cached. Without the function or without a window, the screen DC's DPI is
  // used, and 96 if no DC is available.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi_for_window && hwnd) return static_cast<int>(get_dpi_for_window(hwnd));
  ScopedGetDC screen(nullptr);
  return screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : kBaseDpi;
}

DisplayScale::DisplayScale(int dpi) : dpi_(dpi < kBaseDpi ? kBaseDpi : dpi) {}

int DisplayScale::Point(int value) const {
  // 64-bit: a far-off window position times 480 DPI must not overflow.
  int64_t scaled = static_cast<int64_t>(std::llabs(value)) * dpi_;
  // Rounds the absolute value, then restores the sign: 3 at 144 DPI gives (432 + 48) / 96 = 5, and
  // -3 gives -5.
  int64_t rounded = (scaled + kBaseDpi / 2) / kBaseDpi;
  return static_cast<int>(value < 0 ? -rounded : rounded);
}

RECT DisplayScale::Rect(const RECT& rect) const {
  return {Point(rect.left), Point(rect.top), Point(rect.right), Point(rect.bottom)};
}

void DisplayScale::Margins(int extent, int* first, int* second) const {
  int a = *first > 0 ? Point(*first) : 0;
  int b = *second > 0 ? Point(*second) : 0;
  if (extent < 0) extent = 0;
  if (a + b > extent) {
    // Example: margins 10 and 30 in an extent of 20 give 10*20/40 = 5 and 15. Taking the second as
    // the remainder makes the sum exactly the extent despite truncation.
    int shrunk = static_cast<int>(static_cast<int64_t>(a) * extent / (a + b));
    b = extent - shrunk;
    a = shrunk;
  }
  *first = a;
  *second = b;
}
