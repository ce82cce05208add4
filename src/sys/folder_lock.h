// One installer or uninstaller at a time in a game folder: a named mutex per
// folder, held until the process ends. Two runs in one folder could roll
// back each other's live commit, or remove what the other is placing.
//
// Thread affinity: any thread; the thread that takes a lock owns it (a
// mutex), so take it on the thread that lives as long as the work does. If
// the holder dies, the lock is free again: the next run's recovery finishes
// or undoes what it left.

#ifndef SYS_FOLDER_LOCK_H_
#define SYS_FOLDER_LOCK_H_

#include <string>

// The mutex's name for |folder| (any case, any trailing separator):
// "Local\<product>-folder-<hash of the folder>".
std::wstring FolderLockName(const std::wstring& product, const std::wstring& folder);

// True when this process holds the lock of |folder| now (taken here or
// earlier); false when another process holds it or it cannot be made.
bool HoldFolderLock(const std::wstring& product, const std::wstring& folder);

#endif  // SYS_FOLDER_LOCK_H_
