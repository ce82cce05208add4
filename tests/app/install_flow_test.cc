// The installation flow driven by events, with a fake window and a fake
// system: each row is what happened, and what the window showed and the
// system was asked to do, in order.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/answer_signature.h"
#include "app/install_flow.h"
#include "app/install_location.h"
#include "app/installer_texts.h"
#include "app/retry_rule.h"
#include "net/url_fetcher.h"

namespace {

// Drives InstallFlow through scripted event strings, using a FakeView and a FakePlatform that both
// append tokens to one Recorder. Each case compares the whole ordered trace of what was shown and
// asked for, plus the flow's final state. FlowPlayer maps each letter to one flow call or one
// change in the fakes. A bracketed group replays its events from inside ConfirmQuit, the way a
// modal dialog's loop would. The fakes also keep the arguments they got, which later tests inspect
// for addresses, paths, sizes and options. The constants are the service answers that the letters
// A, H and T deliver.
const std::string kDigest(64, 'a');
const std::string kHttpsAnswer = R"({"downloadUrl":"https://cdn.test/p.zip","zipSize":"100",)"
                                 R"("insSize":"200","sha256":")" + kDigest + R"("})";
// The https answer with the package's manifest named.
const std::string kManifestAnswer =
    R"({"downloadUrl":"https://cdn.test/p.zip","zipSize":"100","insSize":"200",)"
    R"("sha256":")" + kDigest + R"(","manifestUrl":"https://cdn.test/p.zip.manifest",)"
    R"("manifestSha256":")" + std::string(64, 'b') + R"("})";
// Same members as kHttpsAnswer but with a plain http address; the traces show such a download gets
// no unpacking while arriving.
const std::string kHttpAnswer = R"({"downloadUrl":"http://cdn.test/p.zip","zipSize":"100",)"
                                R"("insSize":"200","sha256":")" + kDigest + R"("})";

// Cuts each wide character to one char; the paths and texts compared here are ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// What the flow made happen, one token each, in order.
class Recorder {
 public:
  void Add(const std::string& token) { tokens_.push_back(token); }
  // Tokens joined by single spaces, with no leading or trailing space; an empty log gives "".
  std::string Joined() const {
    std::string all;
    for (const std::string& token : tokens_) all += (all.empty() ? "" : " ") + token;
    return all;
  }

 private:
  std::vector<std::string> tokens_;
};

// Logs each view call as a token, and keeps shown messages and arrived byte counts for tests that
// inspect them.
class FakeView : public InstallView {
 public:
  explicit FakeView(Recorder* log) : log_(log) {}

  void ShowPanel(Panel panel) override {
    // Any panel other than the download panel is logged as the completion panel.
    log_->Add(panel == Panel::kDownload ? "panel:download" : "panel:complete");
  }
  void ShowPathError() override { log_->Add("path-error"); }
  void SetProgress(double fraction) override {
    // Rounded to a whole percent: a fraction of 0.4 logs progress:40, and 0.95 logs progress:95.
    log_->Add("progress:" + std::to_string(static_cast<int>(fraction * 100 + 0.5)));
  }
  void ShowInstalling() override { log_->Add("installing"); }
  void ShowFailed() override { log_->Add("failed"); }
  // Kept out of the log: the bytes ride along with the progress.
  void ShowArrived(int64_t arrived_bytes, int64_t total) override {
    arrived.push_back(std::to_string(arrived_bytes) + "/" + std::to_string(total));
  }
  // The full text goes into messages; the log gets only its short name.
  void ShowMessage(const std::wstring& text) override {
    messages.push_back(text);
    log_->Add("message:" + MessageName(text));
  }
  bool ConfirmQuit() override {
    log_->Add("confirm");
    // The dialog's own loop runs what arrives meanwhile.
    if (while_confirm) while_confirm();
    return confirm_answer;
  }
  void Shake() override { log_->Add("shake"); }
  void Close() override { log_->Add("close"); }
  InstallOptions ChosenOptions() override { return options; }

  // Known texts are compared in their English form, InstallerText(..., false). The shortage text
  // holds a size, so it is found by a fragment instead. Any other text is logged in full, so an
  // unexpected message shows up in the trace.
  static std::string MessageName(const std::wstring& text) {
    if (text == InstallerText(kTextServerError, false)) return "server-error";
    if (text.find(L"requires at least") != std::wstring::npos) return "shortage";
    if (text == kTextNoDiskSpace) return "no-disk";
    if (text == kTextCannotConnect) return "cannot-connect";
    if (text == kTextFileOccupied) return "occupied";
    if (text == InstallerText(kTextFolderBusy, false)) return "busy";
    if (text == InstallerText(kTextCannotUpdateFolder, false)) return "cannot-update";
    return Narrow(text);
  }

  bool confirm_answer = false;
  std::function<void()> while_confirm;
  InstallOptions options;
  std::vector<std::wstring> messages;
  std::vector<std::string> arrived;

 private:
  Recorder* log_;
};

// Logs each system request and keeps its arguments; room and arriving are the two fields the
// events change.
class FakePlatform : public InstallPlatform {
 public:
  explicit FakePlatform(Recorder* log) : log_(log) {}

  void RequestAnswer(const std::string& url) override {
    requests.push_back(url);
    log_->Add("request");
  }
  // Returns room, which 'L' sets to false and tests may set back.
  bool HasRoom(const std::wstring& path, uint64_t zip_size, uint64_t install_size) override {
    room_checks.push_back(Narrow(path) + " " + std::to_string(zip_size) + " " +
                          std::to_string(install_size));
    return room;
  }
  // The ticket is kept so that 'F', 'f', 'r', 'b' and 'K' answer this call, and 'o' answers the
  // one before it.
  void MakeFolders(int ticket, const std::wstring& folder, const std::wstring& package,
                   const net::PackageIdentity& identity) override {
    last_ticket = ticket;
    folders.push_back(Narrow(folder) + " " + Narrow(package));
    identities.push_back(identity);
    log_->Add("folders");
  }
  void StartDownload(const DownloadAttempt& attempt) override {
    attempts.push_back(attempt);
    // Logged as download+arriving when the attempt unpacks while arriving, continue when it
    // resumes a kept part, and download otherwise.
    arriving = !attempt.unpack_while_arriving.empty();
    log_->Add(arriving ? "download+arriving" : attempt.kept.empty() ? "download" : "continue");
  }
  // Recorded as an attempt without unpacking while arriving, so the fake also stops treating an
  // arriving unpacking as running.
  void RetryDownload(const std::string& url, const std::wstring& path) override {
    DownloadAttempt attempt;
    attempt.url = url;
    attempt.path = path;
    attempts.push_back(attempt);
    arriving = false;
    log_->Add("retry");
  }
  void ScheduleRetry() override { log_->Add("wait"); }
  void CancelTransfers() override { log_->Add("cancel"); }
  void KeepDownloadForNextRun() override { log_->Add("keep"); }
  // Only succeeds while an arriving unpacking runs. 'W', 'w' and 'g' clear that, so a commit after
  // them is logged as refused.
  bool CommitArriving() override {
    log_->Add(arriving ? "commit" : "commit-refused");
    return arriving;
  }
  void AbandonArriving() override { log_->Add("abandon"); }
  void StartUpdate(const UpdateTask& task) override {
    updates.push_back(task);
    log_->Add(task.repair ? "repair" : "update");
  }
  void RecordInstalledFiles(const std::wstring& folder, const ManifestSource& manifest) override {
    recorded = Narrow(folder) + " " + manifest.url;
    log_->Add("record");
  }
  void Unpack(const std::wstring& package, const std::wstring& folder) override {
    unpacked.push_back(Narrow(package) + " " + Narrow(folder));
    log_->Add("unpack");
  }
  void WriteShortcuts(const std::wstring& folder, const InstallOptions& options) override {
    shortcut_folder = Narrow(folder);
    shortcut_options = options;
    log_->Add("shortcuts");
  }
  void OpenWebSite() override { log_->Add("site"); }
  void WriteMarker(const std::wstring&) override { log_->Add("marker"); }
  void Register(const std::wstring& folder, uint64_t installed_bytes) override {
    registered = Narrow(folder) + " " + std::to_string(installed_bytes);
    log_->Add("register");
  }
  void DeletePackage(const std::wstring& path) override {
    deleted.push_back(Narrow(path));
    log_->Add("delete");
  }
  void LaunchGame(const std::wstring& folder) override {
    launched = Narrow(folder);
    log_->Add("launch");
  }
  // Starts at 1000 and moves on by one per call, so package names differ per attempt, such as
  // AppPackZip1001 and then AppPackZip1002 after a retry.
  int64_t NowSeconds() override { return now++; }

  bool room = true;
  bool arriving = false;  // an unpacking while arriving runs
  int last_ticket = 0;
  int64_t now = 1000;
  std::vector<std::string> requests, room_checks, folders, unpacked, deleted;
  std::vector<net::PackageIdentity> identities;
  std::vector<DownloadAttempt> attempts;
  std::vector<UpdateTask> updates;
  std::string shortcut_folder, launched, registered, recorded;
  InstallOptions shortcut_options;

 private:
  Recorder* log_;
};

// The request address, identity values and quick-install root the expected traces and paths are
// written against.
FlowSettings TestSettings() {
  FlowSettings settings;
  settings.service_endpoint = "https://svc.test/quill/orv/download";
  settings.version = "1.0.0.1";
  settings.mac_address = "0A1B2C3D4E5F";
  settings.os_name = "Windows10";
  settings.install_root = L"C:\\Root";
  return settings;
}

// One installation, played from event letters:
//   S opening done   A answer (https)  H answer (plain http)  a unusable answer
//   Q "Install now"  C custom "D:\Games"  c custom "D:\a<b"  B back  L volume full
//   F folders made   f folders refused   o the folders of the request before made
//   r an unpacking cut short there cannot be recovered   b another run holds the folder
//   K folders made, with a quarter of the package an earlier run left
//   P progress 50 %  D downloaded  X attempt failed (connection)  N disk full
//   M digest mismatch  R the pause before the next attempt is over
//   W unpacked while arriving  w that unpacking given up  g given up, its result
//   still on the way  U unpacked  u unpack failed  v unpack ran out of space
//   x close  [..]y / [..]n close: the events inside happen while the confirm
//   dialog is open, then "Yes" or "No"
//   E "Use now"  G "Complete"  Z the window closed  e the session ends
//   T answer naming a manifest  p update progress 50 of 200 bytes  k the update
//   commits  1 updated  2 update handed to the whole package  3 update out of
//   space  4 update could not replace a file
net::KeptPart KeptPartOfEarlierRun() {
  // 25 of 100 bytes, in a package under C:\Root rather than the chosen folder. The later test
  // expects it to be continued, unpacked and deleted under this name.
  net::KeptPart kept;
  kept.path = L"C:\\Root\\ORVChina\\AppPackZip900.zip";
  kept.bytes = 25;
  kept.total = 100;
  kept.validator = "\"v1\"";
  return kept;
}

// Member order matters: view_ and platform_ take &log_, and flow_ takes their addresses, so each
// must be built before the next.
class FlowPlayer {
 public:
  FlowPlayer() : FlowPlayer(TestSettings()) {}
  explicit FlowPlayer(FlowSettings settings)
      : view_(&log_), platform_(&log_), flow_(&view_, &platform_, std::move(settings)) {}

  void Play(const std::string& events) {
    for (size_t i = 0; i < events.size(); ++i) {
      char e = events[i];
      if (e == '[') {
        size_t end = events.find(']', i);
        // The first ']' closes the group, so brackets cannot nest.
        ASSERT_NE(end, std::string::npos) << "unclosed [ in " << events;
        ASSERT_LT(end + 1, events.size()) << "no answer after ] in " << events;
        std::string inside = events.substr(i + 1, end - i - 1);
        // The letter after ']' decides ConfirmQuit's answer; only 'y' means Yes.
        view_.confirm_answer = events[end + 1] == 'y';
        // Recursion: the inner events are played from inside the dialog, with their text captured
        // by value.
        view_.while_confirm = [this, inside] { Play(inside); };
        flow_.OnCloseRequest();
        // Reset, so a later plain 'x' gets a dialog with no nested events and "No".
        view_.while_confirm = nullptr;
        view_.confirm_answer = false;
        i = end + 1;
        continue;
      }
      Event(e);
    }
  }

  void Event(char e) {
    // A fresh result per event; the failure letters set only its code.
    FetchResult result;
    switch (e) {
      case 'S': flow_.Start(); break;
      case 'A': flow_.OnFetchUrlDone(kHttpsAnswer); break;
      case 'H': flow_.OnFetchUrlDone(kHttpAnswer); break;
      case 'T': flow_.OnFetchUrlDone(kManifestAnswer); break;
      case 'p': flow_.OnUpdateProgress(50, 200); break;
      case 'k': flow_.OnUpdateCommitting(); break;
      case '1': flow_.OnUpdateDone(UpdateOutcome::kUpdated); break;
      case '2': flow_.OnUpdateDone(UpdateOutcome::kWholePackage); break;
      case '3': flow_.OnUpdateDone(UpdateOutcome::kNoSpace); break;
      case '4': flow_.OnUpdateDone(UpdateOutcome::kFailed); break;
      case 'a': flow_.OnFetchUrlDone(""); break;
      case 'Q': flow_.OnQuickInstall(); break;
      case 'C': flow_.OnCustomInstall(L"D:\\Games"); break;
      case 'c': flow_.OnCustomInstall(L"D:\\a<b"); break;
      case 'B': flow_.OnBackToStart(); break;
      case 'L': platform_.room = false; break;
      case 'F': flow_.OnFoldersMade(platform_.last_ticket, FolderOutcome::kMade); break;
      case 'f': flow_.OnFoldersMade(platform_.last_ticket, FolderOutcome::kNotMade); break;
      case 'r': flow_.OnFoldersMade(platform_.last_ticket, FolderOutcome::kUnrecoverable); break;
      case 'b': flow_.OnFoldersMade(platform_.last_ticket, FolderOutcome::kBusy); break;
      case 'o': flow_.OnFoldersMade(platform_.last_ticket - 1, FolderOutcome::kMade); break;
      case 'K':
        flow_.OnFoldersMade(platform_.last_ticket, FolderOutcome::kMade, KeptPartOfEarlierRun());
        break;
      // The traces show the bar at four fifths of the download fraction: 0.5 logs progress:40, the
      // kept 25/100 logs 20, and update bytes 50/200 log 20.
      case 'P': flow_.OnFetchFileProgress(FetchProgress{0.5, 50, 100}); break;
      case 'D': flow_.OnFetchFileDone(true, result); break;
      case 'X': result.code = net::kFetchErrorNone; flow_.OnFetchFileDone(false, result); break;
      case 'N': result.code = net::kFetchErrorReserve; flow_.OnFetchFileDone(false, result); break;
      case 'M': result.code = net::kFetchErrorDigest; flow_.OnFetchFileDone(false, result); break;
      case 'R': flow_.OnRetryDue(); break;
      // Marks the arriving unpacking as ended before it is reported, as a finished unpacking would
      // be.
      case 'W':
        platform_.arriving = false;
        flow_.OnArrivingUnpacked(UnpackResult::kUnpacked);
        break;
      case 'w':
        platform_.arriving = false;
        flow_.OnArrivingUnpacked(UnpackResult::kFailed);
        break;
      // Only the fake learns the unpacking has ended; the flow hears later through 'w'. A 'D' in
      // between finds the commit refused.
      case 'g': platform_.arriving = false; break;
      case 'U': flow_.OnUnpacked(UnpackResult::kUnpacked); break;
      case 'u': flow_.OnUnpacked(UnpackResult::kFailed); break;
      case 'v': flow_.OnUnpacked(UnpackResult::kNoSpace); break;
      case 'x': flow_.OnCloseRequest(); break;
      case 'E': flow_.OnUseNow(); break;
      case 'G': flow_.OnFinish(); break;
      case 'Z': flow_.OnWindowClosed(); break;
      case 'e': flow_.OnSessionEnding(); break;
      default: ADD_FAILURE() << "unknown event " << e;
    }
  }

  Recorder log_;
  FakeView view_;
  FakePlatform platform_;
  InstallFlow flow_;
};

// Same as Repeated in the signature test; kept separate because each test file has its own unnamed
// namespace.
std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// What the quick path shows and starts up to a running https download.
const std::string kToDownload = "request panel:download folders download+arriving";
// The completion panel and the steps after it.
const std::string kCompleteSteps =
    "progress:95 panel:complete shortcuts site marker register delete";
// From a download that arrived whole (unpacked while arriving) to completion.
const std::string kToComplete = "installing commit " + kCompleteSteps;

// Rows cover the answer, the choice of path, folder making, download, retry and closing. The retry
// rows match the retry rule: 255 failures each wait and retry, and the 256th ends with
// cannot-connect. A third digest mismatch ends the same way.
TEST(InstallFlowTest, EventsLeadToWhatTheWindowShowsAndTheSystemDoes) {
  const struct {
    const char* name;
    std::string events;
    std::string expected;
    InstallFlow::State state;
  } cases[] = {
      {"unusable answer", "Sa", "request failed message:server-error close",
       InstallFlow::State::kEnded},
      {"unusable answer after the user chose", "SQa",
       "request panel:download failed message:server-error close", InstallFlow::State::kEnded},
      {"quick path, unpacked while arriving", "SAQFPDW",
       kToDownload + " progress:40 " + kToComplete, InstallFlow::State::kCompleted},
      {"quick path before the answer waits for it", "SQAFDW",
       "request panel:download folders download+arriving " + kToComplete,
       InstallFlow::State::kCompleted},
      {"input during the opening animation is ignored", "QCxS",
       "confirm request", InstallFlow::State::kChoosing},
      {"plain http: unpacked once whole", "SHQFDU",
       "request panel:download folders download installing unpack " + kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"arriving given up before the end: the whole file", "SAQFwDU",
       kToDownload + " installing unpack " + kCompleteSteps, InstallFlow::State::kCompleted},
      {"arriving given up, its result still on the way: the whole file", "SAQFgDwU",
       kToDownload + " installing commit-refused unpack " + kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"arriving given up after the commit: the whole file", "SAQFDwU",
       kToDownload + " installing commit unpack " + kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"custom path: refused text, then a folder that cannot be made, then made", "SAcCfCFFDW",
       "request path-error folders path-error folders panel:download folders "
       "download+arriving " + kToComplete, InstallFlow::State::kCompleted},
      {"custom path: back while the folder is made drops it", "SACBF",
       "request folders", InstallFlow::State::kChoosing},
      {"custom path: a second press while the folder is made", "SACCF",
       "request folders panel:download folders", InstallFlow::State::kMakingFolder},
      {"custom path: back, then again: the first folder's result is stale", "SACBCoF",
       "request folders folders panel:download folders", InstallFlow::State::kMakingFolder},
      {"shortage: the message, and the user stays", "SALQ", "request message:shortage",
       InstallFlow::State::kChoosing},
      {"shortage on the custom path", "SALC", "request message:shortage",
       InstallFlow::State::kChoosing},
      // Told before a byte is downloaded, and on the custom panel too.
      {"an unpacking cut short cannot be recovered", "SAQr",
       "request panel:download folders failed message:cannot-update close",
       InstallFlow::State::kEnded},
      {"custom path: an unpacking cut short cannot be recovered", "SACr",
       "request folders failed message:cannot-update close", InstallFlow::State::kEnded},
      {"another run holds the folder", "SAQb",
       "request panel:download folders failed message:busy close", InstallFlow::State::kEnded},
      {"custom path: another run holds the folder", "SACb",
       "request folders failed message:busy close", InstallFlow::State::kEnded},
      {"custom path, no answer yet: another run holds the folder", "SCb",
       "request folders failed message:busy close", InstallFlow::State::kEnded},
      {"install folder cannot be made", "SAQf", "request panel:download folders failed message:occupied close",
       InstallFlow::State::kEnded},
      {"disk full on the download", "SAQFN",
       kToDownload + " delete failed message:no-disk close", InstallFlow::State::kEnded},
      {"retries, then connected", "SAQFXwRXRDU",
       kToDownload + " wait retry wait retry installing unpack " + kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"255 retries, then unable to connect", "SAQF" + Repeat("XR", kMaxRetries) + "X",
       kToDownload + Repeat(" wait retry", kMaxRetries) + " delete failed message:cannot-connect close",
       InstallFlow::State::kEnded},
      {"three digest mismatches", "SAQFMRMRM",
       kToDownload + " wait retry wait retry delete failed message:cannot-connect close",
       InstallFlow::State::kEnded},
      {"close before installing, No continues", "SAQF[]nDW",
       kToDownload + " confirm " + kToComplete, InstallFlow::State::kCompleted},
      {"close before installing, Yes cancels and ends", "SAQF[]yDW",
       kToDownload + " confirm cancel abandon close", InstallFlow::State::kEnded},
      {"close before the answer, Yes", "S[]yA", "request confirm cancel abandon close",
       InstallFlow::State::kEnded},
      {"download finishes while the dialog is open: waits, installs after No", "SAQF[PD]nW",
       kToDownload + " confirm progress:40 " + kToComplete, InstallFlow::State::kCompleted},
      {"download finishes while the dialog is open, then Yes", "SAQF[D]yW",
       kToDownload + " confirm cancel abandon close", InstallFlow::State::kEnded},
      {"the download fails for good while the dialog is open, then Yes", "SAQF[N]y",
       kToDownload + " confirm delete failed message:no-disk close", InstallFlow::State::kEnded},
      {"close while installing: the shake and nothing else", "SAQFDxxW",
       kToDownload + " installing commit shake shake " + kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"close after completion", "SAQFDWx", kToDownload + " " + kToComplete + " close",
       InstallFlow::State::kEnded},
      {"Complete", "SAQFDWG", kToDownload + " " + kToComplete + " close",
       InstallFlow::State::kEnded},
      {"Use now", "SAQFDWE", kToDownload + " " + kToComplete + " launch close",
       InstallFlow::State::kEnded},
      {"unpacking fails", "SHQFDu",
       "request panel:download folders download installing unpack delete failed message:occupied close",
       InstallFlow::State::kEnded},
      {"the session ends while downloading: the part kept, nothing more", "SAQFPeDW",
       kToDownload + " progress:40 keep", InstallFlow::State::kEnded},
      {"the session ends on the completion panel", "SAQFDWe",
       kToDownload + " " + kToComplete, InstallFlow::State::kEnded},
      {"a part an earlier run left: continued, unpacked once whole", "SAQKPDU",
       "request panel:download folders progress:20 continue progress:40 installing unpack " +
           kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"unpacking runs out of space", "SHQFDv",
       "request panel:download folders download installing unpack delete failed message:no-disk close",
       InstallFlow::State::kEnded},
      {"arriving given up after the commit, then no space for the whole file", "SAQFDwv",
       kToDownload + " installing commit unpack delete failed message:no-disk close",
       InstallFlow::State::kEnded},
      {"results after the window closed are dropped", "SAQFZDWUP", kToDownload + " abandon",
       InstallFlow::State::kEnded},
  };
  for (const auto& c : cases) {
    // Long event strings, such as the 255 "XR" pairs, are cut to 40 characters in the trace.
    SCOPED_TRACE(std::string(c.name) + ": events \"" +
                 (c.events.size() > 40 ? c.events.substr(0, 40) + "..." : c.events) + "\"");
    FlowPlayer player;
    player.Play(c.events);
    EXPECT_EQ(player.log_.Joined(), c.expected);
    // Compared as ints, so a wrong state prints as a number.
    EXPECT_EQ(static_cast<int>(player.flow_.state()), static_cast<int>(c.state));
  }
}

TEST(InstallFlowTest, ABuildWithAReleaseKeyTakesOnlyAnswersItSigned) {
  // Signed by OpenSSL with the private half of this key (answer_signature_test).
  const std::string key = ReleaseKeyFromConfig(
      "d272c04cf2a9a89b78c4fb98e9dfbc7ec09933f4879aefbd422352f8beb246f5"
      "a3a8c4bffc676a343ca5ec01d3344213d6fa193b46ce471c90476430f92114e4");
  // The five signed members with no closing brace; each row adds a signature or just "}".
  const std::string members =
      R"({"downloadUrl":"https://localhost:8643/pkg/VelmoraGame.zip","zipSize":"1234",)"
      R"("insSize":"5678","sha256":")" + Repeat("ab", 32) + R"(")";
  const std::string signature =
      "L/0et0ItuECd8L4w8KtVz2Tb2cL5InMkC3aPQedtCxLrWtKR9G1iiaV3nxPyWeYhLOv+sCclilUpzj/KLLFcZQ==";
  const struct { const char* name; std::string key; std::string answer; bool taken; } cases[] = {
      {"signed", key, members + R"(,"signature":")" + signature + R"("})", true},
      {"unsigned", key, members + "}", false},
      {"the usual unsigned answer", key, kHttpsAnswer, false},
      {"no key built in: unsigned taken", "", members + "}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowSettings settings = TestSettings();
    settings.release_public_key = c.key;
    FlowPlayer player(settings);
    // The letters only deliver fixed answers, so the answer under test is handed straight to
    // OnFetchUrlDone between "S" and "Q".
    player.Play("S");
    player.flow_.OnFetchUrlDone(c.answer);
    player.Play("Q");
    // A refused answer ends like an unusable one, with the server error, and no folders are made.
    EXPECT_EQ(player.log_.Joined(), c.taken ? "request panel:download folders"
                                            : "request failed message:server-error close");
  }
}

// An answer naming a manifest updates the folder first; the whole package
// only when the update hands over, or a part of it is there to continue.
TEST(InstallFlowTest, AManifestMakesAnUpdateFirst) {
  // Trace up to the update request; no download is started before the update hands over.
  const std::string to_update = "request panel:download folders update";
  const struct {
    const char* name;
    std::string events;
    std::string expected;
    InstallFlow::State state;
  } cases[] = {
      {"updated", "STQFpk1", to_update + " progress:20 installing " + kCompleteSteps,
       InstallFlow::State::kCompleted},
      {"handed to the whole package, then recorded", "STQF2DW",
       to_update + " download+arriving installing commit progress:95 panel:complete shortcuts "
                   "site marker register record delete",
       InstallFlow::State::kCompleted},
      {"out of space", "STQFp3", to_update + " progress:20 failed message:no-disk close",
       InstallFlow::State::kEnded},
      {"a file held", "STQFk4", to_update + " installing failed message:occupied close",
       InstallFlow::State::kEnded},
      {"a part of the whole package is continued instead", "STQK",
       "request panel:download folders progress:20 continue", InstallFlow::State::kDownloading},
      {"closing asks while fetching; yes stops it", "STQF[]y",
       to_update + " confirm cancel abandon close", InstallFlow::State::kEnded},
      {"closing shakes once committing", "STQFkx", to_update + " installing shake",
       InstallFlow::State::kInstalling},
      {"an update result after the end is ignored", "STQF[]y1",
       to_update + " confirm cancel abandon close", InstallFlow::State::kEnded},
  };
  // A fresh player per row, so no state carries over between rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowPlayer player;
    player.Play(c.events);
    EXPECT_EQ(player.log_.Joined(), c.expected);
    EXPECT_EQ(static_cast<int>(player.flow_.state()), static_cast<int>(c.state));
  }
  // The update gets the folder, the manifest and the package's address; the
  // size line counts what the update fetches.
  FlowPlayer player;
  player.Play("STQFp");
  // Only one update is asked for in the whole run.
  ASSERT_EQ(player.platform_.updates.size(), 1u);
  const UpdateTask& task = player.platform_.updates[0];
  EXPECT_EQ(Narrow(task.install_folder), "C:\\Root\\ORVChina");
  EXPECT_EQ(task.manifest.url, "https://cdn.test/p.zip.manifest");
  EXPECT_EQ(task.manifest.sha256, std::string(64, 'b'));
  // zip_size comes from the answer's zipSize, 100, and package_sha256 from its sha256.
  EXPECT_EQ(task.manifest.zip_size, 100u);
  EXPECT_EQ(task.manifest.package_sha256, kDigest);
  EXPECT_EQ(task.download_url, "https://cdn.test/p.zip");
  EXPECT_FALSE(task.repair);
  // The 'p' event's 50 of 200 bytes reach the size line.
  EXPECT_EQ(player.view_.arrived, std::vector<std::string>{"50/200"});
}

TEST(InstallFlowTest, EachStepGetsTheValuesOfThisInstallation) {
  FlowPlayer player;
  player.view_.options.autorun = true;
  player.view_.options.taskbar_pin = false;
  // Custom path after the answer, made twice, one failed attempt, the retry, the download and the
  // unpack.
  player.Play("SACFFXRDU");
  FakePlatform& platform = player.platform_;
  ASSERT_EQ(platform.requests.size(), 1u);
  EXPECT_EQ(platform.requests[0], "https://svc.test/quill/orv/download?version=1.0.0.1"
                                  "&mac_address=0A1B2C3D4E5F&platform=Windows10");
  // The custom location, its folder, and the package file of each attempt.
  EXPECT_EQ(platform.room_checks,
            std::vector<std::string>{"D:\\Games\\ORVChina\\AppPackZip1001.zip 100 200"});
  EXPECT_EQ(platform.folders,
            (std::vector<std::string>{
                "D:\\Games\\ORVChina D:\\Games\\ORVChina\\AppPackZip1001.zip",
                "D:\\Games\\ORVChina D:\\Games\\ORVChina\\AppPackZip1001.zip"}));
  // The first attempt comes from StartDownload and the second from RetryDownload, each with its
  // own package name because NowSeconds moved on.
  ASSERT_EQ(platform.attempts.size(), 2u);
  EXPECT_EQ(platform.attempts[0].url.rfind("https://cdn.test/p.zip?sign=", 0), 0u)
      << platform.attempts[0].url;
  EXPECT_EQ(Narrow(platform.attempts[0].path), "D:\\Games\\ORVChina\\AppPackZip1001.zip");
  EXPECT_EQ(platform.attempts[0].sha256, kDigest);
  // An https answer unpacks while arriving into the install folder.
  EXPECT_EQ(Narrow(platform.attempts[0].unpack_while_arriving), "D:\\Games\\ORVChina");
  EXPECT_EQ(platform.attempts[1].url.rfind("https://cdn.test/p.zip?sign=", 0), 0u);
  EXPECT_EQ(Narrow(platform.attempts[1].path), "D:\\Games\\ORVChina\\AppPackZip1002.zip");
  // The last attempt's file is the one unpacked and deleted.
  EXPECT_EQ(platform.unpacked,
            std::vector<std::string>{"D:\\Games\\ORVChina\\AppPackZip1002.zip D:\\Games\\ORVChina"});
  // Only the last attempt's package is deleted.
  EXPECT_EQ(platform.deleted, std::vector<std::string>{"D:\\Games\\ORVChina\\AppPackZip1002.zip"});
  EXPECT_EQ(platform.shortcut_folder, "D:\\Games\\ORVChina");
  EXPECT_TRUE(platform.shortcut_options.autorun);
  EXPECT_FALSE(platform.shortcut_options.taskbar_pin);
  // Listed with the answer's installed size.
  EXPECT_EQ(platform.registered, "D:\\Games\\ORVChina 200");
  EXPECT_EQ(Narrow(player.flow_.install_folder()), "D:\\Games\\ORVChina");
}

// The package is named for the journal only once the answer is known; a
// part an earlier run left is continued, unpacked and deleted under its own
// name.
TEST(InstallFlowTest, AnEarlierRunsPartIsContinuedUnderItsOwnName) {
  FlowPlayer player;
  // Custom folder check, folders made, a kept part offered, the download, then the unpack.
  player.Play("SACFKDU");
  FakePlatform& platform = player.platform_;
  ASSERT_EQ(platform.identities.size(), 2u);
  EXPECT_TRUE(platform.identities[0].empty()) << "the custom folder's check, before the answer";
  EXPECT_EQ(platform.identities[1].address, "https://cdn.test/p.zip");
  EXPECT_EQ(platform.identities[1].zip_size, 100);
  EXPECT_EQ(platform.identities[1].sha256, kDigest);
  ASSERT_EQ(platform.attempts.size(), 1u);
  // The attempt carries the same package identity the second folder request was given.
  EXPECT_TRUE(platform.attempts[0].package == platform.identities[1]);
  EXPECT_EQ(Narrow(platform.attempts[0].path), "C:\\Root\\ORVChina\\AppPackZip900.zip");
  EXPECT_EQ(platform.attempts[0].kept.bytes, 25);
  // A continued part is not unpacked while arriving; it is unpacked once whole.
  EXPECT_TRUE(platform.attempts[0].unpack_while_arriving.empty());
  EXPECT_EQ(platform.unpacked,
            std::vector<std::string>{"C:\\Root\\ORVChina\\AppPackZip900.zip D:\\Games\\ORVChina"});
  EXPECT_EQ(platform.deleted, std::vector<std::string>{"C:\\Root\\ORVChina\\AppPackZip900.zip"});
  // The size line starts from the kept 25 bytes of the kept total, 100.
  EXPECT_EQ(player.view_.arrived, std::vector<std::string>{"25/100"})
      << "the size line starts from the kept bytes";
}

TEST(InstallFlowTest, TheSizeLineHearsTheBytesOfTheDownloadOnly) {
  struct Case {
    const char* events;
    std::vector<std::string> arrived;
  } cases[] = {
      {"SAQF", {"0/100"}},                  // nothing yet, the answer's size
      {"SAQFPP", {"0/100", "50/100", "50/100"}},
      {"SAQFPDWP", {"0/100", "50/100"}},  // none once installing
      {"SQ", {}},                           // no answer, no download
  };
  // A fresh player per row; arrived holds every size line shown, in order.
  for (const Case& c : cases) {
    FlowPlayer player;
    player.Play(c.events);
    EXPECT_EQ(player.view_.arrived, c.arrived) << c.events;
  }
}

TEST(InstallFlowTest, QuickPathUsesTheRootAndTheShortageNamesTheNeed) {
  FlowPlayer player;
  // Room is withdrawn before "Install now", so the first press gets the shortage message.
  player.Play("SAL");
  player.Play("Q");
  ASSERT_EQ(player.view_.messages.size(), 1u);
  // The message is for the answer's sizes, 100 and 200 bytes.
  EXPECT_EQ(player.view_.messages[0], ShortageText(false, NeededBytes(100, 200)));
  player.platform_.room = true;
  // With room back, the quick path uses the root's folder. Pressing "Use now" before anything is
  // downloaded launches nothing.
  player.Play("QFE");
  EXPECT_EQ(player.platform_.folders,
            std::vector<std::string>{"C:\\Root\\ORVChina C:\\Root\\ORVChina\\AppPackZip1000.zip"});
  // Nothing was downloaded: the launch waits for completion.
  EXPECT_EQ(player.platform_.launched, "");
  // After the download and the arriving unpacking, "Use now" launches the game from the root's
  // folder.
  player.Play("DWE");
  EXPECT_EQ(player.platform_.launched, "C:\\Root\\ORVChina");
}

}  // namespace
