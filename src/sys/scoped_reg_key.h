// Owns an open registry key and closes it when it goes.
//
// Thread affinity: none; the owner decides. Copying is deleted because two
// owners would close the key twice.

#ifndef SYS_SCOPED_REG_KEY_H_
#define SYS_SCOPED_REG_KEY_H_

#include <windows.h>

class ScopedRegKey {
 public:
  ScopedRegKey() = default;
  explicit ScopedRegKey(HKEY key) : key_(key) {}
  ~ScopedRegKey() { Close(); }
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;

  HKEY Get() const { return key_; }
  bool IsValid() const { return key_ != nullptr; }

  // For RegCreateKeyEx and RegOpenKeyEx; closes what was held.
  HKEY* Receive() {
    Close();
    return &key_;
  }

  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

#endif  // SYS_SCOPED_REG_KEY_H_
