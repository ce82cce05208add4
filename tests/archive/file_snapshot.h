// The state of a folder as a player would compare it: every file's bytes,
// time and visible attributes. For tests that an unpacking left an earlier
// installation as it was.

#ifndef TESTS_SYS_FILE_SNAPSHOT_H_
#define TESTS_SYS_FILE_SNAPSHOT_H_

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/scoped_handle.h"

namespace file_snapshot {

struct FileState {
  std::string bytes;
  int64_t time;
  DWORD attributes;
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && time == o.time && attributes == o.attributes;
  }
};

inline int64_t LastWriteSeconds(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  ULARGE_INTEGER t;
  t.LowPart = data.ftLastWriteTime.dwLowDateTime;
  t.HighPart = data.ftLastWriteTime.dwHighDateTime;
  return static_cast<int64_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

// Every file and folder under |root| (folders end in '\\').
inline std::map<std::wstring, FileState> Snapshot(const std::filesystem::path& root) {
  std::map<std::wstring, FileState> files;
  std::error_code missing;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root, missing)) {
    std::wstring name = item.path().wstring().substr(root.wstring().size() + 1);
    if (item.is_directory()) {
      files[name + L"\\"] = {"", 0, 0};
      continue;
    }
    std::ifstream in(item.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD attributes = GetFileAttributesW(item.path().c_str()) &
                       (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    files[name] = {bytes, LastWriteSeconds(item.path()), attributes};
  }
  return files;
}

// False when either could not be set.
inline bool SetTimeAndAttributes(const std::filesystem::path& path, int64_t unix_seconds,
                                 DWORD attributes) {
  base::ScopedHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ULARGE_INTEGER t;
  t.QuadPart = (unix_seconds + 11644473600LL) * 10000000ULL;
  FILETIME time = {t.LowPart, t.HighPart};
  if (!file.IsValid() || !SetFileTime(file.Get(), nullptr, nullptr, &time)) return false;
  file.Close();
  return SetFileAttributesW(path.c_str(), attributes) != 0;
}

}  // namespace file_snapshot

#endif  // TESTS_SYS_FILE_SNAPSHOT_H_
