#include "sys/folder_lock.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/scoped_handle.h"
#include "sys/name_key.h"
#include "sys/sha256.h"
#include "sys/string_util.h"

namespace {

// The locks this process holds, until it ends.
struct HeldLocks {
  std::mutex guard;
  std::set<std::wstring> names;
  std::vector<std::unique_ptr<base::ScopedHandle>> handles;
};

HeldLocks& Held() {
  static HeldLocks* held = new HeldLocks();  // never destroyed: held to the end
  return *held;
}

}  // namespace

std::wstring FolderLockName(const std::wstring& product, const std::wstring& folder) {
  std::wstring key = NameKey(folder);
  while (!key.empty() && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
  std::string utf8 = WideToUtf8(key);
  Sha256 hash;
  hash.Update(utf8.data(), utf8.size());
  // 32 hex characters tell folders apart well enough for a lock's name.
  return L"Local\\" + product + L"-folder-" + Utf8ToWide(hash.HexDigest().substr(0, 32));
}

bool HoldFolderLock(const std::wstring& product, const std::wstring& folder) {
  std::wstring name = FolderLockName(product, folder);
  HeldLocks& held = Held();
  std::lock_guard<std::mutex> hold(held.guard);
  if (held.names.count(name)) return true;
  auto handle = std::make_unique<base::ScopedHandle>(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!handle->IsValid()) return false;
  // Abandoned: its holder died, and what it left is recovery's to handle.
  DWORD waited = WaitForSingleObject(handle->Get(), 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
  held.names.insert(name);
  held.handles.push_back(std::move(handle));
  return true;
}
