#include "archive/zip_entry_writer.h"

#include <windows.h>

#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <new>

#include "base/scoped_handle.h"

namespace {

constexpr uLong kFlagEncrypted = 1u << 0;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using ScopedDecompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

void SetLastWriteFromDos(HANDLE file, const tm_unz& date) {
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(date.tm_year);
  local.wMonth = static_cast<WORD>(date.tm_mon + 1);
  local.wDay = static_cast<WORD>(date.tm_mday);
  local.wHour = static_cast<WORD>(date.tm_hour);
  local.wMinute = static_cast<WORD>(date.tm_min);
  local.wSecond = static_cast<WORD>(date.tm_sec);
  FILETIME local_time, utc_time;
  if (SystemTimeToFileTime(&local, &local_time) &&
      LocalFileTimeToFileTime(&local_time, &utc_time))
    SetFileTime(file, nullptr, nullptr, &utc_time);
}

bool IsNoSpaceError(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// True when |entry| is inflated whole and |buffers| could be made to hold
// it; without the memory it streams like a large one.
bool PrepareWhole(const PlannedEntry& entry, EntryBuffers* buffers) {
  if (entry.method != Z_DEFLATED || entry.size == 0 || entry.size > kWholeEntryBytes ||
      entry.compressed_size > kWholeEntryBytes)
    return false;
  try {
    if (buffers->packed.size() < entry.compressed_size)
      buffers->packed.resize(entry.compressed_size);
    if (buffers->whole.size() < entry.size) buffers->whole.resize(entry.size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Writes all of |bytes|; false with *no_space when the volume filled.
bool WriteAll(HANDLE file, const char* bytes, size_t length, bool* no_space) {
  DWORD done = 0;
  if (WriteFile(file, bytes, static_cast<DWORD>(length), &done, nullptr) && done == length)
    return true;
  *no_space = IsNoSpaceError(GetLastError());
  return false;
}

// The open entry's packed bytes, inflated whole into buffers->whole (made
// large enough by PrepareWhole) and checked against the declared size and
// CRC before a byte is written.
bool InflateWhole(unzFile zip, const PlannedEntry& entry, EntryBuffers* buffers) {
  std::vector<char>& packed = buffers->packed;
  std::vector<char>& whole = buffers->whole;
  uint64_t have = 0;
  while (have < entry.compressed_size) {
    int read = unzReadCurrentFile(zip, packed.data() + have,
                                  static_cast<unsigned>(entry.compressed_size - have));
    if (read <= 0) return false;
    have += static_cast<uint64_t>(read);
  }
  ScopedDecompressor inflater(libdeflate_alloc_decompressor());
  size_t out = 0;
  // Too much output is LIBDEFLATE_INSUFFICIENT_SPACE; too little is a
  // short |out|.
  return inflater &&
         libdeflate_deflate_decompress(inflater.get(), packed.data(), entry.compressed_size,
                                       whole.data(), entry.size, &out) == LIBDEFLATE_SUCCESS &&
         out == entry.size && libdeflate_crc32(0, whole.data(), out) == entry.crc;
}

// Streams the open entry through zlib; every byte beyond the declared
// size fails at once.
bool StreamEntry(unzFile zip, HANDLE file, const PlannedEntry& entry,
                 const std::atomic<bool>* stop, std::vector<char>* buffer, bool* no_space) {
  uint64_t written = 0;
  int read = 0;
  while (!*stop && (read = unzReadCurrentFile(zip, buffer->data(), kZipChunkBytes)) > 0) {
    // More than the entry declares: the space check counted on less.
    if (static_cast<uint64_t>(read) > entry.size - written) return false;
    if (!WriteAll(file, buffer->data(), static_cast<size_t>(read), no_space)) return false;
    written += static_cast<uint64_t>(read);
  }
  return !*stop && read == 0 && written == entry.size;
}

}  // namespace

UnpackResult WriteZipEntry(unzFile zip, const PlannedEntry& entry,
                           const std::atomic<bool>* stop, EntryBuffers* buffers) {
  if (entry.flag & kFlagEncrypted) return UnpackResult::kFailed;
  unz64_file_pos position = entry.position;
  if (unzGoToFilePos64(zip, &position) != UNZ_OK) return UnpackResult::kFailed;
  const bool whole = PrepareWhole(entry, buffers);
  // Raw: the packed bytes as they are; the check is InflateWhole's.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip, &method, &level, whole ? 1 : 0) != UNZ_OK)
    return UnpackResult::kFailed;

  // A whole entry is checked before its file exists.
  if (whole && !InflateWhole(zip, entry, buffers)) {
    unzCloseCurrentFile(zip);
    return UnpackResult::kFailed;
  }

  bool ok = false;
  bool no_space = false;
  bool created = false;
  {
    // The name is the unpacking's own: whatever an earlier attempt left
    // there is replaced.
    base::ScopedHandle file(CreateFileW(entry.path.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) {
      created = true;
      ok = whole ? !*stop && WriteAll(file.Get(), buffers->whole.data(),
                                      static_cast<size_t>(entry.size), &no_space)
                 : StreamEntry(zip, file.Get(), entry, stop, &buffers->chunk, &no_space);
      if (ok) SetLastWriteFromDos(file.Get(), entry.date);
    } else {
      no_space = IsNoSpaceError(GetLastError());
    }
    // Streamed: UNZ_CRCERROR when all bytes were read but the checksum
    // differs.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  if (ok) return UnpackResult::kUnpacked;
  if (created) DeleteFileW(entry.path.c_str());
  return no_space ? UnpackResult::kNoSpace : UnpackResult::kFailed;
}
