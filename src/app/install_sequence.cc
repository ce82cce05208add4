// The controller's install sequence: the package request and its answer,
// the download with its retries, unpacking and the installation steps
// after it. The panels and the window side of the controller are in
// main_window.cc.

#include <cstdio>

#include "app/app_config.h"
#include "app/app_global.h"
#include "app/bench_report.h"
#include "app/controller_posts.h"
#include "app/install_location.h"
#include "app/installer_texts.h"
#include "app/main_window.h"
#include "app/package_request.h"
#include "app/service_answer.h"
#include "base/scoped_file.h"
#include "sys/file_version.h"
#include "sys/path_util.h"
#include "sys/process_util.h"
#include "sys/registry_util.h"
#include "sys/shell_util.h"
#include "sys/shortcut.h"
#include "sys/string_util.h"
#include "sys/sys_info.h"
#include "sys/zip_extract.h"
#include "ui/progress_ctl.h"

namespace {

constexpr base::Ticks kPollDelay = 200000;     // 200 ms
constexpr base::Ticks kRetryDelay = 1000000;   // 1 s
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void DeleteFileTask(std::wstring path) { ForceDeleteFile(path); }


}  // namespace

// --- the package request -------------------------------------------------------

void CUIMainWindowEx::PreparePackageRequest() {
  CGlobal& global = Global();
  // The folder itself is made when the download starts: a user who installs
  // elsewhere, or not at all, must not find an empty one left here.
  global.zip_path = PackagePathFor(global.zip_path, UnixTimeSeconds());
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::SendPackageRequest));
}

void CUIMainWindowEx::SendPackageRequest() {
  if (closing_) return;
  CGlobal& global = Global();
  std::string version = WideToAnsi(GetModuleFileVersion(nullptr));
  fetch_url_.fetcher_->set_url(
      ComposePackageRequest(config::kServiceEndpoint, version, global.mac_address, global.os_name));
  fetch_url_.fetcher_->Start();
}

void CUIMainWindowEx::OnFetchUrlDone(std::string body) {
  if (closing_) return;
  state_ = kStateAnswered;
  ServiceAnswer answer;
  if (!ParseServiceAnswer(body, &answer) ||
      !IsPackageAddressAllowed(answer, config::kServiceEndpoint)) {
    CloseAfterMessage(InstallerText(kTextServerError, Global().is_chinese));
    return;
  }
  CGlobal& global = Global();
  global.download_url = answer.download_url;
  global.zip_size = answer.zip_size;
  global.install_size = answer.install_size;
  global.package_sha256 = answer.sha256;
  BenchReport("answered");
}

// --- download and install ------------------------------------------------------

void CUIMainWindowEx::StartDownload() {
  if (closing_) return;
  CGlobal& global = Global();
  if (global.download_url.empty()) {
    PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::StartDownload), kPollDelay);
    return;
  }
  global.install_dir = InstallFolderFor(global.install_dir);
  // The first attempt starts once the folder exists.
  PostToFile(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::CreateInstallFolder,
                      global.install_dir, global.zip_path));
}

void CUIMainWindowEx::CreateInstallFolder(std::wstring folder, std::wstring package) {
  bool made = MakeInstallFolders(folder, package);
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::StartFirstAttempt, made));
}

void CUIMainWindowEx::StartFirstAttempt(bool folder_made) {
  if (closing_) return;
  if (!folder_made) {
    // No attempt could write the package there: say so now, not after 256.
    CloseAfterMessage(kTextFileOccupied);
    return;
  }
  CGlobal& global = Global();
  fetch_file_.fetcher_->set_url(SignDownloadAddress(global.download_url));
  fetch_file_.fetcher_->set_path(global.zip_path);
  fetch_file_.fetcher_->set_sha256(global.package_sha256);
  // Over HTTPS the package is unpacked while it arrives; one that comes over
  // plain HTTP only once it is whole and its hash matched.
  if (IsHttpsAddress(global.download_url)) {
    arrival_ = new ArrivingFile(global.zip_path);
    fetch_file_.fetcher_->set_arrival(arrival_);
    PostToFile(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::UnpackWhileArriving,
                        arrival_, global.install_dir));
  }
  fetch_file_.fetcher_->Start();
  BenchReport("download_started");
}

void CUIMainWindowEx::OnFetchFileProgress(double fraction) {
  if (closing_) return;
  if (fraction > 0 && !bytes_reported_) {
    bytes_reported_ = true;
    BenchReport("first_bytes");
  }
  if (auto* bar = static_cast<CProgressCtl*>(Find(L"id_progress_download")))
    bar->SetProgress(fraction * 0.8);
  SetTaskbarProgress(static_cast<int>(fraction * 100 * 0.8));
}

void CUIMainWindowEx::PostDeletePackage() {
  PostToFile(MakeFunctionTask(&DeleteFileTask, Global().zip_path));
}

void CUIMainWindowEx::OnFetchFileDone(bool succeeded, const FetchResult& result) {
  if (closing_) return;
  if (succeeded) {
    download_done_ = true;
    // Disabled: the confirm dialog is open and the install waits for it.
    bool waits = !IsWindowEnabled(hwnd());
    if (!waits) ResumeInstall();
    BenchReport("download_done", waits ? L"waits" : L"");
    return;
  }
  BenchReport("attempt_failed", std::to_wstring(result.code));
  switch (CountFailure(result.code, &failures_)) {
    case AfterFailure::kRetry:
      // The fetcher deleted a file it cannot continue, and keeps one it can.
      PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::RetryDownload), kRetryDelay);
      return;
    case AfterFailure::kNoDiskSpace:
      ShowMessage(kTextNoDiskSpace);
      break;
    case AfterFailure::kCannotConnect:
      ShowMessage(kTextCannotConnect);
      break;
  }
  PostDeletePackage();
  closing_ = true;
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void CUIMainWindowEx::RetryDownload() {
  if (closing_) return;
  CGlobal& global = Global();
  global.zip_path = DirectoryOf(global.zip_path) + PackageFileName(UnixTimeSeconds());
  // The same fetcher: a part the last attempt kept moves to the new name and
  // only the rest is asked for.
  fetch_file_.fetcher_->set_url(SignDownloadAddress(global.download_url));
  fetch_file_.fetcher_->set_path(global.zip_path);
  fetch_file_.fetcher_->Start();
}

void CUIMainWindowEx::ResumeInstall() {
  if (closing_ || !download_done_ || !IsWindowEnabled(hwnd())) return;
  if (state_ >= kStateInstalling) return;  // already on its way
  state_ = kStateInstalling;
  if (CBaseElementCtl* status = Find(L"id_static_downing")) {
    status->SetTitle(InstallerText(kTextInstalling, Global().is_chinese));
    status->Redraw(true);
    BenchReport("installing", status->GetTitle());
  }
  Show(L"id_static_downing_size", false);
  if (arrival_ && arrival_->Commit()) {
    arrival_committed_ = true;  // OnArrivingUnpacked goes on
    return;
  }
  arrival_ = nullptr;
  // Queued behind an unpacking given up, which first removes what it made.
  PostToFile(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::UnpackPackage,
                      Global().zip_path, Global().install_dir));
}

void CUIMainWindowEx::UnpackPackage(std::wstring package, std::wstring folder) {
  KillLauncher(LauncherFileName());
  BenchReport("extracting");
  bool unpacked = ExtractZip(package, folder);
  BenchReport("extracted");
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::FinishInstall, unpacked));
}

void CUIMainWindowEx::UnpackWhileArriving(base::scoped_refptr<ArrivingFile> file,
                                          std::wstring folder) {
  bool unpacked = false;
  if (file->WaitForTail()) {
    KillLauncher(LauncherFileName());
    BenchReport("extracting");
    unpacked = ExtractArrivingZip(file.get(), folder);
    BenchReport("extracted", unpacked ? L"" : L"given up");
  }
  PostToUi(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::OnArrivingUnpacked, unpacked));
}

void CUIMainWindowEx::OnArrivingUnpacked(bool unpacked) {
  bool committed = arrival_committed_;
  arrival_ = nullptr;
  arrival_committed_ = false;
  // Before the commit, a given-up unpacking leaves the whole package to
  // ResumeInstall; after it, the package is unpacked once more from the file.
  if (closing_ || !committed) return;
  if (unpacked) {
    FinishInstall(true);
    return;
  }
  PostToFile(MakeTask(base::WrapRetained(this), &CUIMainWindowEx::UnpackPackage,
                      Global().zip_path, Global().install_dir));
}

void CUIMainWindowEx::AbandonArriving() {
  if (arrival_) arrival_->Abandon();
}

void CUIMainWindowEx::FinishInstall(bool unpacked) {
  if (closing_) return;
  BenchReport("unpacked");
  CGlobal& global = Global();
  if (!unpacked) {
    PostDeletePackage();
    CloseAfterMessage(kTextFileOccupied);
    return;
  }
  if (auto* bar = static_cast<CProgressCtl*>(Find(L"id_progress_download"))) bar->SetProgress(0.95);
  SetTaskbarProgress(95);
  Show(L"id_panel_download", false);
  Show(L"id_panel_complete", true);
  SetTaskbarState(TBPF_NOPROGRESS);
  Show(L"id_static_tryshutdown", false);
  std::wstring launcher = global.install_dir + L"\\" + LauncherFileName();
  std::wstring display_name = AnsiToWide(config::kDisplayName);
  if (IsChecked(L"id_checkbox_shortcut")) CreateShortcut(launcher, kShortcutDesktop, display_name);
  // Quoted: unquoted, "C:\Games\Velmora Test\..." would run a planted
  // C:\Games\Velmora.exe at every logon.
  if (IsChecked(L"id_checkbox_autorun"))
    WriteRegistryString(HKEY_CURRENT_USER, kRunKey, AnsiToWide(config::kProductId),
                        L"\"" + launcher + L"\"");
  if (GetOsVersionCode() > 8 && IsChecked(L"id_checkbox_easymenu"))
    CreateShortcut(launcher, kShortcutTaskbar, display_name);
  CreateShortcut(launcher, kShortcutStartMenu, display_name);
  state_ = kStateCompleted;
  BenchReport("completed");
  if (config::kWebSite[0] != '\0') OpenUrl(AnsiToWide(config::kWebSite));
  WriteMarker(global.install_dir);
  // The package is not needed once unpacked.
  PostDeletePackage();
}

void CUIMainWindowEx::WriteMarker(const std::wstring& folder) {
  const std::string& description = Global().file_description;
  if (description.empty()) return;
  std::wstring path = folder + L"\\" + AnsiToWide(config::kMarkerExtension);
  base::ScopedFile file(_wfopen(path.c_str(), L"wt"));
  if (file) fprintf(file.get(), "%s", description.c_str());
}
