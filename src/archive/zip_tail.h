// Where a zip archive's central directory starts, read from the archive's
// last bytes: what an unpacking needs before the rest has arrived.
//
// Thread affinity: none; a pure function.

#ifndef ARCHIVE_ZIP_TAIL_H_
#define ARCHIVE_ZIP_TAIL_H_

#include <cstdint>
#include <string>

// The last bytes a reader must have ahead of the body: 128 KiB hold the end
// record with the longest comment and the ZIP64 locator.
constexpr int64_t kZipTailBytes = 128 * 1024;

// |tail| holds bytes [tail_start, total) of an archive of |total| bytes.
// True when its end record (and, for ZIP64, the locator and the ZIP64 end
// record) lies within |tail|; |*start| is then where the central directory
// begins in the file, so that [*start, total) is everything an unpacking
// reads apart from the entries themselves. The last end record found from
// the end counts, as unpacking finds it.
bool FindCentralDirectory(const std::string& tail, int64_t tail_start, int64_t total,
                          int64_t* start);

#endif  // ARCHIVE_ZIP_TAIL_H_
