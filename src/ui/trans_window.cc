/*
 * Hosts a window built from an XML skin. CreateFromSkin or CreateFromText parses the skin;
 * CreateFromRoot reads the root's attributes, lets subclasses adjust the rect and style, and
 * creates the window, whose WM_CREATE sets up the layered blend, the scale, the elements and the
 * tooltip. HandleMessage passes each message along a fixed chain of handlers, and the elements may
 * take any message that the creation, picture and timer handlers leave. Elements are laid out
 * again on each resize and rescaled from their loaded state when the dpi changes. DoModal runs a
 * nested loop that EndModal or WM_DESTROY quits.
 */
#include "ui/trans_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "base/layer_loop.h"
#include "base/thread_table.h"
#include "ui/element_factory.h"
#include "ui/gdi_resource.h"
#include "ui/toolkit_host.h"
#include "ui/ui_messages.h"
#include "ui/window_placement.h"

namespace {

constexpr wchar_t kSkinWindowClass[] = L"VelmoraSkinWindow";
// The style of a window whose skin gives none (0x56000000).
constexpr DWORD kTraitsStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Added while the window is maximised; only WS_SYSMENU is taken away again.
constexpr DWORD kZoomStyles = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Tips wrap at this width after conversion with scale_.Point.
constexpr int kTooltipWidth = 260;  // at 100 %

// True only when the current display mode can be read and reports 32 bits per pixel; the first
// layered redraw is requested only then.
bool DisplayIs32Bit() {
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  return EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmBitsPerPel == 32;
}

// Searches depth-first through every nested element list and compares pointers only, so a pointer
// to an element that is already gone is never dereferenced here.
bool TreeContains(const ElementList& list, const CBaseElementCtl* element) {
  for (const auto& item : list.elements()) {
    if (item.get() == element) return true;
    CBaseElementCtl* owner = item.get();
    if (ElementList* children = owner->Children())
      if (TreeContains(*children, element)) return true;
  }
  return false;
}

}  // namespace

// There is no host window yet; host_ is set in SetUpElements once the window exists.
CTransWindow::CTransWindow() : CBaseElementCtl(nullptr, true) {}

CTransWindow::~CTransWindow() {
  StopAnimation();
  DestroyWindowNow();
}

bool CTransWindow::CreateFromSkin(HWND parent, const wchar_t* skin_name) {
  skin_name_ = skin_name ? skin_name : L"";
  skin_ = std::make_unique<CXmlHelper>();
  if (!skin_->LoadFromResource(ResourceModule(), skin_name_.c_str(), L"xml")) return false;
  return CreateFromRoot(parent);
}

bool CTransWindow::CreateFromText(HWND parent, const std::wstring& xml) {
  skin_ = std::make_unique<CXmlHelper>();
  if (!skin_->ParseText(xml)) return false;
  return CreateFromRoot(parent);
}

bool CTransWindow::CreateFromRoot(HWND parent) {
  root_node_ = skin_->Root();
  // Only a skin whose root is a window element is created; any other root returns false before a
  // window exists.
  if (!root_node_ || CXmlHelper::Tag(root_node_) != L"window") return false;
  // Attributes are read first because the style bits they set (topmost) must be in style_ex_
  // before it is read below.
  LoadAttributes(root_node_);
  int x = x_, y = y_, width = width_, height = height_;
  AdjustCreateRect(&x, &y, &width, &height);
  DWORD style = static_cast<DWORD>(style_);
  DWORD style_ex = static_cast<DWORD>(style_ex_);
  AdjustCreateStyle(&style, &style_ex);
  // A skin that gives no style, with a subclass that adds none, gets a visible child window that
  // clips its siblings and children.
  if (style == 0) style = kTraitsStyle;
  RECT rect = {x, y, x + width, y + height};
  if (!CreateWindowOfClass(kSkinWindowClass, parent, rect, title_.c_str(), style, style_ex))
    return false;
  SetForegroundWindow(hwnd());
  OnShown();
  return true;
}

void CTransWindow::LoadAttributes(TiXmlElement* node) {
  LoadCommonAttributes(node);
  min_width_ = CXmlHelper::IntAttribute(node, "minWidth");
  min_height_ = CXmlHelper::IntAttribute(node, "minHeight");
  title_height_ = CXmlHelper::IntAttribute(node, "titleHeight");
  icon_text_ = CXmlHelper::Attribute(node, "icon");
  frame_ = ImageAttribute(node, "frame");
  frame_corner_ = ParseSkinQuad(CXmlHelper::Attribute(node, "frameCorner"));
  frame_back_ = ImageAttribute(node, "frameBack");
  frame_back_corner_ = ParseSkinQuad(CXmlHelper::Attribute(node, "frameBackCorner"));
  frame_back_pos_ = ParseSkinQuad(CXmlHelper::Attribute(node, "frameBackPos"));
  center_ = CXmlHelper::IntAttribute(node, "center");
  // The main window's skins set topmost, the dialog's roundcorner (to 0);
  // neither sets the other.
  topmost_ = CXmlHelper::IntAttribute(node, "topmost");
  if (topmost_) style_ex_ |= WS_EX_TOPMOST;
  round_corner_ = CXmlHelper::IntAttribute(node, "roundcorner");
  resize_ = ImageAttribute(node, "resize");
  title_image_ = ImageAttribute(node, "title");
  logo_ = ImageAttribute(node, "logo");
}

// Hook for subclasses; here the skin's rectangle is kept as it is.
void CTransWindow::AdjustCreateRect(int*, int*, int*, int*) {}

void CTransWindow::SetUpLayered() {
  // Source-over with full constant alpha, so only the bitmap's own per-pixel alpha decides
  // transparency.
  blend_ = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  layered_display_ = DisplayIs32Bit();
  // The request is posted, so the redraw runs only after creation has returned.
  if (layered_display_) PostMessageW(hwnd(), UM_LAYERED_REDRAW, 0, 100);
}

void CTransWindow::SetUpElements() {
  host_ = hwnd();
  // Created at the skin's size; the monitor it landed on may want more.
  DisplayScale scale(WindowDpi(hwnd()));
  // No elements exist yet, so this only moves the window and recomputes width_ and height_ from
  // the design size at the monitor's scale.
  if (scale.dpi() != scale_.dpi()) ChangeScale(scale, nullptr);
  if (center_ == 1) CentreWindow(hwnd());
  elements_.SetHostWindow(hwnd());
  // The elements are created at the scale just settled and after centring, so they need no
  // rescale.
  CreateElements(root_node_, kCreatorWindow, hwnd(), true, scale_, nullptr, &elements_);
  CreateTooltip();
  OnCreated();
  SetWindowTextW(hwnd(), title_.c_str());
  SetIcons();
}

// Adds one tool (id 1) that covers the client rectangle as it is at creation, with empty text; the
// tool stays inactive until ShowTip turns it on.
void CTransWindow::CreateTooltip() {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                             ResourceModule(), nullptr);
  if (!tooltip_) return;
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.hwnd = hwnd();
  tool.uId = 1;
  GetClientRect(hwnd(), &tool.rect);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale_.Point(kTooltipWidth));
  SendMessageW(tooltip_, TTM_ACTIVATE, FALSE, 0);
}

void CTransWindow::SetIcons() {
  // Static, so the icon is loaded once, on the first call in the process, and every window shares
  // it; a failed load stays null, and every later call returns at the check below.
  static HICON big = static_cast<HICON>(
      LoadImageW(ResourceModule(), MAKEINTRESOURCEW(128), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  if (!big) return;
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(big));
}

void CTransWindow::SetRoundRegion(bool round) {
  if (!hwnd()) return;
  if (!round) {
    SetWindowRgn(hwnd(), nullptr, TRUE);
    return;
  }
  // Only the top corners are rounded: a round rectangle is ORed with a square one that starts one
  // corner height down. At Point(5) = 5 and a size of 400x300, the square covers 0,5 to 400,300,
  // so the bottom corners stay square.
  int corner = scale_.Point(5);
  ScopedRegion region(CreateRoundRectRgn(0, 0, width_ + 1, height_, corner, corner));
  ScopedRegion square(CreateRectRgn(0, corner, width_, height_));
  CombineRgn(region.get(), region.get(), square.get(), RGN_OR);
  // Once set, the region belongs to the system.
  if (SetWindowRgn(hwnd(), region.get(), TRUE)) region.release();
}


int CTransWindow::DoModal() {
  // Without a window no loop runs, and the result is 0.
  if (!IsWindow()) return 0;
  HWND owner = GetWindow(hwnd(), GW_OWNER);
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  // An owner already disabled belongs to a modal run further out, which
  // enables it again when it ends.
  bool enable_owner_after = owner && ::IsWindowEnabled(owner);
  if (owner) EnableWindow(owner, FALSE);
  base::MessageLoop* ui_loop = base::ThreadLoop(base::kThreadUi);
  // Without a UI loop or pump no loop runs, and modal_result_ is returned at once.
  if (ui_loop && ui_loop->ui_pump()) {
    base::MessageLoop::LayerLoop layer(ui_loop->ui_pump());
    // modal_loop_ points at the stack loop only while Run lasts, so EndModal never quits a loop
    // that has gone.
    modal_loop_ = &layer;
    layer.Run();
    modal_loop_ = nullptr;
  }
  // The owner is enabled again only if this run disabled it and it still exists; focus then goes
  // back to it.
  if (enable_owner_after && ::IsWindow(owner)) {
    EnableWindow(owner, TRUE);
    SetFocus(owner);
  }
  return modal_result_;
}

void CTransWindow::EndModal(int result) {
  modal_result_ = result;
  // This dialog's own loop: a dialog opened on top of it keeps running.
  if (modal_loop_) modal_loop_->Quit();
}

void CTransWindow::ChangeScale(const DisplayScale& scale, const RECT* rect) {
  if (!hwnd()) return;
  // The opening animation's picture was composed at the old scale.
  if (animating_) {
    KillTimer(hwnd(), kOpeningTimerId);
    KillTimer(hwnd(), kOpeningMoveTimerId);
    StopAnimation();
    // The window jumps to where the animation was heading before the new scale is applied.
    SetWindowPos(hwnd(), nullptr, target_rect_.left, target_rect_.top,
                 target_rect_.right - target_rect_.left, target_rect_.bottom - target_rect_.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    OnOpeningFinished();
  }
  RECT now;
  GetWindowRect(hwnd(), &now);
  // Without a suggested rectangle the corner stays and the size follows the
  // scale from what it is now, which may differ from the skin's (a taller
  // panel).
  double ratio = static_cast<double>(scale.dpi()) / scale_.dpi();
  // From 96 to 144 dpi the ratio is 1.5, so a 400x300 window becomes 600x450; adding 0.5 before
  // truncation rounds to the nearest pixel.
  RECT target = {now.left, now.top,
                 now.left + static_cast<int>((now.right - now.left) * ratio + 0.5),
                 now.top + static_cast<int>((now.bottom - now.top) * ratio + 0.5)};
  // WM_DPICHANGED passes the system's suggested rectangle, and it takes the place of the computed
  // one.
  if (rect) target = *rect;
  // Every element as it stood after loading, at the new scale; then laid
  // out for the window's new size.
  scale_ = scale;
  for (const auto& element : elements_.elements()) element->ApplyScale(scale);
  // width_ and height_ are set to the design size at the new scale before the move, so the WM_SIZE
  // relayout starts from the size the rescaled elements were loaded for.
  width_ = scale.Point(design_width_);
  height_ = scale.Point(design_height_);
  SetWindowPos(hwnd(), nullptr, target.left, target.top, target.right - target.left,
               target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // WM_SIZE laid the elements out if the size changed; this places those
  // aligned to the right or bottom, which loading left at their skin
  // numbers, whether it did or not.
  RECT client;
  GetClientRect(hwnd(), &client);
  elements_.Relayout(width_, height_, client.right, client.bottom);
  width_ = client.right;
  height_ = client.bottom;
  // The region is rebuilt because its corner size is given in points.
  SetRoundRegion(round_corner_ != 0);
  if (tooltip_ && ::IsWindow(tooltip_))
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale_.Point(kTooltipWidth));
  // The redraw is posted, so it runs after the move and relayout.
  PostMessageW(hwnd(), UM_LAYERED_REDRAW, 0, 100);
}

// px and py are screen coordinates. A point over an element is client area; otherwise the elements
// are told of the pointer with WM_NCHITTEST before the frame is tested.
LRESULT CTransWindow::HitTest(int px, int py) {
  POINT client = {px, py};
  ScreenToClient(hwnd(), &client);
  if (elements_.HitTest(client.x, client.y)) return HTCLIENT;
  elements_.MouseMove(WM_NCHITTEST, client.x, client.y);
  RECT w;
  GetWindowRect(hwnd(), &w);
  int edge = scale_.Point(4);
  // The caption band starts one edge below the top, so the top resize strip stays separate: with
  // edge 4 and titleHeight 30 at 100 %, py from top+5 to top+30 drags the window.
  bool in_caption = w.top + edge < py && py <= w.top + scale_.Point(title_height_);
  // A maximised window has no resize edges, only the caption and the client.
  if (IsZoomed(hwnd())) return in_caption ? HTCAPTION : HTCLIENT;
  if (in_caption) return HTCAPTION;
  if (!resizable_) return HTCLIENT;
  // Corners are found inside the side strips: a point within edge of both the left side and the
  // top gives HTTOPLEFT.
  if (w.left <= px && px <= w.left + edge)
    return py < w.top + edge ? HTTOPLEFT : py > w.bottom - edge ? HTBOTTOMLEFT : HTLEFT;
  if (w.right - edge <= px && px <= w.right)
    return py < w.top + edge ? HTTOPRIGHT : py > w.bottom - edge ? HTBOTTOMRIGHT : HTRIGHT;
  if (w.top <= py && py <= w.top + edge) return HTTOP;
  if (w.bottom - edge <= py && py <= w.bottom) return HTBOTTOM;
  return HTCLIENT;
}

// Each handler below takes the messages of one concern. It returns true
// when it took the message, false when the message is not one of its own
// or the system's default handling should run as well.
LRESULT CTransWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  // Creation, the picture and the timers are the host's alone.
  LRESULT result = 0;
  *handled = OnCreateMessage(message) || OnPictureMessage(message, wparam, lparam, &result) ||
             OnTimerMessage(message, wparam);
  if (*handled) return result;
  // Every other message goes to the elements first; one may take it.
  elements_.HostMessage(message, wparam, lparam, handled);
  // When an element took the message, 0 is returned and no handler below runs.
  if (*handled) return 0;
  *handled = OnFrameMessage(message, lparam, &result) ||
             OnSizeMessage(message, wparam, lparam) || OnMouseMessage(message, wparam, lparam) ||
             OnHoverMessage(message, wparam, lparam) || OnKeyMessage(message, wparam) ||
             OnElementMessage(message, wparam) || OnCloseMessage(message) ||
             OnSessionMessage(message, wparam, &result);
  // The chain stops at the first handler that returns true; result stays 0 unless that handler set
  // it.
  return result;
}

bool CTransWindow::OnCreateMessage(UINT message) {
  if (message != WM_CREATE) return false;
  // Layered set-up runs before any element exists; the redraw it posts runs only after WM_CREATE
  // has returned.
  SetUpLayered();
  SetUpElements();
  return true;
}

bool CTransWindow::OnPictureMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                    LRESULT* result) {
  switch (message) {
    case WM_PAINT: {
      ScopedPaint paint(hwnd());
      PaintAll(paint.get());
      return true;
    }
    case UM_LAYERED_REDRAW:
      OnRedrawRequest(static_cast<int>(lparam), wparam == kRedrawDamaged);
      return true;
    case UM_LAYERED_DAMAGE:
      // The RECT is read during the call; the sender gets 1.
      AddDamage(*reinterpret_cast<const RECT*>(lparam));
      *result = 1;
      return true;
    default:
      return false;
  }
}

bool CTransWindow::OnTimerMessage(UINT message, WPARAM wparam) {
  if (message != WM_TIMER) return false;
  // Every window: a frame held back by the pacing waits for this.
  OnTimer(wparam);
  return true;
}

bool CTransWindow::OnFrameMessage(UINT message, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_NCHITTEST:
      *result = HitTest(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return true;
    case WM_NCLBUTTONDBLCLK:
      // The message is handled whether or not the option is on, so the system's own double-click
      // handling never runs; zoomed_ picks restore or maximise.
      if (double_click_maximize_)
        PostMessageW(hwnd(), WM_SYSCOMMAND, zoomed_ ? SC_RESTORE : SC_MAXIMIZE, 0);
      return true;
    case WM_NCMOUSEMOVE: {
      // The system menu only while maximised.
      bool zoomed = IsZoomed(hwnd()) != FALSE;
      // Returns false so the default handling also runs, after the style is set.
      SetStyle(zoomed ? kZoomStyles : 0, zoomed ? 0 : WS_SYSMENU);
      return false;
    }
    case WM_GETICON:
      // A request for the icon adds the zoom styles whether or not the window is maximised; the
      // default handling still runs.
      SetStyle(kZoomStyles, 0);
      return false;
    default:
      return false;
  }
}

void CTransWindow::SetStyle(DWORD add, DWORD remove) {
  LONG style = GetWindowLongW(hwnd(), GWL_STYLE);
  // A style holding WS_SYSMENU, with add 0 and remove WS_SYSMENU, loses just that bit; a style
  // that would not change is not written.
  LONG wanted = (style | static_cast<LONG>(add)) & ~static_cast<LONG>(remove);
  if (wanted != style) SetWindowLongW(hwnd(), GWL_STYLE, wanted);
}

bool CTransWindow::OnSizeMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      OnSize(wparam, LOWORD(lparam), HIWORD(lparam));
      return true;
    case WM_GETMINMAXINFO:
      FillMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lparam));
      return true;
    case WM_MOVE:
      elements_.HostMoved();
      return true;
    case WM_DPICHANGED:
      // LOWORD(wparam) is the new dpi, and lparam points at the suggested window rectangle.
      ChangeScale(DisplayScale(LOWORD(wparam)), reinterpret_cast<const RECT*>(lparam));
      return true;
    default:
      return false;
  }
}

void CTransWindow::OnSize(WPARAM type, int width, int height) {
  // A minimise or a maximise sets zoomed_; this method never clears it.
  if (type == SIZE_MINIMIZED || type == SIZE_MAXIMIZED) zoomed_ = true;
  // A minimised size is not laid out, and during the opening animation a picture stands in for the
  // elements; ChangeScale lays the elements out again after stopping the animation.
  if (type == SIZE_MINIMIZED || animating_) return;
  damaged_whole_ = true;  // the elements move
  // Each element moves from the previous size to the new one; width_ and height_ then hold the new
  // size for the next call.
  elements_.Relayout(width_, height_, width, height);
  width_ = width;
  height_ = height;
  SetRoundRegion(round_corner_ != 0);
}

void CTransWindow::FillMinMaxInfo(MINMAXINFO* info) {
  // The minimum is the skin's minWidth and minHeight at the current scale; maximising fills the
  // work area of the primary monitor.
  info->ptMinTrackSize = POINT{scale_.Point(min_width_), scale_.Point(min_height_)};
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  info->ptMaxSize = POINT{area.right - area.left, area.bottom - area.top};
  info->ptMaxTrackSize = info->ptMaxSize;
  info->ptMaxPosition = POINT{area.left, area.top};
}

bool CTransWindow::OnMouseMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // These are client coordinates for every case except WM_MOUSEHWHEEL, whose lparam is in screen
  // coordinates and is converted below.
  int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_MOUSEMOVE:
      OnMouseMove(wparam, lparam);
      return true;
    case WM_MOUSELEAVE:
      elements_.MouseMove(message, x, y);
      return true;
    // The opening animation shows a picture of the elements, not them.
    case WM_LBUTTONDOWN:
      if (!animating_) elements_.LButtonDown(message, x, y);
      return true;
    case WM_LBUTTONUP:
      if (!animating_) elements_.LButtonUp(message, x, y);
      return true;
    case WM_RBUTTONUP:
      if (!animating_) elements_.RButtonUp(message, x, y);
      return true;
    case WM_RBUTTONDOWN:
      // The press is swallowed; only the release is passed to the elements.
      return true;
    case WM_MOUSEHWHEEL: {  // the vertical wheel (WM_MOUSEWHEEL) is not routed
      POINT point = {x, y};
      ScreenToClient(hwnd(), &point);
      // LOWORD holds the key flags, and the signed HIWORD holds the wheel delta.
      elements_.Wheel(LOWORD(wparam), static_cast<short>(HIWORD(wparam)), point.x, point.y);
      return true;
    }
    default:
      return false;
  }
}

void CTransWindow::OnMouseMove(WPARAM wparam, LPARAM lparam) {
  if (tooltip_ && ::IsWindow(tooltip_)) {
    // The relayed message carries the time and screen position of the move being handled.
    MSG relay = {hwnd(), WM_MOUSEMOVE, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
    DWORD pos = GetMessagePos();
    relay.pt = POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  elements_.MouseMove(WM_MOUSEMOVE, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  // Tracking is set again on each move, because a WM_MOUSELEAVE ends it.
  TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd(), 0};
  TrackMouseEvent(&track);
}

bool CTransWindow::OnHoverMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case UM_TOOLTIP:
      // wparam 1 shows the tip with lparam's text; any other value hides it.
      ShowTip(wparam == 1, reinterpret_cast<wchar_t*>(lparam));
      return true;
    case UM_SETCURSOR: {
      HCURSOR wanted = reinterpret_cast<HCURSOR>(wparam);
      HCURSOR hand = LoadCursorW(nullptr, IDC_HAND), beam = LoadCursorW(nullptr, IDC_IBEAM);
      // Only the hand and the I-beam pass through; any other handle becomes the arrow. The cursor
      // is set on the class, so every window of the class shares it.
      HCURSOR cursor = wanted == hand ? hand : wanted == beam ? beam : LoadCursorW(nullptr, IDC_ARROW);
      SetClassLongPtrW(hwnd(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
      return true;
    }
    default:
      return false;
  }
}

void CTransWindow::ShowTip(bool show, wchar_t* text) {
  if (!tooltip_ || !::IsWindow(tooltip_)) return;
  // The text is updated only when showing; hiding just deactivates the tooltip.
  if (show) {
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.hwnd = hwnd();
    tool.uId = 1;
    tool.lpszText = text;
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SendMessageW(tooltip_, TTM_ACTIVATE, show ? TRUE : FALSE, 0);
}

bool CTransWindow::OnKeyMessage(UINT message, WPARAM wparam) {
  switch (message) {
    // The system keys (Alt+F4 among them) go on to the system.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      elements_.KeyDown(static_cast<UINT>(wparam));
      // Elements also see system keys, but only plain keys are reported as handled.
      return message == WM_KEYDOWN;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      elements_.KeyUp(static_cast<UINT>(wparam));
      return message == WM_KEYUP;
    case UM_FOCUS_ELEMENT:
      elements_.Focus(reinterpret_cast<CBaseElementCtl*>(wparam));
      return true;
    default:
      return false;
  }
}

bool CTransWindow::OnElementMessage(UINT message, WPARAM wparam) {
  switch (message) {
    case UM_ELEMENT_CLICK:
    case UM_ELEMENT_RCLICK:
    case UM_ELEMENT_NOTIFY:
    case UM_ELEMENT_CHECKED: {
      // The element may have gone since the message was posted.
      auto* element = reinterpret_cast<CBaseElementCtl*>(wparam);
      // A stale pointer is dropped, and the message still counts as handled.
      if (!TreeContains(elements_, element)) return true;
      if (message == UM_ELEMENT_CLICK) element->FireClick();
      else if (message == UM_ELEMENT_RCLICK) element->FireRightClick();
      else if (message == UM_ELEMENT_NOTIFY) element->FireNotify();
      else element->FirePress();
      return true;
    }
    case UM_ELEMENT_TAB:  // no window moves the focus by it
    case WM_COMMAND:
      return true;
    case UM_PATH_CHANGED:
      OnPathChanged(wparam);
      return true;
    default:
      return false;
  }
}

bool CTransWindow::OnSessionMessage(UINT message, WPARAM wparam, LRESULT* result) {
  switch (message) {
    case WM_QUERYENDSESSION:
      // A log-off or shut-down is never held up by a question.
      *result = TRUE;
      return true;
    case WM_ENDSESSION:
      // The process ends once this returns, without WM_DESTROY.
      if (wparam) OnSessionEnding();
      return true;
    default:
      return false;
  }
}

bool CTransWindow::OnCloseMessage(UINT message) {
  switch (message) {
    case WM_CLOSE:
      // Closing hides the window and calls OnClosed; nothing here destroys it.
      ShowWindow(hwnd(), SW_HIDE);
      OnClosed();
      return true;
    case WM_DESTROY:
      if (tooltip_ && ::IsWindow(tooltip_)) DestroyWindow(tooltip_);
      tooltip_ = nullptr;
      StopAnimation();
      // A modal run never outlives its window.
      if (modal_loop_) EndModal(modal_result_);
      // Returns false so the default destroy handling also runs.
      return false;
    default:
      return false;
  }
}
