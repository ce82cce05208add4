/*
 * Turns the process's command line into an UninstallCommand. It accepts one of the uninstaller's
 * switch forms, optionally followed by the quiet switch, with nothing after it. Any other line
 * gives kNone, and the installer runs. CopyArguments writes the line the temporary copy is started
 * with, which the same parser reads back as kFromCopy.
 */
#include "app/uninstall_command.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "app/uninstall_entry.h"

namespace {

constexpr wchar_t kForSwitch[] = L"/uninstall-for";

bool IsSwitch(const std::wstring& argument, const wchar_t* name) {
  return lstrcmpiW(argument.c_str(), name) == 0;
}

// A process id: decimal digits only, not 0, within 32 bits.
bool ParseProcessId(const std::wstring& text, uint32_t* id) {
  // More than 10 digits cannot fit in 32 bits, and 10 digits fit in uint64_t without overflow;
  // 4294967296 passes here and fails the bound below.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (wchar_t ch : text) {
    if (ch < L'0' || ch > L'9') return false;
    value = value * 10 + static_cast<uint64_t>(ch - L'0');
  }
  if (value == 0 || value > 0xFFFFFFFFull) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

struct LocalFreer {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

}  // namespace

UninstallCommand ParseUninstallCommand(const std::vector<std::wstring>& arguments) {
  UninstallCommand command;
  size_t next = 0;
  uint32_t parent_id = 0;
  UninstallCommand::Kind kind;
  // The repair switch counts only when alone: "/repair /quiet" gives kNone.
  if (arguments.size() == 1 && IsSwitch(arguments[0], kRepairSwitch)) {
    command.kind = UninstallCommand::Kind::kRepair;
    return command;
  }
  if (arguments.size() >= 1 && IsSwitch(arguments[0], kUninstallSwitch)) {
    kind = UninstallCommand::Kind::kFromInstallFolder;
    next = 1;
  } else if (arguments.size() >= 2 && IsSwitch(arguments[0], kForSwitch) &&
             ParseProcessId(arguments[1], &parent_id)) {
    kind = UninstallCommand::Kind::kFromCopy;
    next = 2;
  } else {
    return command;
  }
  bool quiet = false;
  if (next < arguments.size() && IsSwitch(arguments[next], kQuietSwitch)) {
    quiet = true;
    ++next;
  }
  // For example, "/uninstall /quiet x" is rejected here, and so is "/uninstall-for" with a bad id.
  if (next != arguments.size()) return command;  // anything more: not ours
  // The fields are set only on full success, so a rejected line keeps every default.
  command.kind = kind;
  command.quiet = quiet;
  command.parent_id = parent_id;
  return command;
}

UninstallCommand UninstallCommandOfProcess() {
  int count = 0;
  // The deleter frees CommandLineToArgvW's array with LocalFree; a null result leaves arguments
  // empty, which parses as kNone.
  std::unique_ptr<wchar_t*, LocalFreer> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::wstring> arguments;
  // Starts at 1 to drop the program's own name.
  for (int i = 1; argv && i < count; ++i) arguments.push_back(argv.get()[i]);
  return ParseUninstallCommand(arguments);
}

std::wstring CopyArguments(uint32_t parent_id, bool quiet) {
  std::wstring arguments = std::wstring(kForSwitch) + L" " + std::to_wstring(parent_id);
  if (quiet) arguments += std::wstring(L" ") + kQuietSwitch;
  return arguments;
}
