// The game's entry among the system's installed apps: the current user's
// Uninstall key named after the product id. Every completed installation
// writes it; the next installer run reads where the game is from it; the
// uninstaller deletes it last.
//
// Thread affinity: any thread; the registry calls block briefly. The value
// formats are plain functions.

#ifndef APP_UNINSTALL_ENTRY_H_
#define APP_UNINSTALL_ENTRY_H_

#include "app/app_layer.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The uninstaller: this program copied into the install folder, started
// with kUninstallSwitch (and kQuietSwitch to ask nothing).
constexpr wchar_t kUninstallerFileName[] = L"uninstall.exe";
constexpr wchar_t kUninstallSwitch[] = L"/uninstall";
constexpr wchar_t kQuietSwitch[] = L"/quiet";
// The apps list's "Modify" runs the uninstaller with it: a repair.
constexpr wchar_t kRepairSwitch[] = L"/repair";

struct InstallationEntry {
  std::wstring install_folder;  // "<location>\ORVChina"
  std::wstring display_name;
  std::wstring version;         // this installer's file version
  std::wstring publisher;       // empty: not written
  std::wstring web_site;        // empty: not written
  std::wstring install_date;    // FormatInstallDate
  uint64_t installed_bytes = 0;
};

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVChina" under
// HKEY_CURRENT_USER.
std::wstring UninstallKeyPath();

// "YYYYMMDD", the form the system sorts and shows.
std::wstring FormatInstallDate(const SYSTEMTIME& date);
// Kibibytes, rounded up so a few bytes show as 1 KB; capped at the largest
// DWORD (4 TiB), the value's type.
DWORD EstimatedSizeKiB(uint64_t bytes);
// "\"<program>\" <arguments>" (no blank after the quote without arguments):
// the system runs it as a command line, so a path with blanks must stay one.
std::wstring QuotedCommand(const std::wstring& program, const std::wstring& arguments);
// "<install folder>\uninstall.exe"
std::wstring UninstallerPathIn(const std::wstring& install_folder);

// Writes (or refreshes) every value of the entry; false when any failed.
bool WriteInstallationEntry(const InstallationEntry& entry);
// The entry's InstallLocation, or empty when there is no entry.
std::wstring RegisteredInstallFolder();
// Deletes the entry when it names |install_folder| (an entry of another
// installation stays); true when no entry names it afterwards.
bool DeleteInstallationEntryFor(const std::wstring& install_folder);

#endif  // APP_UNINSTALL_ENTRY_H_
