#include "sys/zip_entry_writer.h"

#include <windows.h>

#include "base/scoped_handle.h"

namespace {

constexpr uLong kFlagEncrypted = 1u << 0;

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

HANDLE CreateForWriting(const std::wstring& path) {
  // Reading attributes too: a replaced file's are looked at below.
  return CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creating is tried before the attributes are looked at, since most targets
// are new. Windows refuses to replace a read-only file (access denied): its
// attribute is cleared and creating tried again. Wine run as root replaces
// it and keeps the attribute, so a replaced file gets it cleared too.
HANDLE CreateTarget(const std::wstring& path) {
  HANDLE file = CreateForWriting(path);
  if (file != INVALID_HANDLE_VALUE) {
    FILE_BASIC_INFO basic;
    if (GetLastError() == ERROR_ALREADY_EXISTS &&
        GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
      basic = FILE_BASIC_INFO();  // zero times: left as they are
      basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic));
    }
    return file;
  }
  if (GetLastError() != ERROR_ACCESS_DENIED) return file;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL))
    return file;
  return CreateForWriting(path);
}

}  // namespace

bool WriteZipEntry(unzFile zip, const PlannedEntry& entry, const std::atomic<bool>* stop,
                std::vector<char>* buffer) {
  if (entry.flag & kFlagEncrypted) return false;
  unz64_file_pos position = entry.position;
  if (unzGoToFilePos64(zip, &position) != UNZ_OK) return false;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;

  bool ok = false;
  {
    base::ScopedHandle file(CreateTarget(entry.path));
    if (file.IsValid()) {
      uint64_t written = 0;
      int read;
      bool write_failed = false;
      while (!*stop && (read = unzReadCurrentFile(zip, buffer->data(), kZipChunkBytes)) > 0) {
        DWORD done = 0;
        if (!WriteFile(file.Get(), buffer->data(), static_cast<DWORD>(read), &done,
                       nullptr) ||
            done != static_cast<DWORD>(read)) {
          write_failed = true;
          break;
        }
        written += done;
      }
      ok = !*stop && !write_failed && read == 0 && written == entry.size;
      if (ok) SetLastWriteFromDos(file.Get(), entry.date);
    }
    // UNZ_CRCERROR when all bytes were read but the checksum differs.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  }
  if (!ok) DeleteFileW(entry.path.c_str());
  return ok;
}

