// Owners of GDI state for the drawing code: a GDI object (bitmap, brush,
// pen, font, region), a memory DC, a window's DC, a paint cycle, and an
// object selected into a DC until the selection goes.
//
// Thread affinity: each object is used, and goes, on the thread that made
// it (a DC and what is selected into it belong to one thread).
// Ownership: each owns exactly the one thing its constructor took. A DC
// must drop an object before the object goes, so declare the object first
// and its selection after it: locals and members go in reverse order.

#ifndef UI_SCOPED_GDI_H_
#define UI_SCOPED_GDI_H_

#include <windows.h>

// Owns one GDI object and deletes it when it goes. Movable, so a function
// can hand a new bitmap to its caller; copying is deleted because two
// owners would delete the object twice.
template <typename T>
class ScopedGdiObject {
 public:
  ScopedGdiObject() = default;
  explicit ScopedGdiObject(T object) : object_(object) {}
  ~ScopedGdiObject() { reset(); }
  ScopedGdiObject(ScopedGdiObject&& other) noexcept : object_(other.release()) {}
  ScopedGdiObject& operator=(ScopedGdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedGdiObject(const ScopedGdiObject&) = delete;
  ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;

  T get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Deletes what was held and takes |object|.
  void reset(T object = nullptr) {
    if (object_) DeleteObject(object_);
    object_ = object;
  }
  // For a call that takes ownership (SetWindowRgn).
  T release() {
    T object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T object_ = nullptr;
};

using ScopedBitmap = ScopedGdiObject<HBITMAP>;
using ScopedBrush = ScopedGdiObject<HBRUSH>;
using ScopedPen = ScopedGdiObject<HPEN>;
using ScopedFont = ScopedGdiObject<HFONT>;
using ScopedRegion = ScopedGdiObject<HRGN>;

// A memory DC compatible with |reference| (null: the screen), deleted when
// it goes. Copying is deleted because two owners would delete it twice.
class ScopedMemoryDC {
 public:
  explicit ScopedMemoryDC(HDC reference) : dc_(CreateCompatibleDC(reference)) {}
  ~ScopedMemoryDC() {
    if (dc_) DeleteDC(dc_);
  }
  ScopedMemoryDC(const ScopedMemoryDC&) = delete;
  ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;

  // Null when the DC could not be made.
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The DC of |window| (null: the screen) from GetDC, released when it goes.
// Copying is deleted because the DC may be released only once.
class ScopedGetDC {
 public:
  explicit ScopedGetDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~ScopedGetDC() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  ScopedGetDC(const ScopedGetDC&) = delete;
  ScopedGetDC& operator=(const ScopedGetDC&) = delete;

  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// One WM_PAINT cycle: BeginPaint now, EndPaint when it goes. Copying is
// deleted because the cycle ends once.
class ScopedPaint {
 public:
  explicit ScopedPaint(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ~ScopedPaint() { EndPaint(window_, &paint_); }
  ScopedPaint(const ScopedPaint&) = delete;
  ScopedPaint& operator=(const ScopedPaint&) = delete;

  HDC get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_ = {};
  HDC dc_;
};

// Selects |object| into |dc| and puts the previous object back when it
// goes. A null DC or object selects nothing (a null font keeps the DC's).
// Copying is deleted because the old object must be put back once.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
  ~ScopedSelectObject() {
    if (old_) SelectObject(dc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;  // null when nothing was selected
};

// A memory DC holding |bitmap| (not owned) while it lives: the source of a
// blit, or the target of a composition. The bitmap must outlive it.
class BitmapDC {
 public:
  BitmapDC(HDC reference, HBITMAP bitmap) : dc_(reference), selection_(dc_.get(), bitmap) {}
  BitmapDC(const BitmapDC&) = delete;
  BitmapDC& operator=(const BitmapDC&) = delete;

  // Null when the DC could not be made.
  HDC get() const { return dc_.get(); }

 private:
  ScopedMemoryDC dc_;
  ScopedSelectObject selection_;  // declared after dc_: goes first
};

#endif  // UI_SCOPED_GDI_H_
