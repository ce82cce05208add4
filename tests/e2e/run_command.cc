// Runs a command line as the system's list of installed programs does, for
// the end-to-end tests of the uninstaller:
//   run_command.exe --uninstall-string [quiet]
//   run_command.exe --command LINE
// The first form reads UninstallString (with "quiet": QuietUninstallString)
// of the game's registration under HKCU; the second runs LINE as given.
// The line goes to CreateProcessW whole, so its own quoting decides which
// program starts. Waits for that program and exits with its exit code;
// exits kUsage, kNoValue, kNotStarted or kTimedOut (numbers no uninstaller
// uses) when it could not get that far.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/scoped_handle.h"

namespace {

constexpr int kUsage = 120;
constexpr int kNoValue = 121;
constexpr int kNotStarted = 122;
constexpr int kTimedOut = 123;
// Longer than any test row; only a program nobody answered waits it out,
// so a test that died leaves no waiter behind.
constexpr DWORD kMaxWaitMs = 300 * 1000;

constexpr wchar_t kRegistration[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORVChina";

// The REG_SZ |name| of the registration, or an empty string.
std::wstring RegistrationValue(const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRegistration, name, RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS)
    return std::wstring();
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1);
  if (RegGetValueW(HKEY_CURRENT_USER, kRegistration, name, RRF_RT_REG_SZ, nullptr, text.data(),
                   &bytes) != ERROR_SUCCESS)
    return std::wstring();
  return std::wstring(text.data());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring line;
  if (argc >= 2 && argc <= 3 && lstrcmpW(argv[1], L"--uninstall-string") == 0) {
    bool quiet = argc == 3 && lstrcmpW(argv[2], L"quiet") == 0;
    if (argc == 3 && !quiet) {
      fwprintf(stderr, L"run_command: unknown form %ls\n", argv[2]);
      return kUsage;
    }
    const wchar_t* name = quiet ? L"QuietUninstallString" : L"UninstallString";
    line = RegistrationValue(name);
    if (line.empty()) {
      fwprintf(stderr, L"run_command: no %ls in HKCU\\%ls\n", name, kRegistration);
      return kNoValue;
    }
  } else if (argc == 3 && lstrcmpW(argv[1], L"--command") == 0) {
    line = argv[2];
  } else {
    fwprintf(stderr, L"usage: run_command --uninstall-string [quiet] | --command LINE\n");
    return kUsage;
  }

  // CreateProcessW may write into the line it is given.
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    fwprintf(stderr, L"run_command: cannot start %ls: error %lu\n", line.c_str(),
             GetLastError());
    return kNotStarted;
  }
  base::ScopedHandle process(started.hProcess);
  base::ScopedHandle thread(started.hThread);
  thread.Close();
  if (WaitForSingleObject(process.Get(), kMaxWaitMs) != WAIT_OBJECT_0) {
    fwprintf(stderr, L"run_command: %ls still runs after %lu ms\n", line.c_str(), kMaxWaitMs);
    return kTimedOut;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.Get(), &code)) return kNotStarted;
  return static_cast<int>(code);
}
