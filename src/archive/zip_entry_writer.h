// Writes one file entry of an open archive to its staged file.
//
// Thread affinity: any thread; each thread passes its own archive handle
// and buffers.

#ifndef ARCHIVE_ZIP_ENTRY_WRITER_H_
#define ARCHIVE_ZIP_ENTRY_WRITER_H_

#include <minizip/unzip.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/unpack_result.h"

// Large enough that per-call overhead does not show against disk and
// inflate time; small enough to keep memory flat for any package size.
constexpr uInt kZipChunkBytes = 256 * 1024;

// A deflated entry no larger than this, packed and unpacked, is inflated
// whole in memory (libdeflate, about twice zlib's speed); larger ones
// stream through zlib, so memory stays flat whatever the entry.
constexpr uint64_t kWholeEntryBytes = 8 * 1024 * 1024;

// A worker's memory for WriteZipEntry, reused from entry to entry.
struct EntryBuffers {
  EntryBuffers() : chunk(kZipChunkBytes) {}
  std::vector<char> chunk;   // kZipChunkBytes, for streamed entries
  std::vector<char> packed;  // grows up to kWholeEntryBytes
  std::vector<char> whole;   // grows up to kWholeEntryBytes
};

// A file entry as the scan found it, for a worker to write.
struct PlannedEntry {
  unz64_file_pos position;
  std::wstring path;  // where it is written: a name of the unpacking's own
  uint64_t compressed_size;
  uint64_t size;
  uLong flag;
  uLong method;
  uLong crc;
  tm_unz date;
};

// Writes |entry| into a new file at |entry.path| (its folder must exist);
// checks size and CRC and sets the entry's time. Data beyond the declared
// size fails. Gives up as soon as |*stop| is set. On any failure the file
// is deleted; kNoSpace when the volume filled.
UnpackResult WriteZipEntry(unzFile zip, const PlannedEntry& entry,
                           const std::atomic<bool>* stop, EntryBuffers* buffers);

#endif  // ARCHIVE_ZIP_ENTRY_WRITER_H_
