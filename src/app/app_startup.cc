#include "app/app_startup.h"

#include <commctrl.h>

#include <cstdio>

#include "app/app_global.h"
#include "app/bench_report.h"
#include "app/game_removal.h"
#include "app/install_location.h"
#include "app/uninstall_entry.h"
#include "app/uninstaller.h"
#include "app/utility_window.h"
#include "base/exit_callbacks.h"
#include "base/message_loop.h"
#include "base/named_threads.h"
#include "base/thread_table.h"
#include "log/log_assist.h"
#include "sys/file_version.h"
#include "sys/path_util.h"
#include "sys/string_util.h"
#include "sys/sys_info.h"
#include "ui/toolkit_host.h"

namespace {

constexpr int kCsidlRoamingAppData = 26;

// Start-up's log lines carry a fixed origin, the same in every build, not
// this file's name and line numbers.
constexpr char kLogSource[] = "src\\Main";
constexpr int kLogLineLanguage = 67;
constexpr int kLogLineStarted = 75;

// Asks a running instance to show itself; true when there is one.
bool SignalExistingInstance() {
  HWND existing = FindWindowExW(HWND_MESSAGE, nullptr, kUtilityWindowClass,
                                kUtilityWindowTitle);
  if (!existing || !IsWindow(existing) ||
      GetWindowLongPtrW(existing, GWLP_USERDATA) != kInstanceMarker)
    return false;
  PostMessageW(existing, kMsgShowExisting, 0, 0);
  return true;
}

void StartNamedThread(base::LazyThread& holder, const char* name, int loop_kind,
                      int thread_id) {
  base::Thread* thread = holder.Get();
  if (thread->IsRunning()) return;
  thread->SetName(name);
  base::ThreadOptions options;
  options.loop_kind = loop_kind;
  if (thread->Start(options)) base::RegisterThreadLoop(thread_id, thread->loop());
}

void StopThread(base::Thread* thread) {
  if (thread) thread->Stop();
}

// The location of an earlier installation the system lists, while its
// folder still holds the game: installing again updates it in place.
std::wstring RegisteredInstallRoot() {
  std::wstring folder = RegisteredInstallFolder();
  if (folder.empty() || !HoldsGame(folder)) return std::wstring();
  std::wstring location = LocationOfInstallFolder(folder);
  return IsLocationValid(location) ? location : std::wstring();
}

// The location of the folder this program runs from (an uninstall.exe
// started with /repair), while it holds the game.
std::wstring RepairedInstallRoot() {
  std::wstring folder = DirectoryOf(ModulePath());
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty() || !HoldsGame(folder)) return std::wstring();
  std::wstring location = LocationOfInstallFolder(folder);
  return IsLocationValid(location) ? location : std::wstring();
}

}  // namespace

std::wstring DefaultInstallRoot(int os_version_code) {
  if (os_version_code > 6) return GetSpecialFolder(kCsidlRoamingAppData, false);
  return L"C:\\Program Files";
}

int Run(int show_command) {
  (void)show_command;
  StartNamedThread(base::FileThreadHolder(), "file_thread",
                   base::MessageLoop::kLoopDefault, base::kThreadFile);
  StartNamedThread(base::IoThreadHolder(), "io_thread", base::MessageLoop::kLoopIo,
                   base::kThreadIo);

  CGlobal& global = Global();
  // A repair offers the folder it was started from, when that holds the game.
  if (global.repair) global.install_root = RepairedInstallRoot();
  if (global.install_root.empty()) global.install_root = RegisteredInstallRoot();
  if (global.install_root.empty()) global.install_root = DefaultInstallRoot(GetOsVersionCode());

  int result = 1;
  {
    base::MessageLoop ui_loop(base::MessageLoop::kLoopUi);
    if (ui_loop.name().empty()) ui_loop.set_name("ui_thread");
    base::RegisterThreadLoop(base::kThreadUi, &ui_loop);

    applog::LogAssist& log = applog::LogAssist::Instance();
    log.Init(3, L"LOGINIT\\");
    char line[64];
    snprintf(line, sizeof(line), "sys lang: %d", global.lang_id);
    log.Log(kLogSource, kLogLineLanguage, 3, line);
    log.Log(kLogSource, kLogLineStarted, 3,
            "app started " + WideToAnsi(GetModuleFileVersion(nullptr)));

    CUtilityWindow& utility = CUtilityWindow::Instance();
    if (utility.Create(global.is_chinese)) {
      ui_loop.Run();
      utility.Destroy();
    }

    StopThread(base::IoThreadHolder().Peek());
    StopThread(base::FileThreadHolder().Peek());
    StopThread(log.writer().Peek());
  }  // the UI loop goes: pending tasks dropped unrun
  BenchReport("exit");
  return result;
}

int RunEntry(HINSTANCE instance, int show_command) {
  // Without one of the uninstaller's command lines the installer runs, and
  // any command line is ignored as ever.
  UninstallCommand uninstall = UninstallCommandOfProcess();
  // A repair is an installation: the installer's window, one at a time.
  bool repairing = uninstall.kind == UninstallCommand::Kind::kRepair;
  bool uninstalling = uninstall.kind != UninstallCommand::Kind::kNone && !repairing;
  if (!uninstalling && SignalExistingInstance()) return 0;

  base::ExitCallbacks exit_callbacks;
  SetResourceModule(instance);
  SetTaskbarButtonCreatedMessage(RegisterWindowMessageW(L"TaskbarButtonCreated"));
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  DefWindowProcW(nullptr, 0, 0, 0);

  LoadSystemLanguage();
  CGlobal& global = Global();
  global.lang_id = SystemLanguage();
  global.is_chinese = IsChineseSystem();
  global.repair = repairing;

  if (uninstalling) return RunUninstaller(uninstall);
  return Run(show_command);
}
