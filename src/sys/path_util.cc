/*
 * Wide-string path helpers over Win32: splitting names, finding roots, creating folder chains,
 * deleting files with fallbacks, and looking up module and shell folder paths. FileNameOf and
 * DirectoryOf share LastSeparator, so both treat '\' and '/' alike; the rest call the file system
 * directly and keep no state.
 */
#include "sys/path_util.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

constexpr size_t kMaxPathChars = MAX_PATH;

size_t LastSeparator(const std::wstring& path) {
  return path.find_last_of(L"\\/");
}

}  // namespace

std::wstring FileNameOf(const std::wstring& path) {
  size_t pos = LastSeparator(path);
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

std::wstring DirectoryOf(const std::wstring& path) {
  size_t pos = LastSeparator(path);
  return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos + 1);
}

// The first colon anywhere decides a drive root. "\\srv\share\dir" gives "\\srv\share\", but
// "\\srv\share" without a trailing separator gives empty. Only '\' is looked for here.
std::wstring RootOf(const std::wstring& path) {
  size_t colon = path.find(L':');
  if (colon != std::wstring::npos) return path.substr(0, colon + 1) + L"\\";
  if (path.compare(0, 2, L"\\\\") == 0) {
    size_t server_end = path.find(L'\\', 2);
    if (server_end == std::wstring::npos) return std::wstring();
    size_t share_end = path.find(L'\\', server_end + 1);
    if (share_end == std::wstring::npos) return std::wstring();
    return path.substr(0, share_end + 1);
  }
  return std::wstring();
}

bool CreateDirectoryChain(const std::wstring& path, std::vector<std::wstring>* created) {
  if (path.empty()) return false;
  // A root already exists, so nothing is created.
  if (PathIsRootW(path.c_str())) return true;
  // Paths over MAX_PATH characters are refused before any folder is made.
  if (path.size() > kMaxPathChars) return false;

  bool result = false;
  size_t pos = 0;
  while (pos < path.size()) {
    // Separators in path order: "a/b\c" creates "a", then "a/b".
    size_t sep = path.find_first_of(L"\\/", pos);
    if (sep == std::wstring::npos) break;
    // A separator at index 0 would give an empty prefix, so "\x\y" starts with "\x".
    if (sep > 0) {
      std::wstring prefix = path.substr(0, sep);
      bool made = CreateDirectoryW(prefix.c_str(), nullptr) != FALSE;
      if (made && created) created->push_back(prefix);
      // A file of that name is in the way, not a folder that exists.
      result = made || IsFolder(prefix);
    }
    pos = sep + 1;
  }
  // Only the last prefix decides: for "a\b\f.txt" both "a" and "a\b" are tried, and the result is
  // that of "a\b". A path with no separator returns false.
  return result;
}

int ForceDeleteFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return 1;
  // Clearing the attributes lets a read-only file be deleted.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(path.c_str())) return 1;
  // If the renamed file still cannot be deleted, it is queued for deletion at restart; if the
  // rename fails, the original is queued instead.
  std::wstring aside = path + L".tmp";
  if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (DeleteFileW(aside.c_str())) return 0;
    MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  } else {
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return 0;
}

std::wstring GetSpecialFolder(int csidl, bool create) {
  wchar_t path[MAX_PATH + 1] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, create ? TRUE : FALSE))
    return std::wstring();
  return path;
}

std::wstring ModulePath() {
  // Longer than MAX_PATH is possible: a long-path-aware system may start it
  // from anywhere.
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  // A length equal to the buffer size means the name was cut short, so empty is returned.
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  return path;
}

