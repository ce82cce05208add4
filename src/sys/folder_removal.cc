#include "sys/folder_removal.h"

#include <windows.h>

#include "base/scoped_handle.h"
#include "sys/path_util.h"

namespace {

// Long paths: a launcher may write its updates deeper than MAX_PATH.
std::wstring Extended(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  return path;
}

bool IsKept(const std::wstring& name, const std::vector<std::wstring>& keep) {
  for (const std::wstring& kept : keep)
    if (NameKey(kept) == NameKey(name)) return true;
  return false;
}

// A link goes as what it is; some systems call a link to a folder a file.
bool RemoveLink(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return RemoveDirectoryW(path.c_str()) || DeleteFileW(path.c_str());
  }
  return DeleteFileW(path.c_str()) || RemoveDirectoryW(path.c_str());
}

bool RemoveFile(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(path.c_str()) != FALSE;
}

int RemoveInside(const std::wstring& folder, const std::vector<std::wstring>* keep) {
  WIN32_FIND_DATAW entry;
  base::ScopedFindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic,
                                               &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find.IsValid()) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 1;
  int failures = 0;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (keep && IsKept(name, *keep)) continue;
    std::wstring path = folder + L"\\" + name;
    DWORD attributes = entry.dwFileAttributes;
    bool removed;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removed = RemoveLink(path, attributes);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      failures += RemoveInside(path, nullptr);
      if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      removed = RemoveDirectoryW(path.c_str()) != FALSE;
    } else {
      removed = RemoveFile(path, attributes);
    }
    if (!removed) ++failures;
  } while (FindNextFileW(find.Get(), &entry));
  return failures;
}

}  // namespace

int RemoveFolderContents(const std::wstring& folder, const std::vector<std::wstring>& keep) {
  return RemoveInside(Extended(folder), &keep);
}

bool RemoveFolder(const std::wstring& folder) {
  std::wstring path = Extended(folder);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  RemoveInside(path, nullptr);
  return RemoveDirectoryW(path.c_str()) != FALSE;
}

bool IsLink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(Extended(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
