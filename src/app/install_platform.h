// What the installation flow starts on the system: the package request, the
// download attempts, folders, unpacking and the finishing steps. The flow
// decides; this does. SystemInstallPlatform is the real one; the flow's test
// fakes it.
//
// Thread affinity: called on ui_thread. Work that blocks runs on file_thread
// with its inputs as arguments; every result comes back to the flow on
// ui_thread through the method named at each call below.

#ifndef APP_INSTALL_PLATFORM_H_
#define APP_INSTALL_PLATFORM_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>

#include "app/install_view.h"
#include "net/download_journal.h"
#include "net/kept_part.h"
#include "app/update_job.h"
#include "archive/unpack_result.h"

// One package download attempt.
struct DownloadAttempt {
  std::string url;        // signed for this attempt
  std::wstring path;      // the package file this attempt writes
  std::string sha256;     // the answer's digest; empty: none vouched
  // First attempt over HTTPS: the install folder to unpack into while the
  // package arrives; empty: unpacked only once whole.
  std::wstring unpack_while_arriving;
  // The package as the answer names it, for the journal a later run reads.
  net::PackageIdentity package;
  // A part an earlier run left at |path|, continued; empty: from byte 0.
  net::KeptPart kept;
};

// The publisher's manifest of the answer's package, as the answer names it.
struct ManifestSource {
  std::string url;
  std::string sha256;  // of the manifest's bytes
  uint64_t zip_size = 0;
  std::string package_sha256;  // the answer's; empty: none vouched
  bool empty() const { return url.empty(); }
};

// What the flow hands an update of the game in a folder.
struct UpdateTask {
  std::wstring install_folder;
  ManifestSource manifest;
  std::string download_url;  // the answer's, signed anew for each request
  bool repair = false;       // every file is read and hashed
};

// What making the install folder came to.
enum class FolderOutcome {
  kMade,
  kNotMade,        // the folder or the package's cannot be made or written
  kUnrecoverable,  // an unpacking cut short there cannot be finished or undone now
  kBusy,           // another installer or the uninstaller works in the folder
};

class InstallPlatform {
 public:
  // The answer's body (empty on failure) reaches InstallFlow::OnFetchUrlDone.
  virtual void RequestAnswer(const std::string& url) = 0;
  // Whether the volume of |package_path| holds the package and the game.
  virtual bool HasRoom(const std::wstring& package_path, uint64_t zip_size,
                       uint64_t install_size) = 0;
  // On file_thread: takes the folder's lock (held to the end of the
  // process), finishes or undoes an unpacking a crash cut short in
  // |install_folder|, then makes it and the package's folder. With a
  // |package|, a part of it an earlier run left there is kept for this run
  // and every other package file there deleted. Nothing is touched when the
  // lock is another's; nothing is made when the recovery cannot finish.
  // InstallFlow::OnFoldersMade(ticket, outcome, kept).
  virtual void MakeFolders(int ticket, const std::wstring& install_folder,
                           const std::wstring& package_path,
                           const net::PackageIdentity& package) = 0;
  // The first attempt; progress and the outcome reach
  // InstallFlow::OnFetchFileProgress and OnFetchFileDone. With
  // unpack_while_arriving, InstallFlow::OnArrivingUnpacked follows as well.
  virtual void StartDownload(const DownloadAttempt& attempt) = 0;
  // A later attempt on the same transfer: a part the last one kept moves to
  // |path| and only the rest is asked for.
  virtual void RetryDownload(const std::string& url, const std::wstring& path) = 0;
  // InstallFlow::OnRetryDue after the pause between attempts.
  virtual void ScheduleRetry() = 0;
  // Stops the request and the download; the package file goes with them.
  virtual void CancelTransfers() = 0;
  // The session ends: the download's part and journal are flushed for the
  // next run, which continues it.
  virtual void KeepDownloadForNextRun() = 0;
  // The unpacking while the package arrives finishes the installation; false
  // when it was given up (then nothing of it is left).
  virtual bool CommitArriving() = 0;
  // Gives the unpacking while the package arrives up (nothing when none).
  virtual void AbandonArriving() = 0;
  // Updates the game in |task.install_folder| on file_thread, fetching only
  // what differs (app/update_job.h). Progress reaches
  // InstallFlow::OnUpdateProgress, the commit's start OnUpdateCommitting,
  // the outcome OnUpdateDone; kWholePackage also when the folder holds no
  // installed game. CancelTransfers stops it before its commit.
  virtual void StartUpdate(const UpdateTask& task) = 0;
  // After a whole package's unpacking: the record of what it placed, from
  // |manifest| fetched and checked (no record when it cannot be had).
  virtual void RecordInstalledFiles(const std::wstring& install_folder,
                                    const ManifestSource& manifest) = 0;
  // Unpacks the whole file on file_thread, all or nothing, ending this
  // installation's launcher just before the files are replaced;
  // InstallFlow::OnUnpacked(result).
  virtual void Unpack(const std::wstring& package_path, const std::wstring& install_folder) = 0;
  // The shortcuts and the autorun value the user chose.
  virtual void WriteShortcuts(const std::wstring& install_folder, const InstallOptions& options) = 0;
  // The game's web site, when one is configured.
  virtual void OpenWebSite() = 0;
  // The marker that says the folder holds a complete installation.
  virtual void WriteMarker(const std::wstring& install_folder) = 0;
  // Puts the uninstaller into the folder and lists the game among the
  // system's installed apps; a failure leaves the installation as it is.
  virtual void Register(const std::wstring& install_folder, uint64_t installed_bytes) = 0;
  virtual void DeletePackage(const std::wstring& package_path) = 0;  // and its journal
  // Starts the launcher as a normal user.
  virtual void LaunchGame(const std::wstring& install_folder) = 0;
  // Names each package file after the second of its attempt.
  virtual int64_t NowSeconds() = 0;

 protected:
  ~InstallPlatform() = default;
};

#endif  // APP_INSTALL_PLATFORM_H_
