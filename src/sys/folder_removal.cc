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

// Where the system takes |path|, a final link not followed where the system
// can help it; empty when it cannot be opened.
std::wstring ResolvedPath(const std::wstring& path) {
  base::ScopedHandle handle(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.IsValid()) return std::wstring();
  std::wstring resolved(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle.Get(), &resolved[0],
                                           static_cast<DWORD>(resolved.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= resolved.size()) return std::wstring();
  resolved.resize(length);
  return resolved;
}

// True when |path| is the entry |name| of the folder that resolves to
// |resolved_folder|, not something elsewhere it leads to. Windows opens a
// junction or symbolic link itself; Wine follows a Unix link whatever it is
// asked, shows a link to a file as a plain file, and deletes or removes
// the target through it: there a link reveals itself only by resolving
// elsewhere.
bool ResolvesToItself(const std::wstring& path, const std::wstring& resolved_folder,
                      const std::wstring& name) {
  std::wstring resolved = ResolvedPath(path);
  return !resolved.empty() && NameKey(resolved) == NameKey(resolved_folder + L"\\" + name);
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

// |resolved| is where the system takes |folder|; every entry must resolve
// below it, or it is a link that is never followed and stays.
int RemoveInside(const std::wstring& folder, const std::wstring& resolved,
                 const std::vector<std::wstring>* keep) {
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
    if (!ResolvesToItself(path, resolved, name)) {
      removed = false;  // a link the system follows, or nothing to open: left alone
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removed = RemoveLink(path, attributes);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      failures += RemoveInside(path, resolved + L"\\" + name, nullptr);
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

// A link standing at |folder| itself goes as a link or stays; it is never
// entered, whatever it leads to.
bool RemoveWhole(const std::wstring& folder) {
  std::wstring path = Extended(folder);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (IsLink(folder)) {
    std::wstring parent = DirectoryOf(path);
    if (parent.size() >= 2 && parent[parent.size() - 2] != L':') parent.pop_back();
    std::wstring resolved_parent = ResolvedPath(parent);
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !resolved_parent.empty() &&
           ResolvesToItself(path, resolved_parent, FileNameOf(path)) &&
           RemoveLink(path, attributes);
  }
  std::wstring resolved = ResolvedPath(path);
  if (resolved.empty()) return false;
  RemoveInside(path, resolved, nullptr);
  return RemoveDirectoryW(path.c_str()) != FALSE;
}

}  // namespace

int RemoveFolderContents(const std::wstring& folder, const std::vector<std::wstring>& keep) {
  std::wstring path = Extended(folder);
  std::wstring resolved = ResolvedPath(path);
  if (resolved.empty()) return 1;
  return RemoveInside(path, resolved, &keep);
}

bool RemoveFolder(const std::wstring& folder) { return RemoveWhole(folder); }

bool IsLink(const std::wstring& path) {
  std::wstring extended = Extended(path);
  DWORD attributes = GetFileAttributesW(extended.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  std::wstring parent = DirectoryOf(extended);  // ends in a separator
  std::wstring name = FileNameOf(extended);
  if (parent.size() < 2 || name.empty()) return false;
  // A drive's root keeps its separator: "C:" alone is a current folder.
  if (parent[parent.size() - 2] != L':') parent.pop_back();
  std::wstring resolved_parent = ResolvedPath(parent);
  return resolved_parent.empty() || !ResolvesToItself(extended, resolved_parent, name);
}
