#include "app/work_in_progress.h"

#include <windows.h>

#include "app/app_config.h"
#include "app/kept_download.h"
#include "sys/folder_lock.h"
#include "sys/name_key.h"
#include "sys/registry_util.h"
#include "sys/string_util.h"
#include "archive/unpack_commit.h"

namespace {

constexpr wchar_t kValueName[] = L"WorkInProgress";

std::wstring KeyPath() { return L"Software\\" + AnsiToWide(config::kProductId); }

std::wstring Trimmed(const std::wstring& folder) {
  std::wstring trimmed = folder;
  while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/'))
    trimmed.pop_back();
  return trimmed;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return NameKey(Trimmed(a)) == NameKey(Trimmed(b));
}

std::wstring RecordedFolder() {
  std::wstring folder;
  if (!ReadRegistryString(HKEY_CURRENT_USER, KeyPath(), kValueName, &folder)) return L"";
  return Trimmed(folder);
}

}  // namespace

void RememberWorkIn(const std::wstring& install_folder) {
  WriteRegistryString(HKEY_CURRENT_USER, KeyPath(), kValueName, Trimmed(install_folder));
}

void ForgetWorkIn(const std::wstring& install_folder) {
  std::wstring recorded = RecordedFolder();
  // The key holds nothing else: it goes whole, so nothing of it stays.
  if (!recorded.empty() && SameFolder(recorded, install_folder))
    DeleteRegistryKey(HKEY_CURRENT_USER, KeyPath());
}

void ClearAbandonedWork(const std::wstring& install_folder) {
  std::wstring abandoned = RecordedFolder();
  if (abandoned.empty() || SameFolder(abandoned, install_folder)) return;
  // Another run works there now: its work is not abandoned.
  if (!HoldFolderLock(AnsiToWide(config::kProductId), abandoned)) return;
  DWORD attributes = GetFileAttributesW(abandoned.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Kept for a later run when its commit cannot be finished or undone now.
    if (!RecoverUnpacking(abandoned)) return;
    // No package named: every part and journal there goes.
    TakeKeptDownload(abandoned, net::PackageIdentity());
    // Only when nothing else is left: an installed game, or the player's
    // files, keep the folder.
    RemoveDirectoryW(abandoned.c_str());
  }
  DeleteRegistryKey(HKEY_CURRENT_USER, KeyPath());
}
