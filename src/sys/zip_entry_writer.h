// Writes one file entry of an open archive to its staged file.
//
// Thread affinity: any thread; each thread passes its own archive handle
// and buffer.

#ifndef SYS_ZIP_ENTRY_WRITER_H_
#define SYS_ZIP_ENTRY_WRITER_H_

#include <minizip/unzip.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/unpack_result.h"

// Large enough that per-call overhead does not show against disk and
// inflate time; small enough to keep memory flat for any package size.
constexpr uInt kZipChunkBytes = 256 * 1024;

// A file entry as the scan found it, for a worker to write.
struct PlannedEntry {
  unz64_file_pos position;
  std::wstring path;  // where it is written: a name of the unpacking's own
  uint64_t compressed_size;
  uint64_t size;
  uLong flag;
  tm_unz date;
};

// Streams |entry| into a new file at |entry.path| (its folder must exist);
// checks size and CRC and sets the entry's time. Data beyond the declared
// size fails at once. Gives up as soon as |*stop| is set. On any failure
// the file is deleted; kNoSpace when the volume filled. |buffer| holds
// kZipChunkBytes.
UnpackResult WriteZipEntry(unzFile zip, const PlannedEntry& entry,
                           const std::atomic<bool>* stop, std::vector<char>* buffer);

#endif  // SYS_ZIP_ENTRY_WRITER_H_
