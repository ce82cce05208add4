/*
 * Carries out the installation flow's requests on the real system. Each slow step is posted to
 * file_thread as a task that holds a reference to this object and gets copies of its inputs. The
 * task posts its result back to ui_thread, where a Deliver method passes it to the flow only while
 * one is attached. Downloads go through the fetch objects made on Attach. An unpacking while
 * arriving shares one ArrivingFile between the fetch and a file_thread extraction, and arrival_
 * holds it until it is committed or ends. An update carries a shared cancel flag. Each commit
 * first ends the launcher through EndLauncherIn.
 */
#include "app/system_install_platform.h"

#include <cstdio>

#include "app/app_config.h"
#include "app/app_global.h"
#include "app/bench_report.h"
#include "app/controller_posts.h"
#include "app/install_flow.h"
#include "app/install_location.h"
#include "app/installed_files.h"
#include "app/kept_download.h"
#include "app/game_removal.h"
#include "app/package_request.h"
#include "app/uninstall_entry.h"
#include "app/work_in_progress.h"
#include "base/scoped_file.h"
#include "sys/file_version.h"
#include "sys/folder_lock.h"
#include "sys/path_util.h"
#include "sys/process_util.h"
#include "sys/registry_util.h"
#include "sys/shell_util.h"
#include "sys/shortcut.h"
#include "sys/string_util.h"
#include "sys/sys_info.h"
#include "archive/unpack_commit.h"
#include "archive/zip_extract.h"

namespace {

// The wait ScheduleRetry posts DeliverRetryDue with, so the flow hears that a retry is due one
// second later.
constexpr base::Ticks kRetryDelay = 1000000;  // 1 s
// The per-user Run key, written under HKEY_CURRENT_USER in WriteShortcuts: a value here starts the
// launcher at each logon.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The taskbar pin exists from Windows 7 (version code 9) on.
constexpr int kFirstOsWithTaskbarPin = 9;

// The package goes with its journal: nothing is left to continue.
void DeletePackageTask(std::wstring path) {
  // The package is force-deleted, then the fetch journal beside it, then the folder is dropped
  // from the work RememberWorkIn recorded, so no later run resumes it.
  ForceDeleteFile(path);
  DeleteFileW(net::DownloadJournalPathOf(path).c_str());
  ForgetWorkIn(DirectoryOf(path));
}

// The launcher sits directly in the install folder; this one path is killed before commits, linked
// by shortcuts, written to the Run value and used as the entry's icon.
std::wstring LauncherPath(const std::wstring& install_folder) {
  return install_folder + L"\\" + LauncherFileName();
}

// Staging leaves the running game alone; only the commit replaces the files
// its launcher holds, so that one ends just before it. A whole package's
// commit takes the record of the files with it (it no longer tells what is
// installed; the record is written again after); an update commits its
// own.
BeforeCommit EndLauncherIn(const std::wstring& install_folder, bool keeps_record = false) {
  // The closure captures by value because it runs later on file_thread, inside the commit, after
  // EndLauncherIn has returned.
  return [install_folder, keeps_record] {
    BenchReport("committing");
    KillLauncher(LauncherPath(install_folder));
    // A true result lets the commit go on. With keeps_record true (an update) it is always true;
    // otherwise the commit goes on only if the record of the files could be forgotten.
    return keeps_record || ForgetInstalledFiles(install_folder);
  };
}

// Update progress reaches the window at most this often.
constexpr ULONGLONG kUpdateProgressIntervalMs = 200;

// Builds what both an update and the recording of files need from one task, so the two fetch the
// same manifest the same way.
UpdateRequest RequestOf(const UpdateTask& task) {
  UpdateRequest request;
  request.install_folder = task.install_folder;
  request.manifest_url = task.manifest.url;
  request.manifest_sha256 = task.manifest.sha256;
  request.zip_size = task.manifest.zip_size;
  request.package_sha256 = task.manifest.package_sha256;
  std::string address = task.download_url;
  // A closure, so the download address is signed each time the fetch asks for it, not once when
  // the request is built.
  request.package_address = [address] { return SignDownloadAddress(address); };
  request.repair = task.repair;
  return request;
}

// This program, copied whole beside the game, is its uninstaller. Copied
// under a name of its own first: a copy cut short never stands as the
// uninstaller.
bool PlaceUninstaller(const std::wstring& install_folder) {
  // An empty ModulePath means the running program cannot be named, and nothing is placed.
  std::wstring self = ModulePath();
  std::wstring target = UninstallerPathIn(install_folder);
  // A repair runs as that uninstaller: it is in place already.
  if (!self.empty() && lstrcmpiW(self.c_str(), target.c_str()) == 0) return true;
  // The copy goes to target plus ".new" and is then renamed over the target with write-through, so
  // the target is either the earlier file or a whole copy.
  std::wstring draft = target + L".new";
  if (self.empty() || !CopyFileW(self.c_str(), draft.c_str(), FALSE)) return false;
  if (MoveFileExW(draft.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // A failed rename leaves no draft behind.
  DeleteFileW(draft.c_str());
  return false;
}

}  // namespace

// The fetch objects are made anew for each flow, with it as their delegate; the assignment
// destroys any made for an earlier flow.
void SystemInstallPlatform::Attach(InstallFlow* flow) {
  flow_ = flow;
  fetch_url_ = std::make_unique<CFetchUrl>(flow);
  fetch_file_ = std::make_unique<CFetchFile>(flow);
}

// Dropping the fetch objects and clearing flow_ is what makes every Deliver method discard results
// still posted.
void SystemInstallPlatform::Detach() {
  fetch_url_.reset();
  fetch_file_.reset();
  flow_ = nullptr;
}

void SystemInstallPlatform::RequestAnswer(const std::string& url) {
  // Ignored before Attach or after Detach.
  if (fetch_url_) fetch_url_->Start(url);
}

bool SystemInstallPlatform::HasRoom(const std::wstring& package_path, uint64_t zip_size,
                                    uint64_t install_size) {
  return HasEnoughSpace(package_path, zip_size, install_size);
}

void SystemInstallPlatform::MakeFolders(int ticket, const std::wstring& install_folder,
                                        const std::wstring& package_path,
                                        const net::PackageIdentity& package) {
  // The ticket comes back unchanged with the outcome, so the flow can match the answer to its own
  // request.
  PostToFile(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::MakeFoldersOnFile, ticket,
                      install_folder, package_path, package));
}

void SystemInstallPlatform::MakeFoldersOnFile(int ticket, std::wstring install_folder,
                                              std::wstring package_path,
                                              net::PackageIdentity package) {
  // The checks run in order and the first failure decides: lock, crash recovery, folders, then the
  // kept download, which runs only when a package is given.
  FolderOutcome outcome = FolderOutcome::kMade;
  net::KeptPart kept;
  // Another holder of this product's lock on the folder makes it busy, and nothing else is
  // touched.
  if (!HoldFolderLock(AnsiToWide(config::kProductId), install_folder)) {
    outcome = FolderOutcome::kBusy;
  } else if (!RecoverUnpacking(install_folder)) {
    // A commit a crash cut short is finished or undone before anything else
    // happens in the folder; one that cannot be is told now, not after the
    // whole download.
    outcome = FolderOutcome::kUnrecoverable;
  } else if (!MakeInstallFolders(install_folder, package_path)) {
    outcome = FolderOutcome::kNotMade;
  } else if (!package.empty()) {
    // What a run cut short left in a location the player has since left.
    ClearAbandonedWork(install_folder);
    // Only once the answer is known: what an earlier run left is this
    // package's or goes.
    kept = TakeKeptDownload(DirectoryOf(package_path), package);
    // Only reached with a package; for any other outcome, kept stays empty and the folder is not
    // remembered.
    RememberWorkIn(install_folder);
  }
  // The outcome and kept part travel by value back to ui_thread.
  PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverFoldersMade, ticket,
                    outcome, kept));
}

void SystemInstallPlatform::DeliverFoldersMade(int ticket, FolderOutcome outcome,
                                               net::KeptPart kept) {
  if (flow_) flow_->OnFoldersMade(ticket, outcome, kept);
}

void SystemInstallPlatform::StartDownload(const DownloadAttempt& attempt) {
  // Without fetch objects (not attached) nothing starts, and no result will come.
  if (!fetch_file_) return;
  // A non-empty unpack_while_arriving names the folder to extract into. The same ArrivingFile goes
  // to the fetch that fills it and to the file_thread task that reads it.
  if (!attempt.unpack_while_arriving.empty()) {
    arrival_ = new ArrivingFile(attempt.path);
    PostToFile(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::UnpackWhileArrivingOnFile,
                        arrival_, attempt.unpack_while_arriving));
  }
  net::FetchRequest request(attempt.url, attempt.path, attempt.sha256);
  request.package = attempt.package;
  request.kept = attempt.kept;
  fetch_file_->Start(request, arrival_);
}

void SystemInstallPlatform::RetryDownload(const std::string& url, const std::wstring& path) {
  if (fetch_file_) fetch_file_->Retry(url, path);
}

// The flow learns through OnRetryDue, and only if it is still attached when the delay ends.
void SystemInstallPlatform::ScheduleRetry() {
  PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverRetryDue),
           kRetryDelay);
}

void SystemInstallPlatform::DeliverRetryDue() {
  if (flow_) flow_->OnRetryDue();
}

// The update stops through its shared flag, which RunUpdate reads on file_thread; the flag stays
// set, and the next StartUpdate makes a fresh one.
void SystemInstallPlatform::CancelTransfers() {
  if (fetch_url_) fetch_url_->Cancel();
  if (fetch_file_) fetch_file_->Cancel();
  if (update_cancelled_) *update_cancelled_ = true;
}

void SystemInstallPlatform::StartUpdate(const UpdateTask& task) {
  // A fresh flag for each update, so cancelling an earlier one never stops this one.
  update_cancelled_ = std::make_shared<std::atomic<bool>>(false);
  PostToFile(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::UpdateOnFile, task,
                      update_cancelled_));
}

void SystemInstallPlatform::UpdateOnFile(UpdateTask task,
                                         std::shared_ptr<std::atomic<bool>> cancelled) {
  // Only a game this installer placed is updated in place.
  if (!HoldsGame(task.install_folder)) {
    // Posted like every other result, so the flow hears of it on ui_thread and never from inside
    // StartUpdate.
    DeliverUpdateDoneLater(UpdateOutcome::kWholePackage);
    return;
  }
  UpdateRequest request = RequestOf(task);
  // keeps_record is true because an update commits its own record of the files.
  BeforeCommit end_launcher = EndLauncherIn(task.install_folder, true);
  // Runs on file_thread just before the commit: the flow is told the commit has begun, then the
  // launcher ends.
  request.before_commit = [this, end_launcher] {
    PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverUpdateCommitting));
    return end_launcher();
  };
  // The progress callback takes this by reference; it lives only while RunUpdate runs in this
  // frame.
  ULONGLONG last_report = 0;
  UpdateOutcome outcome =
      RunUpdate(request, *cancelled, [this, &last_report](uint64_t fetched, uint64_t total) {
        ULONGLONG now = GetTickCount64();
        // One report per kUpdateProgressIntervalMs at most, but the first (fetched 0) and the last
        // (fetched == total) always pass. With the last report at tick 1000, one at 1150 is
        // dropped, one at 1210 is sent, and one with fetched == total is sent at any tick.
        if (fetched != 0 && fetched != total && now - last_report < kUpdateProgressIntervalMs)
          return;
        last_report = now;
        PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverUpdateProgress,
                          fetched, total));
      });
  // The outcome goes into the bench report as its enum number.
  BenchReport("update_done", std::to_wstring(static_cast<int>(outcome)));
  DeliverUpdateDoneLater(outcome);
}

void SystemInstallPlatform::DeliverUpdateDoneLater(UpdateOutcome outcome) {
  PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverUpdateDone, outcome));
}

void SystemInstallPlatform::DeliverUpdateProgress(uint64_t fetched, uint64_t total) {
  if (flow_) flow_->OnUpdateProgress(fetched, total);
}

void SystemInstallPlatform::DeliverUpdateCommitting() {
  if (flow_) flow_->OnUpdateCommitting();
}

void SystemInstallPlatform::DeliverUpdateDone(UpdateOutcome outcome) {
  if (flow_) flow_->OnUpdateDone(outcome);
}

void SystemInstallPlatform::RecordInstalledFiles(const std::wstring& install_folder,
                                                 const ManifestSource& manifest) {
  PostToFile(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::RecordOnFile,
                      install_folder, manifest));
}

void SystemInstallPlatform::RecordOnFile(std::wstring install_folder, ManifestSource manifest) {
  UpdateTask task;
  task.install_folder = install_folder;
  task.manifest = manifest;
  // A flag nothing sets, so this manifest fetch cannot be cancelled; the record is written only if
  // FetchManifest succeeds.
  std::atomic<bool> never{false};
  PackageManifest checked;
  // Without one the next update reads and hashes the files once.
  bool recorded = FetchManifest(RequestOf(task), never, &checked) &&
                  WriteInstalledFiles(install_folder, checked);
  BenchReport("recorded", recorded ? L"" : L"no record");
}

void SystemInstallPlatform::KeepDownloadForNextRun() {
  // The fetch writes its journal now, so a later run can continue from the part on disk.
  if (fetch_file_) fetch_file_->RecordJournalNow();
}

bool SystemInstallPlatform::CommitArriving() {
  // A failed commit, or none arriving, clears arrival_. After a successful commit it stays until
  // DeliverArrivingUnpacked clears it.
  if (arrival_ && arrival_->Commit()) return true;
  arrival_ = nullptr;
  return false;
}

void SystemInstallPlatform::AbandonArriving() {
  if (arrival_) arrival_->Abandon();
}

void SystemInstallPlatform::UnpackWhileArrivingOnFile(base::scoped_refptr<ArrivingFile> file,
                                                      std::wstring install_folder) {
  UnpackResult unpacked = UnpackResult::kFailed;
  // Extraction starts only once WaitForTail returns true; false leaves the result kFailed, which
  // is delivered like any other.
  if (file->WaitForTail()) {
    BenchReport("extracting");
    // keeps_record defaults to false here: a whole package's commit forgets the record of
    // installed files before replacing them.
    unpacked = ExtractArrivingZip(file.get(), install_folder, EndLauncherIn(install_folder));
    BenchReport("extracted", unpacked == UnpackResult::kUnpacked ? L"" : L"given up");
  }
  PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverArrivingUnpacked,
                    unpacked));
}

void SystemInstallPlatform::DeliverArrivingUnpacked(UnpackResult unpacked) {
  // The arrival has ended either way, so the reference is dropped before the flow hears of it.
  arrival_ = nullptr;
  if (flow_) flow_->OnArrivingUnpacked(unpacked);
}

void SystemInstallPlatform::Unpack(const std::wstring& package_path,
                                   const std::wstring& install_folder) {
  PostToFile(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::UnpackOnFile, package_path,
                      install_folder));
}

void SystemInstallPlatform::UnpackOnFile(std::wstring package_path, std::wstring install_folder) {
  BenchReport("extracting");
  UnpackResult unpacked = ExtractZip(package_path, install_folder, EndLauncherIn(install_folder));
  BenchReport("extracted");
  PostToUi(MakeTask(base::WrapRetained(this), &SystemInstallPlatform::DeliverUnpacked, unpacked));
}

void SystemInstallPlatform::DeliverUnpacked(UnpackResult unpacked) {
  if (flow_) flow_->OnUnpacked(unpacked);
}

void SystemInstallPlatform::WriteShortcuts(const std::wstring& install_folder,
                                           const InstallOptions& options) {
  std::wstring launcher = LauncherPath(install_folder);
  std::wstring display_name = AnsiToWide(config::kDisplayName);
  if (options.desktop_shortcut) CreateShortcut(launcher, kShortcutDesktop, display_name);
  // Quoted: unquoted, "C:\Games\Velmora Test\..." would run a planted
  // C:\Games\Velmora.exe at every logon.
  if (options.autorun)
    WriteRegistryString(HKEY_CURRENT_USER, kRunKey, AnsiToWide(config::kProductId),
                        L"\"" + launcher + L"\"");
  // The taskbar pin needs OS code 9 or later as well as the option; code 8 skips it even with
  // taskbar_pin set.
  if (GetOsVersionCode() >= kFirstOsWithTaskbarPin && options.taskbar_pin)
    CreateShortcut(launcher, kShortcutTaskbar, display_name);
  // The Start menu shortcut is made in every case.
  CreateShortcut(launcher, kShortcutStartMenu, display_name);
}

void SystemInstallPlatform::OpenWebSite() {
  // An empty configured web site opens nothing.
  if (config::kWebSite[0] != '\0') OpenUrl(AnsiToWide(config::kWebSite));
}

void SystemInstallPlatform::WriteMarker(const std::wstring& install_folder) {
  const std::string& description = Global().file_description;
  // An empty file description writes no marker at all.
  if (description.empty()) return;
  // The marker file is named by the configured extension alone and sits directly in the install
  // folder.
  std::wstring path = install_folder + L"\\" + AnsiToWide(config::kMarkerExtension);
  base::ScopedFile file(_wfopen(path.c_str(), L"wt"));
  // A failed open writes nothing; ScopedFile closes the file when it leaves scope.
  if (file) fprintf(file.get(), "%s", description.c_str());
}

void SystemInstallPlatform::Register(const std::wstring& install_folder,
                                     uint64_t installed_bytes) {
  // The uninstaller is placed first, because the entry's uninstall and repair commands point at
  // it.
  if (!PlaceUninstaller(install_folder)) {
    BenchReport("registered", L"no uninstaller");
    return;  // an entry whose uninstaller is missing would only mislead
  }
  InstallationEntry entry;
  entry.install_folder = install_folder;
  entry.display_name = AnsiToWide(config::kDisplayName);
  entry.version = GetModuleFileVersion(nullptr);
  FileVersionInfo version;
  // If the version information cannot be opened, the publisher stays empty, and
  // WriteInstallationEntry then deletes that value.
  if (version.Open(L"")) entry.publisher = version.GetString(L"CompanyName");
  entry.web_site = AnsiToWide(config::kWebSite);
  SYSTEMTIME today;
  GetLocalTime(&today);
  // The local date, written by FormatInstallDate as yyyymmdd.
  entry.install_date = FormatInstallDate(today);
  entry.installed_bytes = installed_bytes;
  BenchReport("registered", WriteInstallationEntry(entry) ? L"" : L"failed");
}

void SystemInstallPlatform::DeletePackage(const std::wstring& package_path) {
  // Runs on file_thread as a plain function task; nothing reports back.
  PostToFile(MakeFunctionTask(&DeletePackageTask, package_path));
}

void SystemInstallPlatform::LaunchGame(const std::wstring& install_folder) {
  // The window closes itself when the flow says so.
  ::LaunchGame(install_folder, LauncherFileName());
}

// Seconds since the Unix epoch.
int64_t SystemInstallPlatform::NowSeconds() { return UnixTimeSeconds(); }
