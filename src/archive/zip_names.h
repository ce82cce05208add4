// The rules an archive's entry names must pass before anything is written,
// and how a name is split into the path it stands for. Names come from
// whoever made the archive; the rules need no platform, so that they can be
// fuzzed on their own.
//
// Thread affinity: none; plain functions.

#ifndef ARCHIVE_ZIP_NAMES_H_
#define ARCHIVE_ZIP_NAMES_H_

#include <cstddef>
#include <string>
#include <vector>

inline bool IsZipSeparator(wchar_t ch) { return ch == L'/' || ch == L'\\'; }

// True when |name| (an entry name, '/' or '\' separated) stays inside the
// folder it is unpacked to and can be created there: not absolute, no drive
// or stream colon, no ".." component (nor one that Windows would trim to
// ".."), no device name, no character Windows forbids.
bool IsSafeEntryName(const std::wstring& name);

// "CON", "nul.txt", "COM1.dat", "LPT\u00b9": names that open a device.
bool IsDeviceName(const std::wstring& part);

// A name that ends in a separator stands for a folder. |name| is not empty.
inline bool IsDirectoryEntry(const std::wstring& name) { return IsZipSeparator(name.back()); }

// The entry's path under the install folder, without the empty and "."
// components that Windows would skip anyway.
std::vector<std::wstring> NameParts(const std::wstring& name);
// The first |count| parts, '\' separated.
std::wstring JoinParts(const std::vector<std::wstring>& parts, size_t count);

// Info-ZIP writes a UTF-8 copy of a name into an extra field (0x7075), tied
// to the raw name by its CRC, instead of setting flag bit 11. True when
// |extra| holds such a copy for |raw|, in |*utf8| (not yet decoded); false
// when there is none, it belongs to another name, or the fields overrun.
bool FindUnicodePath(const char* extra, size_t extra_size, const std::string& raw,
                     std::string* utf8);

#endif  // ARCHIVE_ZIP_NAMES_H_
