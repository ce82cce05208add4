// The package file on disk while it downloads: its size, the room for it,
// its removal with its journal, and the digest of a part kept earlier.
//
// Thread affinity: any thread that may block; plain functions.

#ifndef NET_PACKAGE_FILE_H_
#define NET_PACKAGE_FILE_H_

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "sys/sha256.h"

namespace net {

// The size of |path|, -1 when it cannot be read.
int64_t FileSizeOf(const std::wstring& path);

// False when the volume of |path| is known to have less than |bytes| free
// for this user (the same rule as the space check before the download).
// Setting the end of file does not prove it: file systems with sparse files
// accept any length.
bool VolumeCanHold(const std::wstring& path, int64_t bytes);

// Sets the file's end at |bytes| and its pointer at |position|.
bool SizeFile(HANDLE file, int64_t bytes, int64_t position);

// A package file goes with its journal.
void DeletePackageFile(const std::wstring& path);

// The SHA-256 state of the first |bytes| of |path|, read from the disk: a
// part an earlier run kept is hashed again before it is continued. Null
// when it cannot be read whole or |cancelled| is set.
std::unique_ptr<Sha256> HashFilePrefix(const std::wstring& path, int64_t bytes,
                                       const std::atomic<bool>& cancelled);

bool IsDiskFull(DWORD error);

}  // namespace net

#endif  // NET_PACKAGE_FILE_H_
