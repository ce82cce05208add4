// The installation's record of the files a package placed
// (<game folder>\orv-files.txt, docs/UPDATES.md): each file's size and
// last-write time after the commit and the manifest's digest of it, so that
// a later update reuses a file without reading it while it is as recorded.
// Anyone who can write the game folder can write the record: it is read as
// strictly as a manifest, and one that does not parse is treated as missing.
//
// Thread affinity: none; plain values and functions.
// Ownership: the caller's values only; no file access here.

#ifndef UPDATE_INSTALL_RECORD_H_
#define UPDATE_INSTALL_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/package_manifest.h"

// A record lists what one manifest placed: the same bounds.
constexpr size_t kMaxRecordBytes = kMaxManifestBytes;
constexpr size_t kMaxRecordFiles = kMaxManifestEntries;

struct RecordedFile {
  std::wstring name;  // as in the manifest
  uint64_t size = 0;
  uint64_t write_time = 0;  // FILETIME after the commit, as the system reported it
  std::string sha256;       // the manifest's, 64 lower-case hex
};

// True when |bytes| is a whole record: the exact header line, then one
// "file" line per file with numbers as the manifest writes them (a size no
// larger than kMaxListedBytes, any 64-bit time), a lower-case digest, and
// a name by the manifest's rules, each once. |*files| is written only then.
bool ParseInstallRecord(const std::string& bytes, std::vector<RecordedFile>* files);

// The record of |files|, which ParseInstallRecord reads back the same. A
// file it could not read back (a name that is not whole UTF-16 or that the
// manifest's rules refuse, a name given twice, a digest or size out of
// bounds) is left out rather than spoiling the rest: the next update
// hashes that file instead of trusting it.
std::string FormatInstallRecord(const std::vector<RecordedFile>& files);

#endif  // UPDATE_INSTALL_RECORD_H_
