/*
 * Removes an installed game and its traces in two phases. RemoveGameFiles stops the launcher and
 * removes shortcuts and the autorun value that point into the folder, along with everything except
 * the uninstaller and the marker. RemoveGameFolderAndEntry then removes those two and the folder
 * itself, but only when nothing else is left, and afterwards drops the work record and the
 * installation entry. A folder counts as holding the game only if it contains a real marker file,
 * the file named by the marker extension alone.
 */
#include "app/game_removal.h"

#include <windows.h>

#include "app/app_config.h"
#include "app/install_location.h"
#include "app/uninstall_entry.h"
#include "app/work_in_progress.h"
#include "base/scoped_handle.h"
#include "sys/small_file.h"
#include "sys/folder_removal.h"
#include "sys/path_util.h"
#include "sys/process_util.h"
#include "sys/registry_util.h"
#include "sys/shortcut.h"
#include "sys/string_util.h"

namespace {

// The marker holds one line of this program's description.
constexpr size_t kMaxMarkerBytes = 64 * 1024;
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring MarkerPathIn(const std::wstring& install_folder) {
  return install_folder + L"\\" + AnsiToWide(config::kMarkerExtension);
}

bool IsPlainFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // Both directories and reparse points are rejected, so a link posing as a file does not count.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A link of another installation, or one the user pointed elsewhere, stays.
int RemoveShortcutsInto(const std::wstring& install_folder) {
  std::wstring display_name = AnsiToWide(config::kDisplayName);
  int failures = 0;
  for (int kind : {kShortcutDesktop, kShortcutStartMenu, kShortcutTaskbar}) {
    std::wstring link = ShortcutPath(kind, display_name);
    // A shortcut is skipped if its path is empty, it is not a plain file, or IsLink reports it as
    // a link. Only a failed delete counts as a failure.
    if (link.empty() || !IsPlainFile(link) || IsLink(link)) continue;
    if (!IsPathInside(ShortcutTarget(link), install_folder)) continue;
    if (!DeleteFileW(link.c_str())) ++failures;
  }
  return failures;
}

int RemoveAutorunOf(const std::wstring& install_folder) {
  std::wstring product = AnsiToWide(config::kProductId);
  std::wstring command;
  // A missing value is not a failure. The value is deleted only when its program names this
  // folder's launcher, compared by NameKey; a failed delete counts as one failure.
  if (!ReadRegistryString(HKEY_CURRENT_USER, kRunKey, product, &command)) return 0;
  std::wstring launcher = install_folder + L"\\" + LauncherFileName();
  if (NameKey(ProgramOfCommand(command)) != NameKey(launcher)) return 0;
  return DeleteRegistryValue(HKEY_CURRENT_USER, kRunKey, product) ? 0 : 1;
}

// This program is the uninstaller too: a copy of itself stands in for the
// one removed.
void PutBack(const std::wstring& uninstaller, const std::wstring& marker,
             const std::string& marker_text) {
  std::wstring self = ModulePath();
  // With bFailIfExists set, an uninstaller that reappeared meanwhile is never overwritten.
  if (!Exists(uninstaller) && !self.empty()) CopyFileW(self.c_str(), uninstaller.c_str(), TRUE);
  if (Exists(marker)) return;
  // CREATE_NEW never replaces an existing marker. Empty text leaves an empty marker file, which
  // HoldsGame still recognises.
  base::ScopedHandle file(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD done = 0;
  if (file.IsValid() && !marker_text.empty())
    WriteFile(file.Get(), marker_text.data(), static_cast<DWORD>(marker_text.size()), &done,
              nullptr);
}

}  // namespace

bool HoldsGame(const std::wstring& install_folder) {
  // The folder must map to a location, must be a real directory rather than a link, and must hold
  // a plain, unlinked marker.
  if (LocationOfInstallFolder(install_folder).empty()) return false;
  DWORD attributes = GetFileAttributesW(install_folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      IsLink(install_folder))
    return false;
  std::wstring marker = MarkerPathIn(install_folder);
  return IsPlainFile(marker) && !IsLink(marker);
}

std::wstring ProgramOfCommand(const std::wstring& command) {
  size_t start = command.find_first_not_of(L" \t");
  if (start == std::wstring::npos) return std::wstring();
  // Example of an unquoted command: "C:\g\x.exe /s " returns "C:\g\x.exe /s". Only outer blanks
  // are trimmed, and any arguments stay in the result.
  if (command[start] != L'"') {
    size_t end = command.find_last_not_of(L" \t");
    return command.substr(start, end - start + 1);
  }
  // Example of a quoted command: "\"C:\A B\x.exe\" /s" returns C:\A B\x.exe. If the closing quote
  // is missing, everything after the opening quote is returned.
  size_t close = command.find(L'"', start + 1);
  if (close == std::wstring::npos) return command.substr(start + 1);
  return command.substr(start + 1, close - start - 1);
}

int RemoveGameFiles(const std::wstring& install_folder) {
  // The launcher is stopped first, so that its files are not held open when the contents are
  // removed.
  KillLauncher(install_folder + L"\\" + LauncherFileName());
  int failures = RemoveShortcutsInto(install_folder);
  failures += RemoveAutorunOf(install_folder);
  failures += RemoveFolderContents(
      install_folder, {kUninstallerFileName, AnsiToWide(config::kMarkerExtension)});
  return failures;
}

bool FolderCanGo(const std::wstring& install_folder) {
  WIN32_FIND_DATAW entry;
  base::ScopedFindHandle find(FindFirstFileExW((install_folder + L"\\*").c_str(),
                                               FindExInfoBasic, &entry, FindExSearchNameMatch,
                                               nullptr, 0));
  // A folder that cannot be listed is treated as one that cannot go.
  if (!find.IsValid()) return false;
  std::wstring marker_name = AnsiToWide(config::kMarkerExtension);
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    // Any other entry, such as a file that failed to delete earlier, keeps the folder.
    if (NameKey(name) != NameKey(kUninstallerFileName) && NameKey(name) != NameKey(marker_name))
      return false;
  } while (FindNextFileW(find.Get(), &entry));
  // Another program holding the folder itself open without delete sharing
  // (a shell window, a console in it) would keep it.
  base::ScopedHandle probe(CreateFileW(
      install_folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target. The handle is closed
  // again when the function returns.
  return probe.IsValid();
}

bool RemoveGameFolderAndEntry(const std::wstring& install_folder) {
  // Either may have become a link since: deleting one could reach through.
  std::wstring uninstaller = UninstallerPathIn(install_folder);
  std::wstring marker = MarkerPathIn(install_folder);
  if ((Exists(uninstaller) && IsLink(uninstaller)) || (Exists(marker) && IsLink(marker)) ||
      !FolderCanGo(install_folder))
    return false;
  std::string marker_text;
  // The marker is read before anything is deleted, so that PutBack can restore its text. A failed
  // read stops the removal with nothing yet removed.
  if (Exists(marker) && !ReadSmallFile(marker, kMaxMarkerBytes, &marker_text)) return false;
  // The uninstaller first and the marker after it: a run cut short between
  // them leaves a folder the next installation recognises. What fails after
  // either went puts both back, so that the entry still leads to an
  // uninstaller that finishes the job.
  if (Exists(uninstaller) && !DeleteFileW(uninstaller.c_str())) return false;
  // Clearing the attributes removes any read-only flag that would make DeleteFileW fail.
  SetFileAttributesW(marker.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((Exists(marker) && !DeleteFileW(marker.c_str())) || !RemoveFolder(install_folder)) {
    PutBack(uninstaller, marker, marker_text);
    return false;
  }
  ForgetWorkIn(install_folder);
  // The result is whether the installation entry went. The files are already gone by this point.
  return DeleteInstallationEntryFor(install_folder);
}
