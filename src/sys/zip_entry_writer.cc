/*
 * Streams one archive entry through minizip into its staged file, then stamps it with the entry's
 * time. Encrypted entries and output beyond the declared size are refused. On failure, any file it
 * created is deleted, and a full volume is reported apart from other failures.
 */
#include "sys/zip_entry_writer.h"

#include <windows.h>

#include "base/scoped_handle.h"

namespace {

constexpr uLong kFlagEncrypted = 1u << 0;

// tm_mon counts from 0 and SYSTEMTIME months from 1. The time is read as local and converted to
// UTC; if either conversion fails, the file keeps its write time.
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

// Both codes mean a full volume, so the caller hears kNoSpace.
bool IsNoSpaceError(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

}  // namespace

UnpackResult WriteZipEntry(unzFile zip, const PlannedEntry& entry,
                           const std::atomic<bool>* stop, std::vector<char>* buffer) {
  if (entry.flag & kFlagEncrypted) return UnpackResult::kFailed;
  unz64_file_pos position = entry.position;
  // unzGoToFilePos64 takes a non-const pointer, hence the copy.
  if (unzGoToFilePos64(zip, &position) != UNZ_OK) return UnpackResult::kFailed;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return UnpackResult::kFailed;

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
      uint64_t written = 0;
      int read = 0;
      bool write_failed = false;
      // With size 300 KiB: the first read of 256 KiB fits, the second of 44 KiB exactly fills the
      // remainder, and the third returns 0. Since written never exceeds size, the subtraction
      // cannot wrap.
      while (!*stop && (read = unzReadCurrentFile(zip, buffer->data(), kZipChunkBytes)) > 0) {
        // More than the entry declares: the space check counted on less.
        if (static_cast<uint64_t>(read) > entry.size - written) {
          write_failed = true;
          break;
        }
        DWORD done = 0;
        if (!WriteFile(file.Get(), buffer->data(), static_cast<DWORD>(read), &done,
                       nullptr) ||
            done != static_cast<DWORD>(read)) {
          no_space = IsNoSpaceError(GetLastError());
          write_failed = true;
          break;
        }
        written += done;
      }
      // read == 0 is the entry's end; a negative value is a minizip error.
      ok = !*stop && !write_failed && read == 0 && written == entry.size;
      if (ok) SetLastWriteFromDos(file.Get(), entry.date);
    } else {
      no_space = IsNoSpaceError(GetLastError());
    }
    // UNZ_CRCERROR when all bytes were read but the checksum differs.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  if (ok) return UnpackResult::kUnpacked;
  // The handle was opened unshared and is closed at the block's end, so deletion comes after.
  if (created) DeleteFileW(entry.path.c_str());
  return no_space ? UnpackResult::kNoSpace : UnpackResult::kFailed;
}
