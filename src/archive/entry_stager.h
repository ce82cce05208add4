// One entry of an update, staged from its packed bytes as a range read
// delivers them: inflated into its staged file and held to what the
// publisher's manifest says of it (size, CRC-32 and SHA-256) before the
// commit may place it.
//
// Thread affinity: one thread at a time.
// Ownership: holds the staged file open while bytes arrive; the file is
// deleted when the stager goes unless Finish vouched for it.

#ifndef ARCHIVE_ENTRY_STAGER_H_
#define ARCHIVE_ENTRY_STAGER_H_

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/unpack_result.h"
#include "base/scoped_handle.h"
#include "sys/sha256.h"

// What the entry must be, from the manifest and its local header.
struct ExpectedEntry {
  int method = 0;  // 0 stored, 8 deflated
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint32_t crc32 = 0;
  std::string sha256;  // 64 lower-case hex of the uncompressed bytes
  // The local header's time and date (MS-DOS form, local time), given to
  // the file as an unpacking gives them.
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
};

class EntryStager {
 public:
  EntryStager(const std::wstring& path, const ExpectedEntry& expected);
  ~EntryStager();
  EntryStager(const EntryStager&) = delete;
  EntryStager& operator=(const EntryStager&) = delete;

  // Creates the staged file, replacing what an earlier attempt left.
  // kNoSpace when the volume is full.
  UnpackResult Open();
  // The next packed bytes, in order. False as soon as they cannot be the
  // entry (more than its sizes, data that does not inflate) or cannot be
  // written; the stager is then spent.
  bool Feed(const char* bytes, size_t length);
  // kUnpacked when every packed byte came and the file holds exactly the
  // entry; the file then stays. kNoSpace when the volume filled.
  UnpackResult Finish();

 private:
  bool Write(const char* bytes, size_t length);

  const std::wstring path_;
  const ExpectedEntry expected_;
  base::ScopedHandle file_;
  z_stream inflater_ = {};
  bool inflating_ = false;
  bool failed_ = false;
  bool no_space_ = false;
  bool kept_ = false;
  uint64_t packed_ = 0;
  uint64_t written_ = 0;
  uLong crc_ = 0;
  std::unique_ptr<Sha256> digest_;
  std::vector<char> out_;
};

#endif  // ARCHIVE_ENTRY_STAGER_H_
