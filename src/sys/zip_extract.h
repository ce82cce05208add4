// Unpacking of the game package.
//
// Thread affinity: any thread (the installer uses file_thread); keeps no state
// and leaves the process's current directory alone. The files are written
// by worker threads that ExtractZip starts and joins before it returns.

#ifndef SYS_ZIP_EXTRACT_H_
#define SYS_ZIP_EXTRACT_H_

#include <string>

// Unpacks every entry of |archive| under |folder| (created if missing),
// overwriting existing files without asking. Entries are streamed and their
// size and CRC-32 checked. Names may be UTF-8 (flag bit 11, Info-ZIP's
// Unicode path field, or valid UTF-8 from a Unix tool) or in the OEM code
// page; ZIP64 is read.
//
// Every name is checked and every folder made before the first file is
// written; the files are then written on DefaultUnpackThreads() threads,
// the largest entries first, each through its own handle on the archive.
//
// False on any failure: unreadable or truncated archive, an entry name that
// would leave |folder|, corrupt or encrypted data, a target that cannot be
// written. The first failure stops every thread; no entry is left
// half-written (the failed one and those cut short are deleted), entries
// written whole stay.
bool ExtractZip(const std::wstring& archive, const std::wstring& folder);

// The same with |threads| workers; 1 writes everything on the calling thread
// in archive order. An archive that names one file twice is always written
// that way, so that the last copy wins.
bool ExtractZipWithThreads(const std::wstring& archive, const std::wstring& folder,
                           int threads);

// The machine's processors, at most 8.
int DefaultUnpackThreads();

// True when |name| (an entry name, '/' or '\' separated) stays inside the
// folder it is unpacked to: not absolute, no drive or stream colon, no ".."
// component (nor one that Windows would trim to ".."), no device name.
bool IsSafeEntryName(const std::wstring& name);

#endif  // SYS_ZIP_EXTRACT_H_
