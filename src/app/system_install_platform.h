// The installation flow's platform on the real system: the fetch tasks,
// folders and unpacking on file_thread, shortcuts, the Run value, the
// marker and the launcher.
//
// Thread affinity: ui_thread, but for the *OnFile methods, which run on
// file_thread with their inputs as arguments and post their results back.
// Ownership: reference-counted; the window holds the first reference and
// every posted task one. The flow is not owned: between Attach and Detach
// its results reach it, after Detach they are dropped.

#ifndef APP_SYSTEM_INSTALL_PLATFORM_H_
#define APP_SYSTEM_INSTALL_PLATFORM_H_

#include "app/app_layer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/install_platform.h"
#include "base/ref_counted.h"
#include "net/fetch_file.h"
#include "net/fetch_url.h"
#include "archive/arriving_file.h"

class InstallFlow;

class SystemInstallPlatform : public InstallPlatform,
                              public base::RefCountedThreadSafe<SystemInstallPlatform> {
 public:
  SystemInstallPlatform() = default;
  SystemInstallPlatform(const SystemInstallPlatform&) = delete;
  SystemInstallPlatform& operator=(const SystemInstallPlatform&) = delete;

  // Results go to |flow| from now on; it is the fetch tasks' delegate.
  void Attach(InstallFlow* flow);
  // The flow is going: the transfers stop and results still on their way
  // are dropped. (The flow gives an unpacking while arriving up itself.)
  void Detach();

  void RequestAnswer(const std::string& url) override;
  bool HasRoom(const std::wstring& package_path, uint64_t zip_size,
               uint64_t install_size) override;
  void MakeFolders(int ticket, const std::wstring& install_folder,
                   const std::wstring& package_path,
                   const net::PackageIdentity& package) override;
  void StartDownload(const DownloadAttempt& attempt) override;
  void RetryDownload(const std::string& url, const std::wstring& path) override;
  void ScheduleRetry() override;
  void CancelTransfers() override;
  void KeepDownloadForNextRun() override;
  bool CommitArriving() override;
  void AbandonArriving() override;
  void StartUpdate(const UpdateTask& task) override;
  void RecordInstalledFiles(const std::wstring& install_folder,
                            const ManifestSource& manifest) override;
  void Unpack(const std::wstring& package_path, const std::wstring& install_folder) override;
  void WriteShortcuts(const std::wstring& install_folder, const InstallOptions& options) override;
  void OpenWebSite() override;
  void WriteMarker(const std::wstring& install_folder) override;
  void Register(const std::wstring& install_folder, uint64_t installed_bytes) override;
  void DeletePackage(const std::wstring& package_path) override;
  void LaunchGame(const std::wstring& install_folder) override;
  int64_t NowSeconds() override;

 private:
  friend class base::RefCountedThreadSafe<SystemInstallPlatform>;
  ~SystemInstallPlatform() = default;

  // file_thread.
  void MakeFoldersOnFile(int ticket, std::wstring install_folder, std::wstring package_path,
                         net::PackageIdentity package);
  void UnpackOnFile(std::wstring package_path, std::wstring install_folder);
  void UpdateOnFile(UpdateTask task, std::shared_ptr<std::atomic<bool>> cancelled);
  void RecordOnFile(std::wstring install_folder, ManifestSource manifest);
  void UnpackWhileArrivingOnFile(base::scoped_refptr<ArrivingFile> file,
                                 std::wstring install_folder);

  // ui_thread: the results, to the flow while it is attached.
  void DeliverFoldersMade(int ticket, FolderOutcome outcome, net::KeptPart kept);
  void DeliverRetryDue();
  void DeliverArrivingUnpacked(UnpackResult unpacked);
  void DeliverUnpacked(UnpackResult unpacked);
  void DeliverUpdateDoneLater(UpdateOutcome outcome);
  void DeliverUpdateProgress(uint64_t fetched, uint64_t total);
  void DeliverUpdateCommitting();
  void DeliverUpdateDone(UpdateOutcome outcome);

  InstallFlow* flow_ = nullptr;
  // Made on Attach with the flow as their delegate; gone on Detach.
  std::unique_ptr<CFetchUrl> fetch_url_;
  std::unique_ptr<CFetchFile> fetch_file_;
  // The package being unpacked as it arrives; null once that has ended.
  base::scoped_refptr<ArrivingFile> arrival_;
  // Set to stop the update that runs; null when none was started.
  std::shared_ptr<std::atomic<bool>> update_cancelled_;
};

#endif  // APP_SYSTEM_INSTALL_PLATFORM_H_
