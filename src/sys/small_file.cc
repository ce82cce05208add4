/*
 * Opens the file for reading, rejects it by size before allocating, then reads it with one
 * ReadFile call that must return every byte.
 */
#include "sys/small_file.h"

#include <windows.h>

#include "base/scoped_handle.h"

bool ReadSmallFile(const std::wstring& path, size_t max_bytes, std::string* text) {
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  // With a limit of 4096, a 5000-byte file fails here, before anything is allocated.
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size) ||
      static_cast<uint64_t>(size.QuadPart) > max_bytes)
    return false;
  text->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD done = 0;
  // An empty file succeeds without a read.
  return text->empty() ||
         (ReadFile(file.Get(), &(*text)[0], static_cast<DWORD>(text->size()), &done, nullptr) &&
          done == text->size());
}
