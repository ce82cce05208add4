// Owns a kernel HANDLE (or a file search handle) and closes it when it goes.
//
// Thread affinity: none; the owner decides. Copying is deleted because two
// owners would close the handle twice.

#ifndef BASE_SCOPED_HANDLE_H_
#define BASE_SCOPED_HANDLE_H_

#include <windows.h>

namespace base {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  // Null and INVALID_HANDLE_VALUE both count as "no handle".
  bool IsValid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE Get() const { return handle_; }

  void Set(HANDLE handle) {
    Close();
    handle_ = handle;
  }

  void Close() {
    if (IsValid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Owns a search handle of FindFirstFile(Ex) and closes it with FindClose.
class ScopedFindHandle {
 public:
  explicit ScopedFindHandle(HANDLE find) : find_(find) {}
  ~ScopedFindHandle() {
    if (IsValid()) FindClose(find_);
  }
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;

  bool IsValid() const { return find_ != INVALID_HANDLE_VALUE && find_ != nullptr; }
  HANDLE Get() const { return find_; }

 private:
  HANDLE find_;
};

}  // namespace base

#endif  // BASE_SCOPED_HANDLE_H_
