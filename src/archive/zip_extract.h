// Unpacking of the game package.
//
// Thread affinity: any thread (the installer uses file_thread); keeps no state
// and leaves the process's current directory alone. The files are written
// by worker threads that ExtractZip starts and joins before it returns.

#ifndef ARCHIVE_ZIP_EXTRACT_H_
#define ARCHIVE_ZIP_EXTRACT_H_

#include <string>

#include <functional>

#include "archive/unpack_result.h"
#include "archive/zip_names.h"

class ArrivingFile;

// Runs on the unpacking's thread once every file is staged, just before the
// commit (the caller ends what holds the old files, for one); false gives
// the unpacking up.
using BeforeCommit = std::function<bool()>;

// Unpacks every entry of |archive| under |folder| (created if missing), all
// or nothing. Entries are streamed and their size and CRC-32 checked. Names
// may be UTF-8 (flag bit 11, Info-ZIP's Unicode path field, or valid UTF-8
// from a Unix tool) or in the OEM code page; ZIP64 is read. A name given
// twice ends as its last copy.
//
// Every name is checked and the declared total compared with the free
// space before the first byte is written. The files are written to the
// folder's staging names (see unpack_commit.h) on DefaultUnpackThreads()
// threads, the largest entries first, each through its own handle on the
// archive; then the commit replaces existing files without asking.
//
// kUnpacked, else |folder| is as it was: kNoSpace when the volume is or
// would be full, kFailed for anything else: unreadable or truncated
// archive, a name that would leave |folder| or that Windows refuses,
// corrupt or encrypted data, a target that cannot be replaced.
UnpackResult ExtractZip(const std::wstring& archive, const std::wstring& folder,
                        const BeforeCommit& before_commit = BeforeCommit());

// The same with |threads| workers; 1 writes everything on the calling
// thread in archive order.
UnpackResult ExtractZipWithThreads(const std::wstring& archive, const std::wstring& folder,
                                   int threads,
                                   const BeforeCommit& before_commit = BeforeCommit());

// Unpacks |file| under |folder| while it is still being downloaded, from
// the central directory its transfer read ahead: names and space are
// checked first, as above, and files are staged as their bytes arrive. The
// commit waits until the file is complete and the owner committed, and
// happens only if the complete file still ends in the tail the plan came
// from. Any failure, the file's or the owner's abandoning it included,
// leaves |folder| as it was; the whole file is then for ExtractZip.
UnpackResult ExtractArrivingZip(ArrivingFile* file, const std::wstring& folder,
                                const BeforeCommit& before_commit = BeforeCommit());
UnpackResult ExtractArrivingZipWithThreads(ArrivingFile* file, const std::wstring& folder,
                                           int threads,
                                           const BeforeCommit& before_commit = BeforeCommit());

// The machine's processors, at most 8.
int DefaultUnpackThreads();

#endif  // ARCHIVE_ZIP_EXTRACT_H_
