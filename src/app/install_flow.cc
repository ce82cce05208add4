#include "app/install_flow.h"

#include <utility>

#include "app/answer_signature.h"
#include "app/bench_report.h"
#include "app/install_location.h"
#include "app/installer_texts.h"
#include "app/package_request.h"
#include "sys/path_util.h"

namespace {

// The download fills the bar to here; unpacking and the steps after it
// take the rest.
constexpr double kDownloadShare = 0.8;
constexpr double kUnpackedProgress = 0.95;

}  // namespace

InstallFlow::InstallFlow(InstallView* view, InstallPlatform* platform, FlowSettings settings)
    : view_(view), platform_(platform), settings_(std::move(settings)),
      location_(settings_.install_root) {}

void InstallFlow::Start() {
  if (state_ != State::kOpening) return;
  state_ = State::kChoosing;
  // The folder itself is made when the download starts: a user who installs
  // elsewhere, or not at all, must not find an empty one left here.
  package_path_ = PackagePathFor(location_, platform_->NowSeconds());
  platform_->RequestAnswer(ComposePackageRequest(settings_.service_endpoint, settings_.version,
                                                 settings_.mac_address, settings_.os_name));
}

void InstallFlow::OnFetchUrlDone(std::string body) {
  if (state_ == State::kEnded) return;
  ServiceAnswer answer;
  if (!ParseServiceAnswer(body, &answer) ||
      !IsPackageAddressAllowed(answer, settings_.service_endpoint) ||
      !IsAnswerTrusted(answer)) {
    EndWithMessage(InstallerText(kTextServerError, settings_.chinese));
    return;
  }
  answer_ = std::move(answer);
  BenchReport("answered");
  if (state_ == State::kWaitingForAnswer) BeginDownload();
}

bool InstallFlow::IsAnswerTrusted(const ServiceAnswer& answer) {
  // The clock is read only when an expiry may matter.
  if (settings_.release_public_key.empty()) return true;
  return IsAnswerSignedBy(answer, settings_.release_public_key, platform_->NowSeconds());
}

bool InstallFlow::CheckSpace() {
  uint64_t zip_size = answer_ ? answer_->zip_size : 0;
  uint64_t install_size = answer_ ? answer_->install_size : 0;
  if (platform_->HasRoom(package_path_, zip_size, install_size)) return true;
  view_->ShowMessage(ShortageText(settings_.chinese, NeededBytes(zip_size, install_size)));
  return false;
}

void InstallFlow::OnQuickInstall() {
  if (state_ != State::kChoosing) return;
  if (!CheckSpace()) return;
  view_->ShowPanel(InstallView::Panel::kDownload);
  BeginDownload();
}

void InstallFlow::OnCustomInstall(const std::wstring& location_text) {
  // kCheckingFolder: the folder of an earlier press is on its way.
  if (state_ != State::kChoosing) return;
  // The button may still be enabled for text the live check never saw.
  if (!IsLocationValid(location_text)) {
    RefusePath();
    return;
  }
  // Kept when the space check fails: "Install now" then uses it too.
  location_ = LocationFromText(location_text);
  package_path_ = PackagePathFor(location_, platform_->NowSeconds());
  if (!CheckSpace()) return;
  MakeFolders(State::kCheckingFolder, InstallFolderFor(location_));
}

void InstallFlow::OnBackToStart() {
  // The folder being made no longer leads anywhere.
  if (state_ == State::kCheckingFolder) state_ = State::kChoosing;
}

void InstallFlow::RefusePath() {
  view_->ShowPathError();
  BenchReport("path_refused");
}

void InstallFlow::MakeFolders(State next, const std::wstring& install_folder) {
  state_ = next;
  // With the answer known, a part of its package an earlier run left is
  // looked for.
  net::PackageIdentity package;
  if (next == State::kMakingFolder) package = PackageIdentityOf(*answer_);
  platform_->MakeFolders(++folder_ticket_, install_folder, package_path_, package);
}

void InstallFlow::OnFoldersMade(int ticket, FolderOutcome outcome, const net::KeptPart& kept) {
  if (ticket != folder_ticket_) return;
  if (state_ != State::kCheckingFolder && state_ != State::kMakingFolder) return;
  // Either way nothing was touched, and no later choice of this run helps.
  if (outcome == FolderOutcome::kBusy) {
    EndWithMessage(InstallerText(kTextFolderBusy, settings_.chinese));
    return;
  }
  if (outcome == FolderOutcome::kUnrecoverable) {
    EndWithMessage(InstallerText(kTextCannotUpdateFolder, settings_.chinese));
    return;
  }
  bool made = outcome == FolderOutcome::kMade;
  if (state_ == State::kCheckingFolder) {
    if (!made) {
      state_ = State::kChoosing;
      RefusePath();
      return;
    }
    view_->ShowPanel(InstallView::Panel::kDownload);
    BeginDownload();
  } else if (state_ == State::kMakingFolder) {
    // No attempt could write the package there: say so now, not after 256.
    if (!made) {
      EndWithMessage(kTextFileOccupied);
      return;
    }
    // A part of the whole package an earlier run left is continued instead.
    if (kept.empty() && StartUpdate()) return;
    StartFirstAttempt(kept);
  }
}

void InstallFlow::BeginDownload() {
  if (!answer_) {
    state_ = State::kWaitingForAnswer;
    return;
  }
  install_folder_ = InstallFolderFor(location_);
  // The first attempt starts once the folder exists.
  MakeFolders(State::kMakingFolder, install_folder_);
}

void InstallFlow::StartFirstAttempt(const net::KeptPart& kept) {
  state_ = State::kDownloading;
  DownloadAttempt attempt;
  attempt.url = SignDownloadAddress(answer_->download_url);
  attempt.sha256 = answer_->sha256;
  attempt.package = PackageIdentityOf(*answer_);
  if (!kept.empty()) {
    // An earlier run's part of this package: continued under its own name,
    // the bar starting where it ends.
    package_path_ = kept.path;
    attempt.kept = kept;
    view_->SetProgress(static_cast<double>(kept.bytes) / static_cast<double>(kept.total) *
                       kDownloadShare);
    view_->ShowArrived(kept.bytes, kept.total);
  } else if (IsHttpsAddress(answer_->download_url)) {
    // Over HTTPS the package is unpacked while it arrives; one that comes
    // over plain HTTP, or continues a part, only once it is whole and its
    // hash matched.
    attempt.unpack_while_arriving = install_folder_;
    arrival_ = Arrival::kRunning;
  }
  if (kept.empty()) view_->ShowArrived(0, static_cast<int64_t>(answer_->zip_size));
  attempt.path = package_path_;
  platform_->StartDownload(attempt);
  BenchReport("download_started", kept.empty() ? L"" : L"continued");
  download_ui_time_.Start();
}

ManifestSource InstallFlow::UsableManifest() {
  ManifestSource manifest;
  if (!answer_ || !IsManifestSignedBy(*answer_, settings_.release_public_key)) return manifest;
  manifest.url = answer_->manifest_url;
  manifest.sha256 = answer_->manifest_sha256;
  manifest.zip_size = answer_->zip_size;
  manifest.package_sha256 = answer_->sha256;
  return manifest;
}

bool InstallFlow::StartUpdate() {
  UpdateTask task;
  task.manifest = UsableManifest();
  if (task.manifest.empty()) return false;
  state_ = State::kUpdating;
  task.install_folder = install_folder_;
  task.download_url = answer_->download_url;
  task.repair = settings_.repair;
  platform_->StartUpdate(task);
  BenchReport("update_started");
  return true;
}

void InstallFlow::OnUpdateProgress(uint64_t fetched, uint64_t total) {
  if (state_ != State::kUpdating) return;
  // The bar and the size line count what this update fetches.
  view_->SetProgress(total > 0 ? static_cast<double>(fetched) / static_cast<double>(total) *
                                     kDownloadShare
                               : 0.0);
  view_->ShowArrived(static_cast<int64_t>(fetched), static_cast<int64_t>(total));
}

void InstallFlow::OnUpdateCommitting() {
  if (state_ != State::kUpdating) return;
  // From here the folder changes: closing shakes, as while unpacking.
  state_ = State::kInstalling;
  view_->ShowInstalling();
}

void InstallFlow::OnUpdateDone(UpdateOutcome outcome) {
  if (state_ != State::kUpdating && state_ != State::kInstalling) return;
  switch (outcome) {
    case UpdateOutcome::kUpdated:
      BenchReport("updated");
      updated_ = true;
      state_ = State::kInstalling;
      FinishInstall(UnpackResult::kUnpacked);
      return;
    case UpdateOutcome::kWholePackage:
      // Nothing changed in the folder: the whole package, as without a
      // manifest.
      BenchReport("update_given_up");
      StartFirstAttempt(net::KeptPart());
      return;
    case UpdateOutcome::kNoSpace:
      EndWithMessage(kTextNoDiskSpace);
      return;
    case UpdateOutcome::kFailed:
      EndWithMessage(kTextFileOccupied);
      return;
    case UpdateOutcome::kCancelled:
      return;
  }
}

void InstallFlow::OnFetchFileProgress(const FetchProgress& progress) {
  if (state_ != State::kDownloading) return;
  if (progress.fraction > 0 && !first_bytes_reported_) {
    first_bytes_reported_ = true;
    BenchReport("first_bytes");
  }
  view_->SetProgress(progress.fraction * kDownloadShare);
  view_->ShowArrived(progress.received, progress.total);
}

void InstallFlow::OnFetchFileDone(bool succeeded, const FetchResult& result) {
  if (state_ != State::kDownloading) return;
  if (succeeded) {
    state_ = State::kDownloaded;
    download_ui_time_.Report("download_ui_time");
    bool waits = confirm_open_;
    Install();
    BenchReport("download_done", waits ? L"waits" : L"");
    return;
  }
  BenchReport("attempt_failed", std::to_wstring(result.code));
  switch (CountFailure(result.code, &failures_)) {
    case AfterFailure::kRetry:
      // The transfer deleted a file it cannot continue, and keeps one it can.
      platform_->ScheduleRetry();
      return;
    case AfterFailure::kNoDiskSpace:
      platform_->DeletePackage(package_path_);
      EndWithMessage(kTextNoDiskSpace);
      return;
    case AfterFailure::kCannotConnect:
      platform_->DeletePackage(package_path_);
      EndWithMessage(kTextCannotConnect);
      return;
  }
}

void InstallFlow::OnRetryDue() {
  if (state_ != State::kDownloading) return;
  package_path_ = DirectoryOf(package_path_) + PackageFileName(platform_->NowSeconds());
  platform_->RetryDownload(SignDownloadAddress(answer_->download_url), package_path_);
}

void InstallFlow::Install() {
  if (state_ != State::kDownloaded || confirm_open_) return;
  state_ = State::kInstalling;
  view_->ShowInstalling();
  if (arrival_ == Arrival::kRunning && platform_->CommitArriving()) {
    arrival_ = Arrival::kCommitted;  // OnArrivingUnpacked goes on
    return;
  }
  arrival_ = Arrival::kNone;
  // Queued behind an unpacking given up, which first removes what it made.
  platform_->Unpack(package_path_, install_folder_);
}

void InstallFlow::OnArrivingUnpacked(UnpackResult unpacked) {
  bool committed = arrival_ == Arrival::kCommitted;
  arrival_ = Arrival::kNone;
  // Before the commit, a given-up unpacking leaves the whole package to
  // Install; after it, the package is unpacked once more from the file.
  if (!committed || state_ != State::kInstalling) return;
  if (unpacked == UnpackResult::kUnpacked) {
    FinishInstall(unpacked);
    return;
  }
  platform_->Unpack(package_path_, install_folder_);
}

void InstallFlow::OnUnpacked(UnpackResult unpacked) {
  if (state_ != State::kInstalling) return;
  FinishInstall(unpacked);
}

void InstallFlow::FinishInstall(UnpackResult unpacked) {
  BenchReport("unpacked");
  // Either way the folder is as it was: the package goes, the user hears
  // why.
  if (unpacked != UnpackResult::kUnpacked) {
    platform_->DeletePackage(package_path_);
    EndWithMessage(unpacked == UnpackResult::kNoSpace ? kTextNoDiskSpace : kTextFileOccupied);
    return;
  }
  view_->SetProgress(kUnpackedProgress);
  view_->ShowPanel(InstallView::Panel::kComplete);
  platform_->WriteShortcuts(install_folder_, view_->ChosenOptions());
  state_ = State::kCompleted;
  BenchReport("completed");
  platform_->OpenWebSite();
  platform_->WriteMarker(install_folder_);
  // After the marker: the uninstaller removes only a folder that holds it.
  platform_->Register(install_folder_, answer_ ? answer_->install_size : 0);
  // An update wrote its record with its commit.
  ManifestSource manifest = UsableManifest();
  if (!updated_ && !manifest.empty()) platform_->RecordInstalledFiles(install_folder_, manifest);
  // The package is not needed once unpacked.
  platform_->DeletePackage(package_path_);
}

void InstallFlow::OnSessionEnding() {
  // No question and no clean-up: a download's part stays, journaled, for
  // the next run to continue; an unpacking cut short is undone by it.
  if (state_ == State::kDownloading) platform_->KeepDownloadForNextRun();
  state_ = State::kEnded;
}

void InstallFlow::OnCloseRequest() {
  switch (state_) {
    case State::kInstalling:
      view_->Shake();
      return;
    case State::kCompleted:
    case State::kEnded:
      state_ = State::kEnded;
      view_->Close();
      return;
    default:
      break;
  }
  confirm_open_ = true;
  bool quit = view_->ConfirmQuit();
  confirm_open_ = false;
  if (state_ == State::kEnded) return;  // ended while the dialog was open
  if (!quit) {
    // A download that finished while the dialog was open waited for it.
    Install();
    return;
  }
  platform_->CancelTransfers();
  platform_->AbandonArriving();
  state_ = State::kEnded;
  view_->Close();
}

void InstallFlow::OnUseNow() {
  if (state_ != State::kCompleted) return;
  state_ = State::kEnded;
  platform_->LaunchGame(install_folder_);
  view_->Close();
}

void InstallFlow::OnFinish() {
  if (state_ != State::kCompleted) return;
  state_ = State::kEnded;
  view_->Close();
}

void InstallFlow::OnWindowClosed() {
  platform_->AbandonArriving();
  state_ = State::kEnded;
}

void InstallFlow::EndWithMessage(const std::wstring& text) {
  state_ = State::kEnded;
  view_->ShowFailed();
  view_->ShowMessage(text);
  view_->Close();
}
