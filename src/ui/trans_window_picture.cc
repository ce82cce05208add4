// CTransWindow's picture: composing the elements into a per-pixel-alpha
// bitmap for the layered window, pacing redraw requests to at most 25
// frames a second, and the opening animation. The window's creation,
// input and modal loop are in trans_window.cc.

#include <algorithm>

#include "ui/gdi_resource.h"
#include "ui/trans_window.h"
#include "ui/ui_messages.h"

namespace {

constexpr UINT kAnimationTickMs = 30;
// The opening picture grows this far past the window on every side (100 %).
constexpr int kAnimationMargin = 20;
// 25 frames a second at most for redraw requests: smooth for a progress bar.
constexpr DWORD kMinFrameMs = 40;

// Opening animation: (scale percent, alpha percent) for counters 9..1.
struct AnimationFrame {
  int scale, alpha;
};
constexpr AnimationFrame kAnimation[10] = {
    {100, 100}, {102, 90}, {106, 80}, {114, 75}, {126, 70},
    {140, 65},  {90, 60},  {51, 55},  {23, 45},  {6, 40},
};

}  // namespace

void CTransWindow::DrawBackground(HDC dc) {
  CGDIResource& gdi = CGDIResource::Instance();
  RECT client = {0, 0, width_, height_};
  if (hwnd()) GetClientRect(hwnd(), &client);
  if (frame_) {
    SIZE size = CGDIResource::BitmapSize(frame_);
    gdi.DrawNineGrid(dc, frame_, client, RECT{0, 0, size.cx, size.cy}, 255, frame_corner_.left,
                     frame_corner_.top, frame_corner_.right, frame_corner_.bottom, scale_);
  }
  if (frame_back_) {
    SIZE size = CGDIResource::BitmapSize(frame_back_);
    RECT dest = scale_.Rect(RECT{frame_back_pos_.left, frame_back_pos_.top,
                                 frame_back_pos_.right, frame_back_pos_.bottom});
    gdi.DrawNineGrid(dc, frame_back_, dest, RECT{0, 0, size.cx, size.cy}, 255,
                     frame_back_corner_.left, frame_back_corner_.top, frame_back_corner_.right,
                     frame_back_corner_.bottom, scale_);
  }
}

void CTransWindow::DrawCaption(HDC dc) {
  CGDIResource& gdi = CGDIResource::Instance();
  int text_left = scale_.Point(18);
  if (logo_) {
    SIZE size = CGDIResource::BitmapSize(logo_);
    int width = scale_.Point(size.cx);
    gdi.BlitWhole(dc, logo_, scale_.Point(10), scale_.Point(10), width, scale_.Point(size.cy),
                  kBlendAlpha, 255, scale_);
    text_left = width + scale_.Point(17);
  }
  if (title_.empty()) return;
  RECT client = {0, 0, width_, height_};
  if (hwnd()) GetClientRect(hwnd(), &client);
  RECT text = {text_left, scale_.Point(9), client.right - 1,
               scale_.Point(title_height_ < 1 ? 29 : title_height_)};
  gdi.DrawPlusText(dc, title_, text, kFontNormal, scale_, RGB(255, 255, 255), 0);
}

void CTransWindow::PaintAll(HDC dc) {
  DrawBackground(dc);
  DrawCaption(dc);
  elements_.Draw(dc);
}

void CTransWindow::RequestLayeredRedraw(int percent) {
  PostMessageW(hwnd(), UM_LAYERED_REDRAW, 0, percent);
}

ScopedBitmap CTransWindow::ComposeBitmap(int percent, void** bits) {
  RECT window = {0, 0, width_, height_};
  if (hwnd()) GetWindowRect(hwnd(), &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  if (percent < 0 || percent > 100) percent = 100;
  blend_.SourceConstantAlpha = static_cast<BYTE>(static_cast<int>(percent * 2.55));
  ScopedBitmap bitmap;
  {
    ScopedGetDC screen(nullptr);
    bitmap = CGDIResource::CreateDib(screen.get(), width, height, bits);
  }
  if (!bitmap) return bitmap;
  // Declared after the bitmap: the DC lets go of it before it is returned.
  BitmapDC memory(nullptr, bitmap.get());
  PaintAll(memory.get());
  GdiFlush();
  return bitmap;
}

void CTransWindow::UpdateLayered(int percent) {
  if (!hwnd() || animating_) return;
  if (!layered_display_) {
    InvalidateRect(hwnd(), nullptr, TRUE);
    return;
  }
  ScopedBitmap bitmap = ComposeBitmap(percent, nullptr);
  if (!bitmap) return;
  LONG ex_style = GetWindowLongW(hwnd(), GWL_EXSTYLE);
  if (!(ex_style & WS_EX_LAYERED)) SetWindowLongW(hwnd(), GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  RECT window;
  GetWindowRect(hwnd(), &window);
  POINT position = {window.left, window.top};
  SIZE size = {window.right - window.left, window.bottom - window.top};
  POINT source = {0, 0};
  ScopedGetDC screen(hwnd());
  BitmapDC memory(screen.get(), bitmap.get());
  UpdateLayeredWindow(hwnd(), screen.get(), &position, &size, memory.get(), &source, 0, &blend_,
                      ULW_ALPHA);
}

void CTransWindow::ShowAnimated(int show_command) {
  RECT window;
  GetWindowRect(hwnd(), &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  if (!layered_display_ || width < 150 || height < 110) {
    ShowWindow(hwnd(), show_command);
    UpdateLayered(100);
    OnOpeningFinished();
    return;
  }
  MSG pending;
  while (PeekMessageW(&pending, hwnd(), UM_LAYERED_REDRAW, UM_LAYERED_REDRAW, PM_REMOVE)) {
  }
  elements_.Relayout(width_, height_, width_, height_);
  StopAnimation();
  animation_bitmap_ = ComposeBitmap(100, nullptr);
  animation_dc_ = std::make_unique<BitmapDC>(nullptr, animation_bitmap_.get());
  target_rect_ = window;
  animating_ = true;
  step_ = 10;
  LONG ex_style = GetWindowLongW(hwnd(), GWL_EXSTYLE);
  if (!(ex_style & WS_EX_LAYERED)) SetWindowLongW(hwnd(), GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  int margin = scale_.Point(kAnimationMargin);
  RECT grown = window;
  InflateRect(&grown, margin, margin);
  RECT picture = {0, 0, grown.right - grown.left, grown.bottom - grown.top};
  SetWindowPos(hwnd(), nullptr, grown.left, grown.top, picture.right, picture.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
  AnimationStep(0);  // the first picture: 35 % over the grown rectangle
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  SetTimer(hwnd(), kOpeningTimerId, kAnimationTickMs, nullptr);
}

void CTransWindow::AnimationStep(UINT_PTR timer) {
  RECT window;
  GetWindowRect(hwnd(), &window);
  int tw = target_rect_.right - target_rect_.left, th = target_rect_.bottom - target_rect_.top;
  RECT frame_rect = window;  // where the window is
  RECT picture;              // where the picture goes, in window coordinates
  int alpha = 35;
  if (timer == 0) {
    picture = RECT{0, 0, window.right - window.left, window.bottom - window.top};
  } else {
    --step_;
    if (step_ <= 0) {
      animating_ = false;
      SetWindowPos(hwnd(), nullptr, target_rect_.left, target_rect_.top, tw, th,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      UpdateLayered(100);
      OnOpeningFinished();
      return;
    }
    const AnimationFrame& f = kAnimation[step_];
    int grow = scale_.Point((f.scale - 100) / 2);
    alpha = f.alpha;
    if (timer == kOpeningTimerId) {
      // Inside the grown window: the target rectangle scaled about its centre.
      int margin = scale_.Point(kAnimationMargin);
      picture = RECT{margin - grow, margin - grow, margin + tw + grow, margin + th + grow};
      if (step_ == 5) {
        KillTimer(hwnd(), kOpeningTimerId);
        SetTimer(hwnd(), kOpeningMoveTimerId, kAnimationTickMs, nullptr);
      }
    } else {
      frame_rect = target_rect_;
      InflateRect(&frame_rect, grow, grow);
      SetWindowPos(hwnd(), nullptr, frame_rect.left, frame_rect.top,
                   frame_rect.right - frame_rect.left, frame_rect.bottom - frame_rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      picture = RECT{0, 0, frame_rect.right - frame_rect.left, frame_rect.bottom - frame_rect.top};
    }
  }
  int fw = frame_rect.right - frame_rect.left, fh = frame_rect.bottom - frame_rect.top;
  ScopedGetDC screen(hwnd());
  ScopedBitmap bitmap = CGDIResource::CreateDib(screen.get(), fw, fh, nullptr);
  BitmapDC memory(screen.get(), bitmap.get());
  HDC composed = animation_dc_ ? animation_dc_->get() : nullptr;
  BLENDFUNCTION copy = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (picture.right > picture.left && picture.bottom > picture.top)
    AlphaBlend(memory.get(), picture.left, picture.top, picture.right - picture.left,
               picture.bottom - picture.top, composed, 0, 0, tw, th, copy);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, static_cast<BYTE>(alpha * 255 / 100), AC_SRC_ALPHA};
  POINT position = {frame_rect.left, frame_rect.top};
  SIZE size = {fw, fh};
  POINT source = {0, 0};
  UpdateLayeredWindow(hwnd(), screen.get(), &position, &size, memory.get(), &source, 0, &blend,
                      ULW_ALPHA);
}

void CTransWindow::StopAnimation() {
  animation_dc_.reset();  // lets go of the bitmap before it goes
  animation_bitmap_.reset();
  animating_ = false;
}

void CTransWindow::OnRedrawRequest(int percent) {
  // Requests already queued behind this one show the same elements.
  MSG pending;
  while (PeekMessageW(&pending, hwnd(), UM_LAYERED_REDRAW, UM_LAYERED_REDRAW, PM_REMOVE))
    percent = static_cast<int>(pending.lParam);
  held_percent_ = percent;
  if (frame_held_) return;  // the timer draws the latest state
  DWORD since = GetTickCount() - last_frame_ms_;
  if (since < kMinFrameMs) {
    frame_held_ = true;
    SetTimer(hwnd(), kRedrawTimerId, kMinFrameMs - since, nullptr);
    return;
  }
  last_frame_ms_ = GetTickCount();
  UpdateLayered(percent);
}

void CTransWindow::OnTimer(UINT_PTR id) {
  if (id == kRedrawTimerId) {
    KillTimer(hwnd(), kRedrawTimerId);
    frame_held_ = false;
    last_frame_ms_ = GetTickCount();
    UpdateLayered(held_percent_);
  } else if (id == kOpeningTimerId || id == kOpeningMoveTimerId) {
    if (animating_) {
      AnimationStep(id);
    } else {
      KillTimer(hwnd(), id);
      UpdateLayered(100);
      StopAnimation();
    }
  }
}
