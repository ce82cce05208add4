/*
 * Win32 helpers around the package file: its size, a free-space check, resizing with the pointer
 * reset, deletion together with its journal, and rehashing a kept prefix. Each one stands alone
 * and keeps no state between calls.
 */
#include "net/package_file.h"

#include <algorithm>
#include <vector>

#include "base/scoped_handle.h"
#include "net/download_journal.h"
#include "sys/folder_removal.h"
#include "sys/path_util.h"
#include "sys/sys_info.h"

namespace net {

int64_t FileSizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // Joins the two 32-bit halves: high 1 and low 0 give 4294967296.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool VolumeCanHold(const std::wstring& path, int64_t bytes) {
  uint64_t available = 0;
  if (!GetFreeDiskBytes(RootOf(path), &available))
    return true;  // the reservation below is the remaining check
  return available >= static_cast<uint64_t>(bytes);
}

bool SizeFile(HANDLE file, int64_t bytes, int64_t position) {
  LARGE_INTEGER end, at;
  end.QuadPart = bytes;
  at.QuadPart = position;
  // SetEndOfFile cuts or extends at the pointer, so the pointer moves to |bytes| first; the second
  // move returns writing to |position|.
  return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
         SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

void DeletePackageFile(const std::wstring& path) {
  ForceDeleteFile(path);
  DeleteFileW(DownloadJournalPathOf(path).c_str());
}

std::unique_ptr<Sha256> HashFilePrefix(const std::wstring& path, int64_t bytes,
                                       const std::atomic<bool>& cancelled) {
  std::unique_ptr<Sha256> digest(new Sha256());
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid() || !digest->IsValid()) return nullptr;
  // Reads of 1 MiB, the last one asking only for what is left: 2.5 MiB takes reads of 1, 1 and 0.5
  // MiB.
  std::vector<char> buffer(1 << 20);
  int64_t left = bytes;
  while (left > 0) {
    // Checked before each read, so a cancel stops the hash after at most one more read.
    if (cancelled) return nullptr;
    DWORD want = static_cast<DWORD>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    DWORD read = 0;
    // A short read means the file holds fewer than |bytes| bytes, so the prefix cannot be hashed
    // whole.
    if (!ReadFile(file.Get(), buffer.data(), want, &read, nullptr) || read != want) return nullptr;
    digest->Update(buffer.data(), read);
    left -= read;
  }
  return digest;
}

bool IsDiskFull(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

}  // namespace net
