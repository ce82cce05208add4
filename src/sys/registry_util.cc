/*
 * Each writer creates or opens its key in the 64-bit view through CreateKey, the reader and the
 * value delete open it with only the right they need, and a ScopedRegKey closes it on return. Both
 * deletes treat a key or value that is already missing as success, through Missing.
 */
#include "sys/registry_util.h"

#include <vector>

#include "sys/scoped_reg_key.h"

namespace {

bool CreateKey(HKEY root, const std::wstring& subkey, ScopedRegKey* key) {
  // Creates the key and any missing parents, or opens it when it exists; Receive first closes
  // whatever the owner held.
  return RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key->Receive(),
                         nullptr) == ERROR_SUCCESS;
}

// Either code means the thing is already absent, so a delete that meets it has nothing left to do.
bool Missing(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool WriteRegistryString(HKEY root, const std::wstring& subkey,
                         const std::wstring& value_name, const std::wstring& text) {
  ScopedRegKey key;
  if (!CreateKey(root, subkey, &key)) return false;
  // The count includes the terminator: "abc" is stored as 4 characters, 8 bytes.
  DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  LONG result = RegSetValueExW(key.Get(), value_name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  return result == ERROR_SUCCESS;
}

bool WriteRegistryDword(HKEY root, const std::wstring& subkey, const std::wstring& value_name,
                        DWORD value) {
  ScopedRegKey key;
  if (!CreateKey(root, subkey, &key)) return false;
  return RegSetValueExW(key.Get(), value_name.c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
}

bool ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& value_name,
                        std::wstring* text) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    key.Receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.Get(), value_name.c_str(), nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // Room for a terminator the writer may have left out.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  // The second query is given the first size, not the buffer's, so the extra zeroed element stays
  // a terminator: 6 bytes with no terminator give 4 elements, 3 filled. If the value grew between
  // the two queries, this one fails and false is returned.
  DWORD size = bytes;
  if (RegQueryValueExW(key.Get(), value_name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return false;
  // Stops at the first zero character, so anything after an embedded terminator is dropped.
  text->assign(buffer.data());
  return true;
}

bool DeleteRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& value_name) {
  ScopedRegKey key;
  LONG opened = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                              key.Receive());
  // A missing key means the value is missing too.
  if (Missing(opened)) return true;
  if (opened != ERROR_SUCCESS) return false;
  LONG result = RegDeleteValueW(key.Get(), value_name.c_str());
  return result == ERROR_SUCCESS || Missing(result);
}

bool DeleteRegistryKey(HKEY root, const std::wstring& subkey) {
  LONG result = RegDeleteKeyExW(root, subkey.c_str(), KEY_WOW64_64KEY, 0);
  return result == ERROR_SUCCESS || Missing(result);
}
