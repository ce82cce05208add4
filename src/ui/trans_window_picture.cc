// CTransWindow's picture: composing the elements into a per-pixel-alpha
// bitmap for the layered window, kept between frames and composed again
// where it was damaged, pacing redraw requests to at most 25 frames a
// second, and the opening animation. The window's creation,
// input and modal loop are in trans_window.cc.

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// Stretches the frame image as a nine-grid over the whole client area, then the frame back image
// over its skin position scaled to device pixels; before the window exists the client area is
// taken from width_ and height_.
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
  // The title starts 18 design pixels from the left, or, with a logo drawn at (10, 10), 17 past
  // the logo's scaled width: a 32-pixel logo at 100 % puts the text at 49.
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
  // The text box runs from 9 to the title height, or to 29 when no title height was read, in
  // design pixels scaled to the display.
  RECT text = {text_left, scale_.Point(9), client.right - 1,
               scale_.Point(title_height_ < 1 ? 29 : title_height_)};
  gdi.DrawPlusText(dc, title_, text, kFontNormal, scale_, RGB(255, 255, 255), 0);
}

// Order is the stacking: frame below caption below elements, so each later layer blends over the
// earlier ones.
void CTransWindow::PaintAll(HDC dc) {
  DrawBackground(dc);
  DrawCaption(dc);
  elements_.Draw(dc);
}

void CTransWindow::RequestLayeredRedraw(int percent) {
  PostMessageW(hwnd(), UM_LAYERED_REDRAW, 0, percent);
}

// The damage is kept before posting, so OnRedrawRequest finds it however many requests collapse
// into one frame.
void CTransWindow::RequestLayeredRedraw(const RECT& area) {
  AddDamage(area);
  PostMessageW(hwnd(), UM_LAYERED_REDRAW, kRedrawDamaged, 100);
}

// UnionRect of an empty damage_ and |area| gives |area|, so the first report starts the damage and
// later ones widen it to their bounding box.
void CTransWindow::AddDamage(const RECT& area) { UnionRect(&damage_, &damage_, &area); }

ScopedBitmap CTransWindow::ComposeBitmap(int percent, void** bits) {
  RECT window = {0, 0, width_, height_};
  if (hwnd()) GetWindowRect(hwnd(), &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  if (percent < 0 || percent > 100) percent = 100;
  // As a side effect the window's constant alpha becomes |percent|: 50 gives 127, 100 gives 255.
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

// ComposeFrame and UpdateLayered are the only callers here that clear damaged_whole_ or set it for
// a full frame; the kept picture is reused across calls until the window's size changes.
bool CTransWindow::ComposeFrame(int percent, RECT* area) {
  RECT window = {0, 0, width_, height_};
  if (hwnd()) GetWindowRect(hwnd(), &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  if (width <= 0 || height <= 0) return false;
  if (percent < 0 || percent > 100) percent = 100;
  // A missing picture or a new window size makes a fresh DIB, and with it a whole-window
  // composition since its pixels hold nothing yet.
  if (!picture_ || picture_size_.cx != width || picture_size_.cy != height) {
    picture_dc_.reset();  // lets go of the old picture before it goes
    picture_.reset();
    picture_bits_ = nullptr;
    {
      ScopedGetDC screen(nullptr);
      picture_ = CGDIResource::CreateDib(screen.get(), width, height, &picture_bits_);
    }
    // On failure the picture is dropped, so the next call tries to make it again.
    if (!picture_ || !picture_bits_) {
      picture_.reset();
      return false;
    }
    picture_dc_ = std::make_unique<BitmapDC>(nullptr, picture_.get());
    picture_size_ = SIZE{width, height};
    damaged_whole_ = true;
  }
  // The constant alpha goes to the system with the whole picture, so a change of it cannot be
  // handed as a dirty area.
  if (percent != picture_percent_) damaged_whole_ = true;
  RECT whole = {0, 0, width, height};
  RECT dirty = whole;
  // Damage outside the window, or none at all, yields no frame; the stale damage is dropped either
  // way.
  if (!damaged_whole_ && !IntersectRect(&dirty, &damage_, &whole)) {
    damage_ = RECT{};
    return false;
  }
  damage_ = RECT{};
  damaged_whole_ = false;
  picture_percent_ = percent;
  blend_.SourceConstantAlpha = static_cast<BYTE>(static_cast<int>(percent * 2.55));
  HDC dc = picture_dc_->get();
  // Every composition starts from transparent pixels, as a new DIB does.
  GdiFlush();
  auto* pixels = static_cast<uint8_t*>(picture_bits_);
  size_t row_bytes = static_cast<size_t>(dirty.right - dirty.left) * 4;
  for (int y = dirty.top; y < dirty.bottom; ++y)
    memset(pixels + (static_cast<size_t>(y) * width + dirty.left) * 4, 0, row_bytes);
  if (EqualRect(&dirty, &whole)) {
    PaintAll(dc);
  } else {
    // Clipped, everything draws exactly the pixels it draws unclipped there.
    int saved = SaveDC(dc);
    // The clip keeps PaintAll from touching pixels outside the cleared rectangle, which still hold
    // the previous frame.
    IntersectClipRect(dc, dirty.left, dirty.top, dirty.right, dirty.bottom);
    PaintAll(dc);
    RestoreDC(dc, saved);
  }
  GdiFlush();
  if (area) *area = dirty;
  return true;
}

// Forces a whole-window frame now, skipping the pacing of OnRedrawRequest.
void CTransWindow::UpdateLayered(int percent) {
  damaged_whole_ = true;
  PresentFrame(percent);
}

void CTransWindow::PresentFrame(int percent) {
  // During the opening animation the window shows the animation's pictures, so frames are dropped;
  // AnimationStep clears animating_ before its final UpdateLayered.
  if (!hwnd() || animating_) return;
  // Without a 32-bit display the window is painted the ordinary way, through WM_PAINT.
  if (!layered_display_) {
    InvalidateRect(hwnd(), nullptr, TRUE);
    return;
  }
  RECT dirty;
  if (!ComposeFrame(percent, &dirty)) return;
  LONG ex_style = GetWindowLongW(hwnd(), GWL_EXSTYLE);
  if (!(ex_style & WS_EX_LAYERED)) SetWindowLongW(hwnd(), GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  RECT window;
  GetWindowRect(hwnd(), &window);
  POINT position = {window.left, window.top};
  SIZE size = {window.right - window.left, window.bottom - window.top};
  POINT source = {0, 0};
  ScopedGetDC screen(hwnd());
  UPDATELAYEREDWINDOWINFO info = {};
  info.cbSize = sizeof(info);
  info.hdcDst = screen.get();
  info.pptDst = &position;
  info.psize = &size;
  info.hdcSrc = picture_dc_->get();
  info.pptSrc = &source;
  info.pblend = &blend_;
  info.dwFlags = ULW_ALPHA;
  // Wine 8 blends only the dirty rectangle into the window's surface and
  // sends only it to the display; a system that refuses one gets the whole.
  RECT whole = {0, 0, size.cx, size.cy};
  if (!dirty_refused_ && !EqualRect(&dirty, &whole)) info.prcDirty = &dirty;
  // A refused dirty rectangle is remembered and the same frame is handed again whole; a failure
  // without one is left as it is.
  if (UpdateLayeredWindowIndirect(hwnd(), &info) || !info.prcDirty) return;
  dirty_refused_ = true;
  info.prcDirty = nullptr;
  UpdateLayeredWindowIndirect(hwnd(), &info);
}

void CTransWindow::ShowAnimated(int show_command) {
  RECT window;
  GetWindowRect(hwnd(), &window);
  int width = window.right - window.left, height = window.bottom - window.top;
  // A 150 x 110 window animates; one pixel narrower or lower shows at once.
  if (!layered_display_ || width < 150 || height < 110) {
    ShowWindow(hwnd(), show_command);
    UpdateLayered(100);
    OnOpeningFinished();
    return;
  }
  MSG pending;
  // Queued redraw requests are dropped: the animation composes its own picture and a whole frame
  // follows its end.
  while (PeekMessageW(&pending, hwnd(), UM_LAYERED_REDRAW, UM_LAYERED_REDRAW, PM_REMOVE)) {
  }
  // The elements are laid out at the window's own size before the picture the animation scales is
  // composed.
  elements_.Relayout(width_, height_, width_, height_);
  StopAnimation();
  animation_bitmap_ = ComposeBitmap(100, nullptr);
  animation_dc_ = std::make_unique<BitmapDC>(nullptr, animation_bitmap_.get());
  target_rect_ = window;
  animating_ = true;
  // Each timer tick decrements step_ first, so the ticks use the table's entries 9 down to 1 and
  // the tenth tick ends the animation.
  step_ = 10;
  LONG ex_style = GetWindowLongW(hwnd(), GWL_EXSTYLE);
  if (!(ex_style & WS_EX_LAYERED)) SetWindowLongW(hwnd(), GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  int margin = scale_.Point(kAnimationMargin);
  RECT grown = window;
  InflateRect(&grown, margin, margin);
  RECT picture = {0, 0, grown.right - grown.left, grown.bottom - grown.top};
  // The window grows by the scaled margin on every side (40 pixels wider and higher at 100 %),
  // leaving room for the picture to grow past the target.
  SetWindowPos(hwnd(), nullptr, grown.left, grown.top, picture.right, picture.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
  AnimationStep(0);  // the first picture: 35 % over the grown rectangle
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  SetTimer(hwnd(), kOpeningTimerId, kAnimationTickMs, nullptr);
}

// |timer| 0 draws the first picture; the opening timer scales the picture inside the grown window
// (steps 9 to 5); the move timer resizes the window itself about the target (steps 4 to 1).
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
    // Integer division truncates toward zero: scale 6 gives (6 - 100) / 2 = -47, so a 300-pixel
    // target shows 206 pixels wide from left 67 in the grown window at 100 %.
    int grow = scale_.Point((f.scale - 100) / 2);
    alpha = f.alpha;
    if (timer == kOpeningTimerId) {
      // Inside the grown window: the target rectangle scaled about its centre.
      int margin = scale_.Point(kAnimationMargin);
      picture = RECT{margin - grow, margin - grow, margin + tw + grow, margin + th + grow};
      // Step 5 hands over to the move timer, which next runs step 4.
      if (step_ == 5) {
        KillTimer(hwnd(), kOpeningTimerId);
        SetTimer(hwnd(), kOpeningMoveTimerId, kAnimationTickMs, nullptr);
      }
    } else {
      frame_rect = target_rect_;
      // Step 4 (scale 126) gives grow 13 at 100 %, a window 26 pixels wider and higher than the
      // target.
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
  // Alpha in percent to a byte: 35 gives 89, 70 gives 178.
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

// Collapses all queued requests into one: the last request's alpha wins, and any whole-window
// request among them makes the frame whole.
void CTransWindow::OnRedrawRequest(int percent, bool damaged_only) {
  // Requests already queued behind this one show the same elements.
  MSG pending;
  while (PeekMessageW(&pending, hwnd(), UM_LAYERED_REDRAW, UM_LAYERED_REDRAW, PM_REMOVE)) {
    percent = static_cast<int>(pending.lParam);
    if (pending.wParam != kRedrawDamaged) damaged_only = false;
  }
  if (!damaged_only) damaged_whole_ = true;
  held_percent_ = percent;
  // A held frame already has its timer; the new state and alpha are drawn when it fires.
  if (frame_held_) return;  // the timer draws the latest state
  DWORD since = GetTickCount() - last_frame_ms_;
  // A request 25 ms after the last frame waits 15 ms more, so frames come at most every 40 ms.
  if (since < kMinFrameMs) {
    frame_held_ = true;
    SetTimer(hwnd(), kRedrawTimerId, kMinFrameMs - since, nullptr);
    return;
  }
  last_frame_ms_ = GetTickCount();
  PresentFrame(percent);
}

void CTransWindow::OnTimer(UINT_PTR id) {
  if (id == kRedrawTimerId) {
    // SetTimer repeats, so the pacing timer is killed at its first tick.
    KillTimer(hwnd(), kRedrawTimerId);
    frame_held_ = false;
    last_frame_ms_ = GetTickCount();
    PresentFrame(held_percent_);
  } else if (id == kOpeningTimerId || id == kOpeningMoveTimerId) {
    if (animating_) {
      AnimationStep(id);
    } else {
      // A tick after the animation ended kills its timer, draws a whole frame and frees the
      // animation's picture.
      KillTimer(hwnd(), id);
      UpdateLayered(100);
      StopAnimation();
    }
  }
}
