#include "app/main_window.h"

#include <shellapi.h>
#include <shlobj.h>

#include "app/app_config.h"
#include "app/app_global.h"
#include "app/banner.h"
#include "app/bench_report.h"
#include "app/controller_posts.h"
#include "app/install_location.h"
#include "app/installer_texts.h"
#include "app/ui_up_date.h"
#include "base/obj_wrapper.h"
#include "base/task.h"
#include "base/thread_table.h"
#include "sys/process_util.h"
#include "sys/scoped_com.h"
#include "sys/shell_util.h"
#include "sys/string_util.h"
#include "ui/button_ctl.h"
#include "ui/check_box_ctl.h"
#include "ui/gdi_resource.h"
#include "ui/layered_edit_ctl.h"
#include "ui/toolkit_host.h"

namespace {

constexpr UINT_PTR kShakeTimerId = 16;
constexpr UINT kShakeIntervalMs = 45;
constexpr int kShakeSteps = 11;
constexpr int kWindowWidth = 492;
constexpr int kWindowHeight = 402;
constexpr int kCustomHeight = 472;
constexpr base::Ticks kFirstSlide = 1000000;   // 1 s
constexpr base::Ticks kFadeStep = 100000;      // 100 ms
constexpr base::Ticks kSlideHold = 4000000;    // 4 s
constexpr int kFadeAlphas[] = {20, 50, 100, 150, 180, 220, 255};
constexpr char kAgreementPath[] = "/Quill/Other/Protocol";
constexpr char kPrivacyPath[] = "/Quill/Other/Privacy";


}  // namespace

CUIMainWindowEx::CUIMainWindowEx()
    : fetch_url_(this, config::kServiceEndpoint),
      fetch_file_(this, config::kServiceEndpoint, Global().zip_path) {
  set_main_variant(true);
}

CUIMainWindowEx::~CUIMainWindowEx() = default;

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
  if (CBaseElementCtl* element = Find(id)) static_cast<CButtonCtl*>(element)->Enable(enable);
}

bool CUIMainWindowEx::IsChecked(const wchar_t* id) {
  CBaseElementCtl* element = Find(id);
  return element && static_cast<CCheckBoxCtl*>(element)->IsChecked();
}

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

void CUIMainWindowEx::OnCreated() {
  BindClick(L"id_close", &CUIMainWindowEx::OnCloseRequest);
  BindClick(L"id_install", &CUIMainWindowEx::OnQuickInstall);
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
  if (CBaseElementCtl* edit = Find(L"id_edit_installpath")) edit->SetTitle(Global().install_dir);
  BindClick(L"id_btn_installnow", &CUIMainWindowEx::OnCustomInstall);
  Show(L"id_panel_download", false);
  Show(L"id_panel_complete", false);
  BindClick(L"id_btn_usenow", &CUIMainWindowEx::OnUseNow);
  BindClick(L"id_btn_complete", &CUIMainWindowEx::OnFinish);
  Show(L"id_static_tryshutdown", false);
}

void CUIMainWindowEx::OnOpeningFinished() {
  opening_ = false;
  BenchReport("opening_done");
  PostToFile(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::PreparePackageRequest));
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::SlideStep), kFirstSlide);
}

void CUIMainWindowEx::OnClosed() {
  AbandonArriving();
  KillTimer(hwnd(), kShakeTimerId);
  ReleaseTaskbar();
  DestroyWindowNow();
  PostQuitMessage(0);
}

// --- panels and handlers -----------------------------------------------------

void CUIMainWindowEx::OnAgreementToggled() {
  if (opening_) return;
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

void CUIMainWindowEx::OnMinimize() { PostMessageW(hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CUIMainWindowEx::OnQuickInstall() {
  if (!opening_) InstallFrom(L"id_panel_main");
}

bool CUIMainWindowEx::CheckSpace() {
  CGlobal& global = Global();
  if (HasEnoughSpace(global.zip_path, global.zip_size, global.install_size)) return true;
  ShowMessage(ShortageText(global.is_chinese, NeededBytes(global.zip_size, global.install_size)));
  return false;
}

void CUIMainWindowEx::InstallFrom(const wchar_t* panel) {
  if (!CheckSpace()) return;
  Show(panel, false);
  EnterDownload();
}

void CUIMainWindowEx::OnShowCustom() {
  if (opening_) return;
  Show(L"id_panel_main", false);
  ResizeTo(kWindowWidth, kCustomHeight);
  Show(L"id_panel_userdef", true);
  if (CBaseElementCtl* edit = Find(L"id_edit_installpath"))
    if (IsLocationValid(edit->GetTitle())) Show(L"id_static_patherror", false);
}

void CUIMainWindowEx::OnBackToStart() {
  Show(L"id_panel_userdef", false);
  ResizeTo(kWindowWidth, kWindowHeight);
  Show(L"id_panel_main", true);
}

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

void CUIMainWindowEx::OnPathChanged(WPARAM) {
  CBaseElementCtl* panel = Find(L"id_panel_userdef");
  CBaseElementCtl* edit = Find(L"id_edit_installpath");
  if (!panel || !panel->IsVisible() || !edit) return;
  bool valid = IsLocationValid(edit->GetTitle());
  Show(L"id_static_patherror", !valid);
  EnableButton(L"id_btn_installnow", valid);
}

void CUIMainWindowEx::ShowPathError() {
  Show(L"id_static_patherror", true);
  EnableButton(L"id_btn_installnow", false);
}

void CUIMainWindowEx::OnCustomInstall() {
  if (checking_folder_) return;  // the folder of an earlier press is on its way
  CBaseElementCtl* edit = Find(L"id_edit_installpath");
  std::wstring text = edit ? edit->GetTitle() : std::wstring();
  // The button may still be enabled for text the live check never saw.
  if (!IsLocationValid(text)) {
    ShowPathError();
    BenchReport("path_refused");
    return;
  }
  CGlobal& global = Global();
  global.install_dir = LocationFromText(text);
  global.zip_path = PackagePathFor(global.install_dir, UnixTimeSeconds());
  if (!CheckSpace()) return;
  checking_folder_ = true;
  PostToFile(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::MakeCustomFolder,
                      InstallFolderFor(global.install_dir), global.zip_path));
}

void CUIMainWindowEx::MakeCustomFolder(std::wstring folder, std::wstring package) {
  bool made = MakeInstallFolders(folder, package);
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::OnCustomFolderMade, made));
}

void CUIMainWindowEx::OnCustomFolderMade(bool made) {
  checking_folder_ = false;
  CBaseElementCtl* panel = Find(L"id_panel_userdef");
  if (closing_ || !panel || !panel->IsVisible()) return;  // the user went back meanwhile
  if (!made) {
    ShowPathError();
    BenchReport("path_refused");
    return;
  }
  Show(L"id_panel_userdef", false);
  EnterDownload();
}

void CUIMainWindowEx::EnterDownload() {
  ResizeTo(kWindowWidth, kWindowHeight);
  Show(L"id_panel_download", true);
  StartDownload();
}

void CUIMainWindowEx::OnUseNow() {
  closing_ = true;
  LaunchGame(Global().install_dir, LauncherFileName(), hwnd());
}

void CUIMainWindowEx::OnFinish() {
  closing_ = true;
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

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

bool CUIMainWindowEx::ConfirmQuit() {
  CUIUpDate dialog;
  bool created = dialog.Create(hwnd());
  if (created) ReportDialog(&dialog);
  if (!created || dialog.DoModal() != 1) {
    // A download that finished while the dialog was open waited for it.
    PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::ResumeInstall));
    return false;
  }
  fetch_url_.fetcher_->Cancel();
  fetch_file_.fetcher_->Cancel();
  AbandonArriving();
  closing_ = true;
  return true;
}

void CUIMainWindowEx::CloseAfterMessage(const std::wstring& text) {
  ShowMessage(text);
  closing_ = true;
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

// --- closing -----------------------------------------------------------------

void CUIMainWindowEx::OnCloseRequest() {
  switch (state_) {
    case kStateStart:
    case kStateAnswered:
      if (ConfirmQuit()) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
      break;
    case kStateInstalling:
      StartShake();
      break;
    default:
      OnFinish();
      break;
  }
}

bool CUIMainWindowEx::OnSysCommand(WPARAM wparam, LPARAM) {
  switch (wparam & 0xFFF0) {
    case SC_CLOSE:
      if (state_ == kStateStart || state_ == kStateAnswered)
        return !ConfirmQuit();  // confirmed: the default processing closes the window
      if (state_ == kStateInstalling) {
        StartShake();
        return true;
      }
      PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::OnFinish));
      return true;
    case SC_MAXIMIZE:
      return true;  // the window never maximises
    case SC_RESTORE:
      RequestLayeredRedraw(100);
      return false;
    default:
      return false;
  }
}

void CUIMainWindowEx::StartShake() {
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
  if (id != kShakeTimerId) {
    CTransWindow::OnTimer(id);
    return;
  }
  if (shake_ticks_ > 0) {
    --shake_ticks_;
    static const POINT kOffsets[4] = {{-2, 0}, {0, -2}, {2, 0}, {0, 2}};
    POINT offset = {scale_.Point(kOffsets[shake_phase_].x), scale_.Point(kOffsets[shake_phase_].y)};
    SetWindowPos(hwnd(), nullptr, shake_origin_.left + offset.x, shake_origin_.top + offset.y, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    shake_phase_ = (shake_phase_ + 1) % 4;
    return;
  }
  Show(L"id_static_tryshutdown", false);
  shake_active_ = false;
  KillTimer(hwnd(), kShakeTimerId);
  SetWindowPos(hwnd(), nullptr, shake_origin_.left, shake_origin_.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CUIMainWindowEx::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                       bool* handled) {
  if (message == WM_NCHITTEST && shake_active_) {
    *handled = true;
    return HTCLIENT;
  }
  if (message == WM_SYSCOMMAND) {
    // System commands go to the controller before the host's map.
    if (OnSysCommand(wparam, lparam)) {
      *handled = true;
      return 0;
    }
    *handled = false;
    return 0;
  }
  if (message == WM_DESTROY) ReleaseTaskbar();
  if (message == TaskbarButtonCreatedMessage() && message != 0) {
    // Sent again whenever the shell restarts: COM is set up once.
    if (!taskbar_com_) taskbar_com_ = std::make_unique<ScopedComInit>();
    if (!taskbar_ &&
        SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList4, taskbar_.receive())) &&
        FAILED(taskbar_->HrInit()))
      taskbar_.reset();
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
  if (closing_ || !IsWindow()) return;
  base::Ticks next = kFadeStep;
  if (!slide_fading_) {
    slide_index_ = slide_index_ % kBannerPictures + 1;
    slide_fading_ = true;
    slide_alpha_ = kFadeAlphas[0];
  } else {
    size_t i = 0;
    while (i + 1 < sizeof(kFadeAlphas) / sizeof(kFadeAlphas[0]) && kFadeAlphas[i] <= slide_alpha_) ++i;
    slide_alpha_ = kFadeAlphas[i];
    if (slide_alpha_ >= 255) {
      slide_fading_ = false;
      next = kSlideHold;
    }
  }
  RequestLayeredRedraw(100);
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::SlideStep), next);
}

void CUIMainWindowEx::DrawBackground(HDC dc) {
  CTransWindow::DrawBackground(dc);
  DrawBanner(dc, slide_index_, slide_fading_ ? slide_alpha_ : 255, scale_);
}
