#include "app/uninstaller.h"

#include <windows.h>

#include <memory>
#include <string>

#include "app/app_config.h"
#include "app/app_global.h"
#include "app/bench_report.h"
#include "app/game_removal.h"
#include "app/installer_texts.h"
#include "app/ui_up_date.h"
#include "app/uninstall_entry.h"
#include "base/message_loop.h"
#include "base/scoped_handle.h"
#include "base/thread_table.h"
#include "sys/folder_lock.h"
#include "sys/path_util.h"
#include "sys/string_util.h"
#include "ui/gdi_resource.h"

namespace {

constexpr int kRemoved = 0;
constexpr int kNotRemoved = 1;
// How long the copy waits for the first process to end before it gives up
// removing that one's file; it ends right after it hears the outcome.
constexpr DWORD kParentExitWaitMs = 30000;
constexpr wchar_t kCopyPrefix[] = L"-uninstall-";

std::wstring CopyPattern() { return AnsiToWide(config::kProductId) + kCopyPrefix + L"*.exe"; }

std::wstring CopyNameFor(DWORD process_id) {
  return AnsiToWide(config::kProductId) + kCopyPrefix + std::to_wstring(process_id) + L".exe";
}

// One event per outcome, named after the first process.
std::wstring OutcomeEventName(DWORD process_id, bool removed) {
  return L"Local\\" + AnsiToWide(config::kProductId) + kCopyPrefix +
         std::to_wstring(process_id) + (removed ? L"-removed" : L"-kept");
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  return path;  // ends in a separator
}

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(path);
}

// Copies a run cut short left behind (a killed copy outlives its command
// interpreter's clean-up); a copy that still runs cannot be deleted and stays.
void DeleteStaleCopies(const std::wstring& temp) {
  WIN32_FIND_DATAW found;
  base::ScopedFindHandle find(FindFirstFileW((temp + CopyPattern()).c_str(), &found));
  if (!find.IsValid()) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileW((temp + found.cFileName).c_str());
  } while (FindNextFileW(find.Get(), &found));
}

// The dialogs of an uninstall that is not quiet: the skinned dialog on its
// own, with the UI loop and drawing resources it needs.
class UninstallDialogs {
 public:
  explicit UninstallDialogs(bool quiet) {
    if (quiet) return;
    loop_ = std::make_unique<base::MessageLoop>(base::MessageLoop::kLoopUi);
    loop_->set_name("ui_thread");
    base::RegisterThreadLoop(base::kThreadUi, loop_.get());
    CGDIResource::Instance().Initialize();
  }
  ~UninstallDialogs() {
    if (loop_) CGDIResource::Instance().Shutdown();
  }
  UninstallDialogs(const UninstallDialogs&) = delete;
  UninstallDialogs& operator=(const UninstallDialogs&) = delete;

  // Quiet: yes without asking.
  bool Ask(InstallerTextId question) {
    if (!loop_) return true;
    CUIUpDate dialog;
    if (!dialog.Create(nullptr)) return false;
    dialog.SetQuestion(InstallerText(question, Global().is_chinese));
    Report(&dialog);
    return dialog.DoModal() == 1;
  }

  // {FOLDER} in the text is |folder|.
  void Tell(InstallerTextId message, const std::wstring& folder = std::wstring()) {
    if (!loop_) return;
    CUIUpDate dialog;
    dialog.set_mode(CUIUpDate::kModeMessage);
    if (!dialog.Create(nullptr)) return;
    dialog.SetMessage(ReplaceAll(InstallerText(message, Global().is_chinese), L"{FOLDER}", folder));
    Report(&dialog);
    dialog.DoModal();
  }

 private:
  static void Report(CUIUpDate* dialog) {
    BenchReport("dialog", std::wstring(dialog->skin()) + L" " + dialog->ShownText());
  }

  std::unique_ptr<base::MessageLoop> loop_;
};

int Uninstall(const std::wstring& install_folder, UninstallDialogs* dialogs_in) {
  UninstallDialogs& dialogs = *dialogs_in;
  if (!HoldsGame(install_folder)) {
    dialogs.Tell(kTextNotInstalledHere);
    return kNotRemoved;
  }
  // Held until this copy ends, through the removal of the folder itself.
  if (!HoldFolderLock(AnsiToWide(config::kProductId), install_folder)) {
    dialogs.Tell(kTextFolderBusy);
    return kNotRemoved;
  }
  if (!dialogs.Ask(kTextUninstallQuestion)) return kNotRemoved;
  if (RemoveGameFiles(install_folder) > 0) {
    // The entry and the uninstaller stay, so that a later uninstall
    // finishes the job.
    dialogs.Tell(kTextFilesInUse);
    return kNotRemoved;
  }
  // Told now, while the uninstaller and the entry are still there: once
  // the first process hears "removed", the folder must be able to go.
  if (!FolderCanGo(install_folder)) {
    dialogs.Tell(kTextFolderStays, install_folder);
    return kNotRemoved;
  }
  return kRemoved;
}

std::wstring ImagePathOf(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, &path[0], &length)) return std::wstring();
  path.resize(length);
  return path;
}

// Phase 1, in the install folder.
int UninstallFromInstallFolder(bool quiet) {
  std::wstring self = ModulePath();
  std::wstring temp = TempFolder();
  std::wstring system = SystemFolder();
  if (self.empty() || temp.empty() || system.empty()) return kNotRemoved;
  DeleteStaleCopies(temp);
  DWORD id = GetCurrentProcessId();
  std::wstring copy_name = CopyNameFor(id);
  if (!CopyFileW(self.c_str(), (temp + copy_name).c_str(), FALSE)) return kNotRemoved;

  base::ScopedHandle removed(CreateEventW(nullptr, TRUE, FALSE, OutcomeEventName(id, true).c_str()));
  base::ScopedHandle kept(CreateEventW(nullptr, TRUE, FALSE, OutcomeEventName(id, false).c_str()));
  // The interpreter runs in the temporary folder and names the copy there
  // by a path relative to it: the folder's path may hold characters the
  // interpreter would read as its own ('%', '^'), and a system that does
  // not search the current folder still finds ".\name".
  std::wstring arguments = L"/d /q /c start \"\" /wait \".\\" + copy_name + L"\" " +
                           CopyArguments(id, quiet) + L" & del /f /q \"" + copy_name + L"\"";
  std::wstring command = QuotedCommand(system + L"\\cmd.exe", arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!removed.IsValid() || !kept.IsValid() ||
      !CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      temp.c_str(), &startup, &started)) {
    DeleteFileW((temp + copy_name).c_str());
    return kNotRemoved;
  }
  base::ScopedHandle thread(started.hThread);
  base::ScopedHandle interpreter(started.hProcess);
  // The interpreter ending first means the copy never reported.
  HANDLE waited[] = {removed.Get(), kept.Get(), interpreter.Get()};
  DWORD which = WaitForMultipleObjects(3, waited, FALSE, INFINITE);
  return which == WAIT_OBJECT_0 ? kRemoved : kNotRemoved;
}

// Phase 2, the copy in the temporary folder.
int UninstallFromCopy(uint32_t parent_id, bool quiet) {
  base::ScopedHandle parent(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent_id));
  if (!parent.IsValid()) return kNotRemoved;
  // The folder is the one the uninstaller that started this copy lies in.
  std::wstring uninstaller = ImagePathOf(parent.Get());
  if (NameKey(FileNameOf(uninstaller)) != NameKey(kUninstallerFileName)) return kNotRemoved;
  std::wstring install_folder = DirectoryOf(uninstaller);
  install_folder.pop_back();
  base::ScopedHandle removed(
      OpenEventW(EVENT_MODIFY_STATE, FALSE, OutcomeEventName(parent_id, true).c_str()));
  base::ScopedHandle kept(
      OpenEventW(EVENT_MODIFY_STATE, FALSE, OutcomeEventName(parent_id, false).c_str()));
  if (!removed.IsValid() || !kept.IsValid()) return kNotRemoved;

  UninstallDialogs dialogs(quiet);
  int outcome = Uninstall(install_folder, &dialogs);
  SetEvent(outcome == kRemoved ? removed.Get() : kept.Get());
  if (outcome != kRemoved) return outcome;
  WaitForSingleObject(parent.Get(), kParentExitWaitMs);
  bool finished = RemoveGameFolderAndEntry(install_folder);
  BenchReport("uninstalled", finished ? L"" : L"folder left");
  // Checked just before, so only something that took the folder since gets
  // here: the uninstaller and the marker are back, the entry stays.
  if (!finished) dialogs.Tell(kTextFolderStays, install_folder);
  return finished ? kRemoved : kNotRemoved;
}

}  // namespace

int RunUninstaller(const UninstallCommand& command) {
  switch (command.kind) {
    case UninstallCommand::Kind::kFromInstallFolder:
      return UninstallFromInstallFolder(command.quiet);
    case UninstallCommand::Kind::kFromCopy:
      return UninstallFromCopy(command.parent_id, command.quiet);
    case UninstallCommand::Kind::kRepair:  // the installer's, never here
    case UninstallCommand::Kind::kNone:
      break;
  }
  return kNotRemoved;
}
