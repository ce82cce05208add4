// Where this program began a download or an unpacking that has not ended:
// the value "WorkInProgress" of the current user's "Software\<product>" key.
// A player who leaves a run cut short in one location and then installs in
// another would otherwise leave the first one's package part, journal and
// staging there for good; the next run clears them.
//
// Thread affinity: file_thread (registry and file calls block).

#ifndef APP_WORK_IN_PROGRESS_H_
#define APP_WORK_IN_PROGRESS_H_

#include "app/app_layer.h"

#include <string>

// Records |install_folder| as the one with work in progress.
void RememberWorkIn(const std::wstring& install_folder);

// Clears the record when it names |install_folder| (a trailing separator
// and the case aside).
void ForgetWorkIn(const std::wstring& install_folder);

// When the record names a folder other than |install_folder| and no other
// run holds it: finishes or undoes the unpacking a crash left there,
// deletes the package parts and journals, removes the folder if that left
// it empty, and clears the record. Nothing but this program's own names is
// touched there; an installed game stays.
void ClearAbandonedWork(const std::wstring& install_folder);

#endif  // APP_WORK_IN_PROGRESS_H_
