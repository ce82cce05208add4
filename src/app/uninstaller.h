// The uninstaller. A program cannot delete its own running file, so it runs
// as two processes:
//   1. uninstall.exe in the install folder (as the system starts it) copies
//      itself to the temporary folder, starts the copy through a hidden
//      command interpreter that deletes the copy once it has ended, and
//      waits for the copy's outcome: its exit code is 0 when everything was
//      removed, 1 otherwise.
//   2. The copy asks (unless quiet), removes the game, reports the outcome,
//      waits for the first process to end, then removes the uninstaller, the
//      marker, the folder and the entry among installed apps.
//
// Thread affinity: the process's first thread, which becomes ui_thread while
// a dialog shows; nothing else runs in an uninstalling process.

#ifndef APP_UNINSTALLER_H_
#define APP_UNINSTALLER_H_

#include "app/app_layer.h"

#include "app/uninstall_command.h"

// The process's exit code.
int RunUninstaller(const UninstallCommand& command);

#endif  // APP_UNINSTALLER_H_
