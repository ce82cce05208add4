/*
 * Checks and splits archive entry names with plain string work. IsSafeEntryName walks each '/' or
 * '\' separated component and rejects colons, forbidden characters, dot-and-blank components and
 * device names, the last through IsDeviceName. NameParts and JoinParts turn a checked name into
 * components and back into a '\' separated path. FindUnicodePath scans an entry's extra-field
 * block for the Info-ZIP UTF-8 copy of a name.
 */
#include "archive/zip_names.h"

#include <zlib.h>

#include <cstdint>

namespace {

constexpr uint16_t kUnicodePathField = 0x7075;  // Info-ZIP

wchar_t AsciiUpper(wchar_t ch) { return ch >= L'a' && ch <= L'z' ? ch - L'a' + L'A' : ch; }

// Device names are ASCII: only ASCII letters match them in any case.
bool SameAscii(const std::wstring& text, size_t count, const wchar_t* name) {
  for (size_t i = 0; i < count; ++i) {
    // Fails when |text| runs out before |count|, or when |name| is shorter than |count|; |name|
    // must already be upper case, since only |text| is folded.
    if (i >= text.size() || name[i] == L'\0' || AsciiUpper(text[i]) != name[i]) return false;
  }
  return true;
}

bool IsName(const std::wstring& text, const wchar_t* name) {
  size_t length = std::char_traits<wchar_t>::length(name);
  // Equal length comes first, so "CONX" is not taken for "CON" by the prefix match.
  return text.size() == length && SameAscii(text, length, name);
}

// Characters no Windows file name may hold.
bool HasForbiddenCharacter(const std::wstring& name) {
  for (wchar_t ch : name) {
    if (ch < 0x20 || ch == L'<' || ch == L'>' || ch == L'"' || ch == L'|' || ch == L'?' ||
        ch == L'*')
      return true;
  }
  return false;
}

}  // namespace

bool IsDeviceName(const std::wstring& part) {
  // Only the part before the first dot counts, with trailing blanks dropped: "nul .txt" gives
  // "nul", a device.
  std::wstring stem = part.substr(0, part.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices)
    if (IsName(stem, device)) return true;
  // Windows also takes the superscript digits for ports: "COM\u00b9".
  if (stem.size() != 4 || !(SameAscii(stem, 3, L"COM") || SameAscii(stem, 3, L"LPT")))
    return false;
  // The stem is exactly four characters here, so stem[3] is the port digit; "COM0" gives false.
  wchar_t digit = stem[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
         digit == L'\u00b3';
}

bool IsSafeEntryName(const std::wstring& name) {
  if (name.empty() || IsZipSeparator(name[0])) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  if (HasForbiddenCharacter(name)) return false;
  size_t start = 0;
  // The <= also checks the empty component after a trailing separator; start passes size() only
  // after the last component.
  while (start <= name.size()) {
    size_t end = name.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = name.size();
    std::wstring part = name.substr(start, end - start);
    // Windows drops trailing dots and blanks, so ". ." or "..." may act as
    // ".."; only a lone "." is harmless among such components.
    if (!part.empty() && part != L"." && part.find_first_not_of(L". ") == std::wstring::npos)
      return false;
    if (IsDeviceName(part)) return false;
    start = end + 1;
  }
  return true;
}

std::vector<std::wstring> NameParts(const std::wstring& name) {
  std::vector<std::wstring> parts;
  std::wstring part;
  // The appended '/' flushes the last component like the others: "a//./b" gives {"a", "b"}.
  for (wchar_t ch : name + L'/') {
    if (!IsZipSeparator(ch)) {
      part += ch;
      continue;
    }
    if (!part.empty() && part != L".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

std::wstring JoinParts(const std::vector<std::wstring>& parts, size_t count) {
  std::wstring path;
  // A |count| beyond parts.size() is clamped; a |count| of 0 gives an empty string.
  for (size_t i = 0; i < count && i < parts.size(); ++i) path += (i ? L"\\" : L"") + parts[i];
  return path;
}

bool FindUnicodePath(const char* extra, size_t extra_size, const std::string& raw,
                     std::string* utf8) {
  size_t pos = 0;
  // Each field is a little-endian 2-byte id and 2-byte size, then its data; a size running past
  // the block ends the scan with false.
  while (pos + 4 <= extra_size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(extra + pos);
    uint16_t id = static_cast<uint16_t>(p[0] | (p[1] << 8));
    uint16_t size = static_cast<uint16_t>(p[2] | (p[3] << 8));
    if (pos + 4 + size > extra_size) return false;
    // The field needs version 1 and more than its 5 header bytes (version and CRC); a matching id
    // with another version is passed over.
    if (id == kUnicodePathField && size > 5 && p[4] == 1) {
      uint32_t name_crc = p[5] | (p[6] << 8) | (p[7] << 16) | (uint32_t(p[8]) << 24);
      uLong raw_crc = crc32(0, reinterpret_cast<const Bytef*>(raw.data()),
                            static_cast<uInt>(raw.size()));
      // A CRC that differs from the raw name's gives false at once, without looking at later
      // fields.
      if (name_crc != raw_crc) return false;
      utf8->assign(reinterpret_cast<const char*>(p + 9), size - 5);
      return true;
    }
    pos += 4 + size;
  }
  return false;
}
