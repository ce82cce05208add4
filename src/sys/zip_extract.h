// Unpacking of the game package.
//
// Thread affinity: any thread (the installer uses file_thread); keeps no state
// and leaves the process's current directory alone. The files are written
// by worker threads that ExtractZip starts and joins before it returns.

#ifndef SYS_ZIP_EXTRACT_H_
#define SYS_ZIP_EXTRACT_H_

#include <string>

class ArrivingFile;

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

// Unpacks |file| under |folder| while it is still being downloaded, from
// the central directory its transfer read ahead: the names are checked and
// the folders made first, as above; files that did not exist are then
// written as their bytes arrive. Files that existed are replaced only once
// the file is complete and the owner committed, and only if the complete
// file still ends in the tail the plan came from.
//
// False, with every file and folder it made removed again, when the file
// fails or is abandoned, when an entry fails, or for an archive that names
// one file twice: the whole file is then for ExtractZip. Files that existed
// are never touched before the commit.
bool ExtractArrivingZip(ArrivingFile* file, const std::wstring& folder);
bool ExtractArrivingZipWithThreads(ArrivingFile* file, const std::wstring& folder,
                                   int threads);

// The machine's processors, at most 8.
int DefaultUnpackThreads();

// True when |name| (an entry name, '/' or '\' separated) stays inside the
// folder it is unpacked to: not absolute, no drive or stream colon, no ".."
// component (nor one that Windows would trim to ".."), no device name.
bool IsSafeEntryName(const std::wstring& name);

#endif  // SYS_ZIP_EXTRACT_H_
