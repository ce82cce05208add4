/*
 * Builds path keys that compare as Windows compares names, and tests containment by key prefix.
 */
#include "sys/name_key.h"

#include "sys/text_platform.h"

bool IsPathInside(const std::wstring& path, const std::wstring& folder) {
  std::wstring outer = NameKey(folder);
  // Every key component ends in '\', so a prefix match covers whole components only.
  return !outer.empty() && NameKey(path).compare(0, outer.size(), outer) == 0;
}

std::wstring NameKey(const std::wstring& path) {
  std::wstring key, part;
  std::wstring lower = LowerCase(path);
  // The appended separator flushes the last component through the same trimming.
  lower += L'\\';
  for (wchar_t ch : lower) {
    if (ch != L'\\' && ch != L'/') {
      part += ch;
      continue;
    }
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
    if (!part.empty() && part != L".") key += part + L'\\';
    part.clear();
  }
  return key;
}
