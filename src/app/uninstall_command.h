// The command lines this program understands besides none at all: the
// uninstaller's. Any other command line is ignored, as it always was, and
// the installer runs.
//
//   uninstall.exe /uninstall [/quiet]          as the system starts it, from
//                                              the install folder
//   <copy>.exe /uninstall-for <id> [/quiet]    the copy in the temporary
//                                              folder that does the work for
//                                              the process <id>
//   uninstall.exe /repair                      the installer's window, which
//                                              reads every file of the game
//                                              in this folder and fetches
//                                              only what is damaged
//
// Thread affinity: none; plain functions.

#ifndef APP_UNINSTALL_COMMAND_H_
#define APP_UNINSTALL_COMMAND_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>
#include <vector>

struct UninstallCommand {
  enum class Kind { kNone, kFromInstallFolder, kFromCopy, kRepair };
  Kind kind = Kind::kNone;
  bool quiet = false;       // ask nothing, show nothing
  uint32_t parent_id = 0;   // kFromCopy: the process started from the folder
};

// |arguments| without the program's own name; switches in any case.
UninstallCommand ParseUninstallCommand(const std::vector<std::wstring>& arguments);
// This process's command line, parsed.
UninstallCommand UninstallCommandOfProcess();
// "/uninstall-for <id>" and " /quiet" when asked to.
std::wstring CopyArguments(uint32_t parent_id, bool quiet);

#endif  // APP_UNINSTALL_COMMAND_H_
