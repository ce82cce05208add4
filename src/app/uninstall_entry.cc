/*
 * Writes, reads and deletes the per-user uninstall entry under the product's key in the system's
 * Uninstall registry key. WriteInstallationEntry sets the text values, deleting any whose text is
 * empty, then the numbers. RegisteredInstallFolder reads InstallLocation back, and
 * DeleteInstallationEntryFor removes the key only when it names the folder being removed.
 */
#include "app/uninstall_entry.h"

#include <cstdio>

#include "app/app_config.h"
#include "app/install_location.h"
#include "sys/path_util.h"
#include "sys/registry_util.h"
#include "sys/string_util.h"

namespace {

constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr DWORD kLargestDword = 0xFFFFFFFF;

}  // namespace

std::wstring UninstallKeyPath() { return kUninstallRoot + AnsiToWide(config::kProductId); }

std::wstring FormatInstallDate(const SYSTEMTIME& date) {
  wchar_t text[16];
  // The date as yyyymmdd; the modulos keep each field within its width, so the text always fits
  // the 16 characters.
  swprintf(text, 16, L"%04u%02u%02u", date.wYear % 10000, date.wMonth % 100, date.wDay % 100);
  return text;
}

DWORD EstimatedSizeKiB(uint64_t bytes) {
  // Rounded up to whole KiB and capped at the DWORD range: 1024 bytes give 1, 1025 give 2, and 0
  // gives 0.
  uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return kib > kLargestDword ? kLargestDword : static_cast<DWORD>(kib);
}

std::wstring QuotedCommand(const std::wstring& program, const std::wstring& arguments) {
  // The program is quoted, so a path with spaces stays one argument.
  std::wstring command = L"\"" + program + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  return command;
}

std::wstring UninstallerPathIn(const std::wstring& install_folder) {
  return install_folder + L"\\" + kUninstallerFileName;
}

bool WriteInstallationEntry(const InstallationEntry& entry) {
  std::wstring key = UninstallKeyPath();
  std::wstring uninstaller = UninstallerPathIn(entry.install_folder);
  std::wstring uninstall = QuotedCommand(uninstaller, kUninstallSwitch);
  const struct {
    const wchar_t* name;
    std::wstring text;
  } texts[] = {
      {L"DisplayName", entry.display_name},
      {L"DisplayIcon", entry.install_folder + L"\\" + LauncherFileName()},
      {L"DisplayVersion", entry.version},
      {L"Publisher", entry.publisher},
      {L"InstallLocation", entry.install_folder},
      {L"UninstallString", uninstall},
      {L"QuietUninstallString", uninstall + L" " + kQuietSwitch},
      {L"ModifyPath", QuotedCommand(uninstaller, kRepairSwitch)},
      {L"URLInfoAbout", entry.web_site},
      {L"InstallDate", entry.install_date},
  };
  bool written = true;
  for (const auto& value : texts) {
    if (value.text.empty()) {
      DeleteRegistryValue(HKEY_CURRENT_USER, key, value.name);  // left from an earlier build
      continue;
    }
    // Every value is tried even after one fails; the result is false if any write failed.
    written &= WriteRegistryString(HKEY_CURRENT_USER, key, value.name, value.text);
  }
  const struct {
    const wchar_t* name;
    DWORD value;
  } numbers[] = {
      {L"EstimatedSize", EstimatedSizeKiB(entry.installed_bytes)},
      {L"NoModify", 0},
      {L"NoRepair", 1},
  };
  // NoModify 0 lets the ModifyPath (repair) command be offered, and NoRepair 1 offers no separate
  // repair.
  for (const auto& value : numbers)
    written &= WriteRegistryDword(HKEY_CURRENT_USER, key, value.name, value.value);
  return written;
}

std::wstring RegisteredInstallFolder() {
  std::wstring folder;
  if (!ReadRegistryString(HKEY_CURRENT_USER, UninstallKeyPath(), L"InstallLocation", &folder))
    return std::wstring();
  return folder;
}

bool DeleteInstallationEntryFor(const std::wstring& install_folder) {
  std::wstring registered = RegisteredInstallFolder();
  // No entry, or one registered for another folder as compared by NameKey, counts as done: true,
  // and the key is untouched.
  if (registered.empty() || NameKey(registered) != NameKey(install_folder)) return true;
  return DeleteRegistryKey(HKEY_CURRENT_USER, UninstallKeyPath());
}
