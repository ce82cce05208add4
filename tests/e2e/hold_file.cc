// Holds a file open without sharing, as a running game or a virus scanner
// would, for the end-to-end tests of unpacking over an earlier installation:
//   hold_file.exe PATH HELD RELEASE
// Opens PATH with share mode 0, then creates the file HELD to say it holds
// it, and keeps it open until the file RELEASE exists (or kMaxHoldMs pass,
// so a test that died leaves no holder behind). Exits 0 after holding, 2
// when PATH could not be opened, 3 when HELD could not be made.
// A folder as PATH is held as a process's current folder is: open to
// readers and writers, not to its deletion.
//   hold_file.exe --folder-lock FOLDER HELD RELEASE
// holds the game folder's lock instead, as another installer or the
// uninstaller working in FOLDER would.

#include <windows.h>

#include <cstdio>

#include "base/scoped_handle.h"
#include "sys/folder_lock.h"

namespace {

// Longer than any test row; only a holder nobody released ever waits it out.
constexpr DWORD kMaxHoldMs = 300 * 1000;
constexpr DWORD kPollMs = 50;

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  bool folder_lock = argc == 5 && wcscmp(argv[1], L"--folder-lock") == 0;
  if (folder_lock) {
    ++argv;
    --argc;
  }
  if (argc != 4) {
    fwprintf(stderr, L"usage: hold_file [--folder-lock] PATH HELD RELEASE\n");
    return 1;
  }
  base::ScopedHandle held;
  if (folder_lock) {
    if (!HoldFolderLock(L"ORVChina", argv[1])) {
      fwprintf(stderr, L"hold_file: cannot take the lock of %ls\n", argv[1]);
      return 2;
    }
  } else {
    // A folder is held as a process whose current folder it is holds it:
    // open to readers and writers, but not to its deletion.
    DWORD attributes = GetFileAttributesW(argv[1]);
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    held.Set(CreateFileW(argv[1], GENERIC_READ, folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  }
  if (!folder_lock && !held.IsValid()) {
    fwprintf(stderr, L"hold_file: cannot open %ls: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  base::ScopedHandle signal(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!signal.IsValid()) {
    fwprintf(stderr, L"hold_file: cannot create %ls: error %lu\n", argv[2], GetLastError());
    return 3;
  }
  signal.Close();
  ULONGLONG start = GetTickCount64();
  while (!Exists(argv[3]) && GetTickCount64() - start < kMaxHoldMs) Sleep(kPollMs);
  return 0;
}
