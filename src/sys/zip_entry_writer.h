// Writes one file entry of an open archive to its target.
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

// Large enough that per-call overhead does not show against disk and
// inflate time; small enough to keep memory flat for any package size.
constexpr uInt kZipChunkBytes = 256 * 1024;

// A file entry as the scan found it, for a worker to write.
struct PlannedEntry {
  unz64_file_pos position;
  std::wstring path;
  uint64_t compressed_size;
  uint64_t size;
  uLong flag;
  tm_unz date;
};

// Streams |entry| into |entry.path| (its folder must exist), replacing a
// file there, read-only or not; checks size and CRC and sets the entry's
// time. Gives up as soon as |*stop| is set. On any failure the target is
// deleted, never left half-written. |buffer| holds kZipChunkBytes.
bool WriteZipEntry(unzFile zip, const PlannedEntry& entry, const std::atomic<bool>* stop,
                   std::vector<char>* buffer);

#endif  // SYS_ZIP_ENTRY_WRITER_H_
