/*
 * Builds the installer window from a skin, binds its elements to handlers that pass the user's
 * actions to the owned InstallFlow, and carries out the view calls the flow makes back: switching
 * panels, progress, dialogs, the shake and closing. The platform is created first, the flow is
 * built with this window and the platform, and the platform is then attached to the flow. OnClosed
 * detaches it again. Two timers share OnTimer: the size-line timer runs while bytes are arriving,
 * and the shake timer moves the window. The banner slide show is a task that re-posts itself from
 * OnOpeningFinished until the flow ends or the window is gone. The taskbar COM object is made when
 * the shell announces the button and is released on destroy or close.
 */
#include "app/main_window.h"

#include <shellapi.h>
#include <shlobj.h>

#include "app/app_config.h"
#include "app/answer_signature.h"
#include "app/app_global.h"
#include "app/banner.h"
#include "app/bench_report.h"
#include "app/controller_posts.h"
#include "app/install_location.h"
#include "app/installer_texts.h"
#include "app/size_line.h"
#include "app/ui_up_date.h"
#include "base/obj_wrapper.h"
#include "base/task.h"
#include "base/thread_table.h"
#include "sys/file_version.h"
#include "sys/scoped_com.h"
#include "sys/shell_util.h"
#include "sys/string_util.h"
#include "ui/button_ctl.h"
#include "ui/check_box_ctl.h"
#include "ui/gdi_resource.h"
#include "ui/layered_edit_ctl.h"
#include "ui/progress_ctl.h"
#include "ui/toolkit_host.h"

namespace {

// OnTimer tells these two ids apart; any other id is handed to CTransWindow.
constexpr UINT_PTR kShakeTimerId = 16;
constexpr UINT_PTR kSizeLineTimerId = 17;
// The size line changes at most twice a second: readable, and nearly free.
constexpr UINT kSizeLineIntervalMs = 500;
// Shake moves the window on 11 ticks and restores it on a 12th, so one shake lasts about 12 × 45 =
// 540 ms.
constexpr UINT kShakeIntervalMs = 45;
constexpr int kShakeSteps = 11;
// Sizes are in skin units and are scaled by ResizeTo; the custom panel needs 70 more units of
// height than the other panels.
constexpr int kWindowWidth = 492;
constexpr int kWindowHeight = 402;
constexpr int kCustomHeight = 472;
constexpr base::Ticks kFirstSlide = 1000000;   // 1 s
constexpr base::Ticks kFadeStep = 100000;      // 100 ms
constexpr base::Ticks kSlideHold = 4000000;    // 4 s
// A new picture starts at the first entry and climbs one entry per 100 ms step, so it reaches 255
// after six steps, about 600 ms.
constexpr int kFadeAlphas[] = {20, 50, 100, 150, 180, 220, 255};
// Each path is appended to config::kAgreementSite to form the page opened by its link handler.
constexpr char kAgreementPath[] = "/Quill/Other/Protocol";
constexpr char kPrivacyPath[] = "/Quill/Other/Privacy";

// Collects the flow's settings from the process globals, the build config and the version that
// GetModuleFileVersion(nullptr) reports.
FlowSettings SettingsOfThisProcess() {
  const CGlobal& global = Global();
  FlowSettings settings;
  settings.service_endpoint = config::kServiceEndpoint;
  settings.version = WideToAnsi(GetModuleFileVersion(nullptr));
  settings.mac_address = global.mac_address;
  settings.os_name = global.os_name;
  settings.install_root = global.install_root;
  settings.chinese = global.is_chinese;
  settings.repair = global.repair;
  settings.release_public_key = ReleaseKeyFromConfig(config::kReleasePublicKey);
  return settings;
}

}  // namespace

// platform_ is declared before flow_, so it is constructed first and the flow can take its raw
// pointer. This window is the flow's view. Attach then links the platform back to the flow.
CUIMainWindowEx::CUIMainWindowEx()
    : platform_(new SystemInstallPlatform()),
      flow_(std::make_unique<InstallFlow>(this, platform_.get(), SettingsOfThisProcess())) {
  platform_->Attach(flow_.get());
}

// Members are destroyed in reverse order, flow_ before platform_, so the platform is detached here
// before the flow goes away.
CUIMainWindowEx::~CUIMainWindowEx() { platform_->Detach(); }

// Returns false without showing anything when the skin cannot create the window; otherwise the
// window is shown with its animation and the first frame is recorded.
bool CUIMainWindowEx::CreateAndShow(const wchar_t* skin_name) {
  if (!CreateFromSkin(nullptr, skin_name)) return false;
  // A label for the taskbar button; the skin draws no caption.
  SetWindowTextW(hwnd(), AnsiToWide(config::kDisplayName).c_str());
  ShowAnimated(SW_SHOWNORMAL);
  BenchReport("first_frame");
  return true;
}

void CUIMainWindowEx::Show(const wchar_t* id, bool visible) {
  if (CBaseElementCtl* element = Find(id)) element->SetVisible(visible);
}

void CUIMainWindowEx::EnableButton(const wchar_t* id, bool enable) {
  // The id must name a button element, because the element is cast without a type check.
  if (CBaseElementCtl* element = Find(id)) static_cast<CButtonCtl*>(element)->Enable(enable);
}

bool CUIMainWindowEx::IsChecked(const wchar_t* id) {
  CBaseElementCtl* element = Find(id);
  return element && static_cast<CCheckBoxCtl*>(element)->IsChecked();
}

// The slot captures this window and the member pointer, so a click runs the handler on this
// instance.
void CUIMainWindowEx::BindClick(const wchar_t* id, void (CUIMainWindowEx::*handler)()) {
  CBaseElementCtl* element = Find(id);
  if (!element) return;
  EventSlot slot;
  slot.callback = [this, handler] {
    (this->*handler)();
    return 0;
  };
  element->SetOnClick(slot);
}

void CUIMainWindowEx::ResizeTo(int width, int height) {
  SetWindowPos(hwnd(), nullptr, 0, 0, scale_.Point(width), scale_.Point(height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CUIMainWindowEx::AdjustCreateStyle(DWORD* style, DWORD*) {
  // Only the dialog manager reads this bit: on the skinned window's class it
  // changes neither the frame nor the behaviour.
  *style |= DS_MODALFRAME;
}

// Wires each element by id and sets its starting state: agreement checked, shortcut and taskbar
// boxes checked, autorun unchecked, and the path edit holding the global install root. Every panel
// except the start panel is hidden, along with the shutdown notice.
void CUIMainWindowEx::OnCreated() {
  BindClick(L"id_close", &CUIMainWindowEx::OnCloseRequest);
  BindClick(L"id_install", &CUIMainWindowEx::OnQuickInstall);
  // The agreement box reacts on press rather than on click, and it starts checked.
  if (CBaseElementCtl* agree = Find(L"id_checkbox")) {
    static_cast<CCheckBoxCtl*>(agree)->SetChecked(true);
    EventSlot slot;
    slot.callback = [this] {
      OnAgreementToggled();
      return 0;
    };
    agree->SetOnPress(slot);
  }
  BindClick(L"id_openurl", &CUIMainWindowEx::OnOpenAgreement);
  BindClick(L"id_openurl2", &CUIMainWindowEx::OnOpenPrivacy);
  BindClick(L"id_userinstall", &CUIMainWindowEx::OnShowCustom);
  BindClick(L"id_btn_min", &CUIMainWindowEx::OnMinimize);
  Show(L"id_panel_userdef", false);
  BindClick(L"id_btn_backmain", &CUIMainWindowEx::OnBackToStart);
  BindClick(L"id_btn_installdir", &CUIMainWindowEx::OnBrowse);
  if (auto* box = static_cast<CCheckBoxCtl*>(Find(L"id_checkbox_shortcut"))) box->SetChecked(true);
  if (auto* box = static_cast<CCheckBoxCtl*>(Find(L"id_checkbox_easymenu"))) box->SetChecked(true);
  if (auto* box = static_cast<CCheckBoxCtl*>(Find(L"id_checkbox_autorun"))) box->SetChecked(false);
  if (CBaseElementCtl* edit = Find(L"id_edit_installpath")) edit->SetTitle(Global().install_root);
  BindClick(L"id_btn_installnow", &CUIMainWindowEx::OnCustomInstall);
  Show(L"id_panel_download", false);
  Show(L"id_panel_complete", false);
  BindClick(L"id_btn_usenow", &CUIMainWindowEx::OnUseNow);
  BindClick(L"id_btn_complete", &CUIMainWindowEx::OnFinish);
  Show(L"id_static_tryshutdown", false);
}

// Runs once the opening animation is over. The flow starts only now, and the first slide change is
// posted one second later with a retained reference to the window.
void CUIMainWindowEx::OnOpeningFinished() {
  BenchReport("opening_done");
  flow_->Start();
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::SlideStep), kFirstSlide);
}

// The flow is told of the close and the platform is detached before the timers stop and the
// taskbar COM objects are released on this thread. The window is destroyed last, and the message
// loop is told to quit.
void CUIMainWindowEx::OnClosed() {
  flow_->OnWindowClosed();
  platform_->Detach();
  KillTimer(hwnd(), kShakeTimerId);
  StopSizeLine();
  ReleaseTaskbar();
  DestroyWindowNow();
  PostQuitMessage(0);
}

// --- panels and handlers -----------------------------------------------------

void CUIMainWindowEx::OnAgreementToggled() {
  // Ignored while the opening animation runs; after that, both install buttons follow the
  // agreement box.
  if (Opening()) return;
  bool accepted = IsChecked(L"id_checkbox");
  EnableButton(L"id_install", accepted);
  EnableButton(L"id_userinstall", accepted);
}

void CUIMainWindowEx::OnOpenAgreement() {
  OpenUrl(AnsiToWide(std::string(config::kAgreementSite) + kAgreementPath));
}

void CUIMainWindowEx::OnOpenPrivacy() {
  OpenUrl(AnsiToWide(std::string(config::kAgreementSite) + kPrivacyPath));
}

// Posted as a system command, so OnSysCommand and the default handling treat it like a minimise
// from the caption.
void CUIMainWindowEx::OnMinimize() { PostMessageW(hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CUIMainWindowEx::OnQuickInstall() { flow_->OnQuickInstall(); }

// Swaps the start panel for the taller custom panel. The path error is hidden only when the
// current path is valid; otherwise it keeps whatever state it had.
void CUIMainWindowEx::OnShowCustom() {
  if (Opening()) return;
  Show(L"id_panel_main", false);
  ResizeTo(kWindowWidth, kCustomHeight);
  Show(L"id_panel_userdef", true);
  if (CBaseElementCtl* edit = Find(L"id_edit_installpath"))
    if (IsLocationValid(edit->GetTitle())) Show(L"id_static_patherror", false);
}

// The flow is told first, then the window shrinks back to the start height.
void CUIMainWindowEx::OnBackToStart() {
  flow_->OnBackToStart();
  Show(L"id_panel_userdef", false);
  ResizeTo(kWindowWidth, kWindowHeight);
  Show(L"id_panel_main", true);
}

// A cancelled dialog, or an item that is not a file-system folder, returns with nothing changed. A
// chosen folder replaces the path and counts as valid, so the error is cleared and install is
// enabled. ScopedCoMem owns the returned ID list.
void CUIMainWindowEx::OnBrowse() {
  // The new dialog style needs OLE on this thread, whoever else set it up.
  ScopedOleInit ole;
  BROWSEINFOW info = {};
  info.hwndOwner = hwnd();
  info.lpszTitle = kTextSelectFolder;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  ScopedCoMem<ITEMIDLIST> items(SHBrowseForFolderW(&info));
  if (!items) return;
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(items.get(), path)) return;
  if (CBaseElementCtl* edit = Find(L"id_edit_installpath")) edit->SetTitle(path);
  Show(L"id_static_patherror", false);
  EnableButton(L"id_btn_installnow", true);
}

// Checks the path only while the custom panel is visible. An invalid path shows the error and
// disables install-now; a valid one does the opposite.
void CUIMainWindowEx::OnPathChanged(WPARAM) {
  CBaseElementCtl* panel = Find(L"id_panel_userdef");
  CBaseElementCtl* edit = Find(L"id_edit_installpath");
  if (!panel || !panel->IsVisible() || !edit) return;
  bool valid = IsLocationValid(edit->GetTitle());
  Show(L"id_static_patherror", !valid);
  EnableButton(L"id_btn_installnow", valid);
}

void CUIMainWindowEx::OnCustomInstall() {
  CBaseElementCtl* edit = Find(L"id_edit_installpath");
  // If the edit element is absent, an empty path is passed to the flow.
  flow_->OnCustomInstall(edit ? edit->GetTitle() : std::wstring());
}

void CUIMainWindowEx::OnUseNow() { flow_->OnUseNow(); }

void CUIMainWindowEx::OnFinish() { flow_->OnFinish(); }

// --- what the flow shows -------------------------------------------------------

void CUIMainWindowEx::ShowPanel(Panel panel) {
  // The download panel hides both the start and custom panels and restores the start height,
  // because it can be reached from the taller custom panel. The complete panel clears the taskbar
  // progress and hides any shutdown notice left over from a shake.
  switch (panel) {
    case Panel::kDownload:
      Show(L"id_panel_main", false);
      Show(L"id_panel_userdef", false);
      ResizeTo(kWindowWidth, kWindowHeight);
      Show(L"id_panel_download", true);
      break;
    case Panel::kComplete:
      Show(L"id_panel_download", false);
      Show(L"id_panel_complete", true);
      SetTaskbarState(TBPF_NOPROGRESS);
      Show(L"id_static_tryshutdown", false);
      break;
  }
}

void CUIMainWindowEx::ShowPathError() {
  Show(L"id_static_patherror", true);
  EnableButton(L"id_btn_installnow", false);
}

void CUIMainWindowEx::SetProgress(double fraction) {
  if (auto* bar = static_cast<CProgressCtl*>(Find(L"id_progress_download")))
    bar->SetProgress(fraction);
  // The taskbar percentage is rounded to the nearest whole number: 0.456 gives 45.6 + 0.5 = 46.1,
  // which becomes 46.
  SetTaskbarProgress(static_cast<int>(fraction * 100 + 0.5));
}

// Every report feeds the meter. Only the first report starts the 500 ms timer and draws at once;
// later refreshes come from OnTimer until StopSizeLine.
void CUIMainWindowEx::ShowArrived(int64_t arrived, int64_t total) {
  meter_.Add(static_cast<int64_t>(GetTickCount64()), arrived, total);
  if (size_line_timer_) return;
  size_line_timer_ = true;
  SetTimer(hwnd(), kSizeLineTimerId, kSizeLineIntervalMs, nullptr);
  UpdateSizeLine();
}

void CUIMainWindowEx::UpdateSizeLine() {
  CBaseElementCtl* line = Find(L"id_static_downing_size");
  // Nothing is drawn until the meter holds a sample.
  if (!line || !meter_.started()) return;
  std::wstring text =
      SizeLineText(meter_.Read(static_cast<int64_t>(GetTickCount64())), Global().is_chinese);
  if (text == line->GetTitle()) return;  // no character would change
  line->SetTitle(text);
  line->Redraw(true);
  BenchReport("size_line", text);
}

void CUIMainWindowEx::StopSizeLine() {
  if (!size_line_timer_) return;
  size_line_timer_ = false;
  KillTimer(hwnd(), kSizeLineTimerId);
}

void CUIMainWindowEx::ShowInstalling() {
  // The timer is stopped before the size line is hidden, so no later tick can redraw it.
  StopSizeLine();
  if (CBaseElementCtl* status = Find(L"id_static_downing")) {
    status->SetTitle(InstallerText(kTextInstalling, Global().is_chinese));
    status->Redraw(true);
    BenchReport("installing", status->GetTitle());
  }
  Show(L"id_static_downing_size", false);
}

void CUIMainWindowEx::ShowFailed() {
  StopSizeLine();
  SetTaskbarState(TBPF_ERROR);
}

// Posted rather than sent, so the close is handled after the current handler returns.
void CUIMainWindowEx::Close() { PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

InstallOptions CUIMainWindowEx::ChosenOptions() {
  InstallOptions options;
  options.desktop_shortcut = IsChecked(L"id_checkbox_shortcut");
  options.taskbar_pin = IsChecked(L"id_checkbox_easymenu");
  options.autorun = IsChecked(L"id_checkbox_autorun");
  return options;
}

// Modal, so this returns only after the user dismisses the dialog. If the dialog cannot be
// created, nothing is shown.
void CUIMainWindowEx::ShowMessage(const std::wstring& text) {
  CUIUpDate dialog;
  dialog.set_mode(CUIUpDate::kModeMessage);
  if (!dialog.Create(hwnd())) return;
  dialog.SetMessage(text);
  ReportDialog(&dialog);
  dialog.DoModal();
}

void CUIMainWindowEx::ReportDialog(CUIUpDate* dialog) {
  BenchReport("dialog", std::wstring(dialog->skin()) + L" " + dialog->ShownText());
}

// A dialog that cannot be created counts as a refusal; only a DoModal result of 1 confirms.
bool CUIMainWindowEx::ConfirmQuit() {
  CUIUpDate dialog;
  if (!dialog.Create(hwnd())) return false;
  ReportDialog(&dialog);
  return dialog.DoModal() == 1;
}

// --- closing -----------------------------------------------------------------

void CUIMainWindowEx::OnSessionEnding() { flow_->OnSessionEnding(); }

void CUIMainWindowEx::OnCloseRequest() { flow_->OnCloseRequest(); }

bool CUIMainWindowEx::OnSysCommand(WPARAM wparam, LPARAM) {
  // The low four bits of wparam are used by the system, so they are masked off before the SC_
  // comparison.
  switch (wparam & 0xFFF0) {
    case SC_CLOSE:
      // The flow asks, shakes or closes; the window never closes by itself.
      flow_->OnCloseRequest();
      return true;
    case SC_MAXIMIZE:
      return true;  // the window never maximises
    case SC_RESTORE:
      // Asks for a layered redraw and returns false, so the default restore still runs.
      RequestLayeredRedraw(100);
      return false;
    default:
      return false;
  }
}

// Brings the window forward and shows the shutdown notice. The old timer is killed and the ticks
// are reset, so a repeated Shake restarts the shake with a single timer from the window's current
// position.
void CUIMainWindowEx::Shake() {
  BringWindowToFront(hwnd());
  SetFocus(hwnd());
  Show(L"id_static_tryshutdown", true);
  shake_active_ = true;
  GetWindowRect(hwnd(), &shake_origin_);
  KillTimer(hwnd(), kShakeTimerId);
  shake_phase_ = 0;
  shake_ticks_ = kShakeSteps;
  SetTimer(hwnd(), kShakeTimerId, kShakeIntervalMs, nullptr);
}

void CUIMainWindowEx::OnTimer(UINT_PTR id) {
  if (id == kSizeLineTimerId) {
    UpdateSizeLine();
    return;
  }
  if (id != kShakeTimerId) {
    CTransWindow::OnTimer(id);
    return;
  }
  // Each move sets the window 2 scaled units away from the saved origin, cycling left, up, right,
  // down. Offsets are measured from the origin and never add up.
  if (shake_ticks_ > 0) {
    --shake_ticks_;
    static const POINT kOffsets[4] = {{-2, 0}, {0, -2}, {2, 0}, {0, 2}};
    POINT offset = {scale_.Point(kOffsets[shake_phase_].x), scale_.Point(kOffsets[shake_phase_].y)};
    SetWindowPos(hwnd(), nullptr, shake_origin_.left + offset.x, shake_origin_.top + offset.y, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    shake_phase_ = (shake_phase_ + 1) % 4;
    return;
  }
  // Once the moves run out, this tick hides the notice, stops the timer and puts the window back
  // at its origin.
  Show(L"id_static_tryshutdown", false);
  shake_active_ = false;
  KillTimer(hwnd(), kShakeTimerId);
  SetWindowPos(hwnd(), nullptr, shake_origin_.left, shake_origin_.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CUIMainWindowEx::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                       bool* handled) {
  // While shaking, every hit test reports the client area, so the caption and borders cannot drag
  // or resize the window.
  if (message == WM_NCHITTEST && shake_active_) {
    *handled = true;
    return HTCLIENT;
  }
  if (message == WM_SYSCOMMAND) {
    // System commands go to the window before the host's map.
    if (OnSysCommand(wparam, lparam)) {
      *handled = true;
      return 0;
    }
    *handled = false;
    return 0;
  }
  if (message == WM_DESTROY) ReleaseTaskbar();
  // A zero id never matches, so message 0 is never taken for the taskbar message.
  if (message == TaskbarButtonCreatedMessage() && message != 0) {
    // Sent again whenever the shell restarts: COM is set up once.
    if (!taskbar_com_) taskbar_com_ = std::make_unique<ScopedComInit>();
    // The ITaskbarList4 is made only once. If HrInit fails, the object is dropped, and every later
    // taskbar call does nothing.
    if (!taskbar_ &&
        SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList4, taskbar_.receive())) &&
        FAILED(taskbar_->HrInit()))
      taskbar_.reset();
    // Resetting the cached value makes the next SetTaskbarProgress send even an unchanged
    // percentage to the new button.
    taskbar_value_ = -1;  // a new button shows no progress yet
    SetTaskbarState(TBPF_NORMAL);
    *handled = true;
    return 0;
  }
  return CTransWindow::HandleMessage(message, wparam, lparam, handled);
}

void CUIMainWindowEx::ReleaseTaskbar() {
  // On ui_thread, where COM was initialised: the last reference to this
  // object may go on file_thread.
  taskbar_.reset();
  taskbar_com_.reset();
}

// value is a percentage out of 100.
void CUIMainWindowEx::SetTaskbarProgress(int value) {
  // Each call is a round trip to the shell: only changes are sent.
  if (!taskbar_ || value == taskbar_value_) return;
  taskbar_value_ = value;
  taskbar_->SetProgressValue(hwnd(), static_cast<ULONGLONG>(value), 100);
}

void CUIMainWindowEx::SetTaskbarState(TBPFLAG state) {
  if (taskbar_) taskbar_->SetProgressState(hwnd(), state);
}

// --- banner ------------------------------------------------------------------

void CUIMainWindowEx::SlideStep() {
  // Returning without posting ends the task chain.
  if (flow_->state() == InstallFlow::State::kEnded || !IsWindow()) return;
  base::Ticks next = kFadeStep;
  if (!slide_fading_) {
    // The index cycles from 1 to kBannerPictures: at kBannerPictures the modulo gives 0, and
    // adding 1 gives 1.
    slide_index_ = slide_index_ % kBannerPictures + 1;
    slide_fading_ = true;
    slide_alpha_ = kFadeAlphas[0];
  } else {
    // Takes the first entry above the current alpha, stopping at the last entry: 20 leads to 50
    // and 220 leads to 255. Reaching 255 ends the fade and holds the picture for 4 s.
    size_t i = 0;
    while (i + 1 < sizeof(kFadeAlphas) / sizeof(kFadeAlphas[0]) && kFadeAlphas[i] <= slide_alpha_) ++i;
    slide_alpha_ = kFadeAlphas[i];
    if (slide_alpha_ >= 255) {
      slide_fading_ = false;
      next = kSlideHold;
    }
  }
  RequestLayeredRedraw(BannerArea(scale_));
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::SlideStep), next);
}

void CUIMainWindowEx::DrawBackground(HDC dc) {
  CTransWindow::DrawBackground(dc);
  // A picture that is not fading is drawn fully opaque.
  DrawBanner(dc, slide_index_, slide_fading_ ? slide_alpha_ : 255, scale_);
}
