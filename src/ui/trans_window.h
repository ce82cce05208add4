// The skinned window host: a borderless top-level window created from a
// skin document, whose whole picture (frame, caption, logo, elements) is
// composed off-screen into a 32-bit bitmap and handed to
// UpdateLayeredWindow, so the images' alpha shapes the window. It is the
// root element of its element tree: it reads the window attributes, lays
// the elements out, turns window messages into element input, drags the
// window by its title strip and shows tooltips and cursors.
//
// The picture is kept between frames. Elements report the area they
// change (UM_LAYERED_DAMAGE) and a frame composes only the damaged area,
// clipped and cleared first, which gives the pixels a whole composition
// gives, and hands only that area to the system. A change of size, scale
// or constant alpha, and any request that names no area, composes the
// whole window.
//
// Every skinned window is made the same way; a concrete window adds its own
// drawing and behaviour through the virtual hooks below (the main window:
// its create style, the opening animation's end, its timers and the path
// field's changes).
//
// Display scale: the window takes the DPI it is drawn at when it is created
// and again on WM_DPICHANGED (another monitor, or the user changed the
// scale); it then lays itself and every element out afresh from the skin's
// 100 % numbers, and all drawing and hit testing is in device pixels.
//
// Thread affinity: the UI thread. Ownership: owns its element tree, its
// skin document and its tooltip window.

#ifndef UI_TRANS_WINDOW_H_
#define UI_TRANS_WINDOW_H_

#include <windows.h>

#include <memory>
#include <string>

#include "base/layer_loop.h"
#include "ui/element.h"
#include "ui/element_list.h"
#include "ui/scoped_gdi.h"
#include "ui/skin_values.h"
#include "ui/window_impl.h"
#include "ui/xml_helper.h"

class CTransWindow : public CBaseElementCtl, public WindowImpl {
 public:
  CTransWindow();
  ~CTransWindow() override;

  // Loads the skin resource |skin_name| (type "xml") and creates the window
  // from it. False for a missing document, a root other than "window" or a
  // failed CreateWindowEx.
  bool CreateFromSkin(HWND parent, const wchar_t* skin_name);
  bool CreateFromText(HWND parent, const std::wstring& xml);

  // Runs a nested loop with the owner disabled until EndModal; returns the
  // modal result. UI tasks keep running meanwhile. Dialogs may nest and end
  // in any order; the owner stays disabled until the outermost run ends.
  int DoModal();
  void EndModal(int result);

  // A frame of the whole window at |percent| constant alpha, paced.
  void RequestLayeredRedraw(int percent);
  // A frame of |area| (client coordinates) only, at 100 %, paced.
  void RequestLayeredRedraw(const RECT& area);
  // Composes the whole picture and hands it to UpdateLayeredWindow now.
  void UpdateLayered(int percent);
  // Brings the kept picture up to date at |percent|: the damaged area, or
  // the whole window when it must. |area| (may be null) receives what was
  // composed. False when nothing was damaged or the picture cannot be made.
  bool ComposeFrame(int percent, RECT* area);
  // The kept picture (a top-down 32-bit DIB of the window's size), or null
  // before the first frame.
  HBITMAP picture() const { return picture_.get(); }
  // Composes the picture at |percent| into a new top-down 32-bit DIB of the
  // window's size (for UpdateLayered and for tests), owned by the caller;
  // |bits| (may be null) receives its pixels. Empty on failure.
  ScopedBitmap ComposeBitmap(int percent, void** bits);
  // Shows the window through the opening animation; a plain ShowWindow on
  // a display that is not 32-bit or for a window under 150 x 110.
  // OnOpeningFinished follows either way.
  void ShowAnimated(int show_command);
  // Lays the window out at |scale|, as WM_DPICHANGED does; |rect| (may be
  // null: the window's scaled design size where it is) is the new window
  // rectangle in screen coordinates.
  void ChangeScale(const DisplayScale& scale, const RECT* rect);

  ElementList& elements() { return elements_; }
  CBaseElementCtl* FindElement(const std::wstring& id) { return elements_.FindById(id); }
  HWND tooltip() const { return tooltip_; }
  int title_height() const { return title_height_; }
  bool animating() const { return animating_; }
  // A composition waits for the pacing timer.
  bool frame_held() const { return frame_held_; }
  BYTE constant_alpha() const { return blend_.SourceConstantAlpha; }
  const std::wstring& skin_name() const { return skin_name_; }

  // The root's window attributes (skin reading).
  void LoadAttributes(TiXmlElement* node) override;

 protected:
  // Hooks for concrete windows.
  virtual void AdjustCreateRect(int* x, int* y, int* width, int* height);
  // May change the skin's |style| and |style_ex| before the window is made;
  // a style still 0 after it becomes a visible child's.
  virtual void AdjustCreateStyle(DWORD* style, DWORD* style_ex) {
    (void)style;
    (void)style_ex;
  }
  virtual void OnCreated() {}
  virtual void OnShown() {}
  virtual void OnClosed() {}
  // Windows ends the session (log-off, shut-down): whatever must outlive
  // the process is saved here; nothing is shown and nothing runs after.
  virtual void OnSessionEnding() {}
  // ShowAnimated's animation (or its plain show) has finished.
  virtual void OnOpeningFinished() {}
  virtual void DrawBackground(HDC dc);
  virtual void DrawCaption(HDC dc);
  // Every timer of the window; the host's own are the frame pacing's and
  // the opening animation's (ui_messages.h).
  virtual void OnTimer(UINT_PTR id);
  // A path field's text changed (UM_PATH_CHANGED); |wparam| is its check
  // flag.
  virtual void OnPathChanged(WPARAM wparam) { (void)wparam; }

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

  void SetRoundRegion(bool round);
  // The frame, logo, caption and elements into |dc|.
  void PaintAll(HDC dc);
  LRESULT HitTest(int screen_x, int screen_y);

  int modal_result_ = 0;

 private:
  bool CreateFromRoot(HWND parent);

  // HandleMessage's handlers, one per concern: true when the message was
  // taken, false when it is not theirs or goes on to the system as well.
  bool OnCreateMessage(UINT message);
  bool OnPictureMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  bool OnTimerMessage(UINT message, WPARAM wparam);
  // Hit testing, the caption's double-click and the zoom styles.
  bool OnFrameMessage(UINT message, LPARAM lparam, LRESULT* result);
  // Size, position, limits and display scale.
  bool OnSizeMessage(UINT message, WPARAM wparam, LPARAM lparam);
  bool OnMouseMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // The tooltip and cursor of the hovered element.
  bool OnHoverMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Keys and the focused element.
  bool OnKeyMessage(UINT message, WPARAM wparam);
  // An element's posted event, called back on it; a path field's change;
  // commands.
  bool OnElementMessage(UINT message, WPARAM wparam);
  // Closing hides; destruction ends a modal run.
  bool OnCloseMessage(UINT message);
  bool OnSessionMessage(UINT message, WPARAM wparam, LRESULT* result);

  void SetStyle(DWORD add, DWORD remove);
  void OnSize(WPARAM type, int width, int height);
  void FillMinMaxInfo(MINMAXINFO* info);
  void OnMouseMove(WPARAM wparam, LPARAM lparam);
  void ShowTip(bool show, wchar_t* text);

  void SetUpLayered();
  void SetUpElements();
  void CreateTooltip();
  void SetIcons();
  void AnimationStep(UINT_PTR timer);
  void StopAnimation();

  std::wstring skin_name_;
  std::unique_ptr<CXmlHelper> skin_;
  TiXmlElement* root_node_ = nullptr;
  ElementList elements_;
  HWND tooltip_ = nullptr;
  BLENDFUNCTION blend_ = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  bool layered_display_ = false;  // 32-bit display: compose with UpdateLayeredWindow

  int min_width_ = 307, min_height_ = 451, title_height_ = 20;
  std::wstring icon_text_;
  HBITMAP frame_ = nullptr, frame_back_ = nullptr, resize_ = nullptr, title_image_ = nullptr,
          logo_ = nullptr;
  Quad frame_corner_, frame_back_corner_, frame_back_pos_;
  int center_ = 0, topmost_ = 0, round_corner_ = 0;
  bool zoomed_ = false;
  bool double_click_maximize_ = false;
  bool resizable_ = false;
  // The nested loop of a running DoModal, or null.
  base::MessageLoop::LayerLoop* modal_loop_ = nullptr;

  // Composition requests are coalesced: pending ones collapse into one, and
  // frames come at most every kMinFrameMs; a request inside that interval
  // waits for kRedrawTimerId. Progress can ask for hundreds of frames a
  // second, and each costs a whole-window composition.
  void OnRedrawRequest(int percent, bool damaged_only);
  // Composes what is damaged and hands that area to the system.
  void PresentFrame(int percent);
  void AddDamage(const RECT& area);
  DWORD last_frame_ms_ = 0;
  bool frame_held_ = false;
  int held_percent_ = 100;

  // The kept picture, its DC (declared after it, so it goes first) and
  // pixels; made again when the window's size changes.
  ScopedBitmap picture_;
  std::unique_ptr<BitmapDC> picture_dc_;
  void* picture_bits_ = nullptr;
  SIZE picture_size_ = {};
  int picture_percent_ = -1;  // the constant alpha it was handed with
  // Damage since the last frame: an area, or the whole window.
  RECT damage_ = {};
  bool damaged_whole_ = true;
  // UpdateLayeredWindowIndirect refused a dirty rectangle once: every
  // frame hands the whole picture since.
  bool dirty_refused_ = false;

  // Opening animation (ShowAnimated).
  bool animating_ = false;
  RECT target_rect_ = {};
  int step_ = 0;
  // The composed window the animation scales, and the DC it is blitted
  // from (declared after the bitmap it holds, so it goes first); both live
  // from ShowAnimated to StopAnimation.
  ScopedBitmap animation_bitmap_;
  std::unique_ptr<BitmapDC> animation_dc_;
};

#endif  // UI_TRANS_WINDOW_H_
