// Registry values under one key: the autorun value and the game's entry
// among installed apps. Every call opens the 64-bit view of the key and
// closes it before returning.
//
// Thread affinity: any thread.

#ifndef SYS_REGISTRY_UTIL_H_
#define SYS_REGISTRY_UTIL_H_

#include <windows.h>

#include <string>

// Stores |text| as the REG_SZ |value_name| under |root|\|subkey| (64-bit
// view), creating the key when needed. False when the key cannot be opened
// or the value not written.
bool WriteRegistryString(HKEY root, const std::wstring& subkey,
                         const std::wstring& value_name, const std::wstring& text);

// The same for a REG_DWORD value.
bool WriteRegistryDword(HKEY root, const std::wstring& subkey, const std::wstring& value_name,
                        DWORD value);

// The REG_SZ (or REG_EXPAND_SZ, unexpanded) |value_name|; false when the key
// or the value is missing, of another type, or unreadable.
bool ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& value_name,
                        std::wstring* text);

// True when the value is gone afterwards (also when it never existed).
bool DeleteRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& value_name);

// Deletes |subkey| with its values (it must have no subkeys); true when it
// is gone afterwards.
bool DeleteRegistryKey(HKEY root, const std::wstring& subkey);

#endif  // SYS_REGISTRY_UTIL_H_
