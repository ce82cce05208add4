// One installation, from the package request to the completion panel: what
// the user's actions and the system's results lead to. It holds the
// installation's state and values; it shows through an InstallView and acts
// through an InstallPlatform, and touches no window and no file itself.
//
//   kOpening --Start--> kChoosing --Quick--------------------------+
//                           |  ^                                   |
//                        Custom  Back / refused                    v
//                           v  |                     (no answer yet: kWaitingForAnswer)
//                       kCheckingFolder --made--> kMakingFolder --made--> kDownloading
//                                                   |              |    ^ retry
//                      (a manifest, the game there) +--> kUpdating-+ (whole package)
//                                                   |    (updated: kCompleted)
//                                       (confirm dialog open: kDownloaded)
//                                                                  v
//                                           kInstalling --> kCompleted
//
// Any state goes to kEnded when the installation ends: a message the user
// dismissed, "Yes" on the confirm dialog, "Use now", "Complete", or the
// window closing. Every later input is then ignored.
//
// Thread affinity: ui_thread only. Ownership: the window owns the flow; the
// view and the platform are not owned and outlive it, and the platform
// drops its results once the flow has told it the window closed.

#ifndef APP_INSTALL_FLOW_H_
#define APP_INSTALL_FLOW_H_

#include "app/app_layer.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/bench_report.h"
#include "app/install_platform.h"
#include "app/install_view.h"
#include "app/retry_rule.h"
#include "app/service_answer.h"
#include "net/fetch_file.h"
#include "net/fetch_url.h"

// What the flow needs that is fixed for the process.
struct FlowSettings {
  std::string service_endpoint;
  std::string version;      // this program's file version
  std::string mac_address;  // the request's values
  std::string os_name;
  std::wstring install_root;  // the location until the user chooses another
  bool chinese = false;       // the system language picks the texts
  // The publisher's release key (answer_signature.h); empty: none built in.
  std::string release_public_key;
  // Every file of the game is read and hashed: only what is damaged or
  // missing is fetched.
  bool repair = false;
};

class InstallFlow : public FetchURLDelegate, public FetchFileDelegate {
 public:
  enum class State {
    kOpening,           // the opening animation plays; nothing asked yet
    kChoosing,          // start or custom panel; the request may be out
    kCheckingFolder,    // the custom location's folder is being made
    kWaitingForAnswer,  // the user chose; the download waits for the answer
    kMakingFolder,      // the install folder is made before the first attempt
    kUpdating,          // only what differs is fetched and committed
    kDownloading,       // attempts run (and the unpacking while arriving)
    kDownloaded,        // whole and verified; waits for the confirm dialog
    kInstalling,        // unpacking
    kCompleted,         // the completion panel
    kEnded,             // every later input is ignored
  };

  InstallFlow(InstallView* view, InstallPlatform* platform, FlowSettings settings);
  InstallFlow(const InstallFlow&) = delete;
  InstallFlow& operator=(const InstallFlow&) = delete;

  State state() const { return state_; }
  // Where the game goes (the install folder once the download starts).
  const std::wstring& install_folder() const { return install_folder_; }
  const std::wstring& package_path() const { return package_path_; }

  // The user's actions, forwarded by the window.
  void Start();  // the opening animation has finished
  void OnQuickInstall();
  void OnCustomInstall(const std::wstring& location_text);
  void OnBackToStart();
  // The close button, the system menu or Alt+F4: asks, shakes or closes.
  void OnCloseRequest();
  void OnUseNow();
  void OnFinish();
  // The window is going: whatever is still running is given up.
  void OnWindowClosed();
  // Windows ends the session; the process ends right after.
  void OnSessionEnding();

  // Results, from the platform.
  void OnFetchUrlDone(std::string body) override;
  void OnFetchFileProgress(const FetchProgress& progress) override;
  void OnFetchFileDone(bool succeeded, const FetchResult& result) override;
  void OnFoldersMade(int ticket, FolderOutcome outcome,
                     const net::KeptPart& kept = net::KeptPart());
  void OnRetryDue();
  void OnArrivingUnpacked(UnpackResult unpacked);
  void OnUnpacked(UnpackResult unpacked);
  void OnUpdateProgress(uint64_t fetched, uint64_t total);
  void OnUpdateCommitting();
  void OnUpdateDone(UpdateOutcome outcome);

 private:
  // The unpacking while the package arrives.
  enum class Arrival {
    kNone,       // none runs, or it was given up
    kRunning,    // it writes what has arrived
    kCommitted,  // it finishes the installation
  };

  // The release-key rule, when the build has a key.
  bool IsAnswerTrusted(const ServiceAnswer& answer);
  // False (after the shortage message) when the volume lacks room.
  bool CheckSpace();
  void BeginDownload();
  void MakeFolders(State next, const std::wstring& install_folder);
  void StartFirstAttempt(const net::KeptPart& kept);
  // An update or repair of the game in the folder, when the answer names a
  // manifest it may use.
  bool StartUpdate();
  // The manifest's request for the platform, when the answer has a usable
  // one; else empty members.
  ManifestSource UsableManifest();
  void Install();
  void FinishInstall(UnpackResult unpacked);
  // The installation ends with |text| shown, then the window closes.
  void EndWithMessage(const std::wstring& text);
  void RefusePath();

  InstallView* view_;
  InstallPlatform* platform_;
  const FlowSettings settings_;
  State state_ = State::kOpening;
  Arrival arrival_ = Arrival::kNone;
  // The confirm dialog is open: a finished download waits for its answer.
  bool confirm_open_ = false;
  // Empty until a usable answer arrived.
  std::optional<ServiceAnswer> answer_;
  std::wstring location_;        // the chosen location, or the root
  std::wstring install_folder_;  // "<location>\ORVChina" once chosen
  std::wstring package_path_;    // the current attempt's package file
  // The folder request whose result counts; others are stale.
  int folder_ticket_ = 0;
  DownloadFailures failures_;
  bool first_bytes_reported_ = false;
  // The installation was an update, which recorded its files itself.
  bool updated_ = false;
  // The UI thread's processor time from the first attempt to the download's
  // completion, for the benchmarks.
  BenchThreadInterval download_ui_time_;
};

#endif  // APP_INSTALL_FLOW_H_
