// The rule that turns skin numbers into device pixels. Skin documents give
// every position, size, margin and font height in pixels at 96 DPI (100 %);
// a window is drawn at its monitor's DPI.
//
// Thread affinity: none; a plain value, copied freely.

#ifndef UI_DISPLAY_SCALE_H_
#define UI_DISPLAY_SCALE_H_

#include <windows.h>

constexpr int kBaseDpi = 96;

class DisplayScale {
 public:
  DisplayScale() = default;
  // Anything below 96 (GetDpiForWindow's 0 on failure among them) is 96.
  explicit DisplayScale(int dpi);

  int dpi() const { return dpi_; }
  bool is_identity() const { return dpi_ == kBaseDpi; }

  // A position, an edge or a length with no position (font height, shake
  // distance, corner radius): the nearest device pixel, halves away from
  // zero (negative values mirror positive ones). Never 0 unless it was 0,
  // since the scale is never below 100 %.
  int Point(int value) const;
  // A rectangle scaled by its edges, so that neighbours that met at 100 %
  // still meet and none overlaps; its size may differ by one from
  // Point(size).
  RECT Rect(const RECT& rect) const;
  // The two nine-grid margins along one axis of a destination |extent|
  // device pixels long: each scaled (a negative one is 0), both shrunk in
  // proportion when together they would not fit, so that the three pieces
  // tile the extent exactly.
  void Margins(int extent, int* first, int* second) const;
  // The image set to draw from: 2 above 100 % (the 2x images, scaled down
  // where the scale is between), 1 at 100 %.
  int image_factor() const { return dpi_ > kBaseDpi ? 2 : 1; }

 private:
  int dpi_ = kBaseDpi;
};

// The DPI |hwnd| is drawn at: its monitor's for a per-monitor aware
// process, the system's for a system-aware one, 96 for an unaware one.
int WindowDpi(HWND hwnd);

#endif  // UI_DISPLAY_SCALE_H_
