/*
 * Shared line-level reading for the manifest and the record. It splits text into '\n'-ended lines
 * and space-ended fields, and checks canonical numbers, hex digests and names. ListedNames keeps
 * one list's names and refuses a duplicate, or a file where another name has a folder.
 */
#include "update/list_rules.h"

#include "archive/zip_names.h"
#include "archive/zip_plan.h"
#include "sys/decimal.h"
#include "sys/name_key.h"

namespace {

constexpr size_t kSha256HexChars = 64;

}  // namespace

bool SplitLines(std::string_view bytes, std::vector<std::string_view>* lines) {
  lines->clear();
  size_t pos = 0;
  // Empty input gives no lines and true; callers refuse that themselves.
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) return false;  // torn
    lines->push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  return true;
}

bool SplitFields(std::string_view line, size_t count, std::vector<std::string_view>* fields,
                 std::string_view* rest) {
  fields->clear();
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t end = line.find(' ', pos);
    // end == pos refuses an empty field, so two spaces in a row fail.
    if (end == std::string_view::npos || end == pos) return false;
    fields->push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  *rest = line.substr(pos);
  return !rest->empty();
}

bool ParseListNumber(std::string_view text, uint64_t max, uint64_t* value) {
  // One spelling per number, so that a list formats back to its own bytes.
  if (text.size() > 1 && text[0] == '0') return false;
  uint64_t number = 0;
  if (!ParseDecimal(text, &number) || number > max) return false;
  *value = number;
  return true;
}

bool IsLowerHex(std::string_view text, size_t chars) {
  if (text.size() != chars) return false;
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

bool IsLowerSha256(std::string_view text) { return IsLowerHex(text, kSha256HexChars); }

bool IsListedFileName(const std::wstring& name) {
  if (!IsSafeEntryName(name)) return false;
  std::vector<std::wstring> parts = NameParts(name);
  // A name that the split and rejoin would spell differently is refused.
  if (parts.empty() || JoinParts(parts, parts.size()) != name) return false;
  return !NamesStagingFolder(parts) && ListedNameFits(kShortestFolderChars, name);
}

bool ListedNameFits(size_t folder_chars, const std::wstring& name) {
  // The deepest folder is the longest; the ones above it fit if it does.
  std::vector<std::wstring> parts = NameParts(name);
  if (parts.size() > 1 &&
      !FitsStagedUnder(folder_chars, JoinParts(parts, parts.size() - 1), true))
    return false;
  return FitsStagedUnder(folder_chars, name, false);
}

bool ListedNames::Add(const std::wstring& name) {
  if (!IsListedFileName(name)) return false;
  // Each component of a key ends in '\': the folders above the file are the
  // key's prefixes up to each '\' but the last.
  std::wstring key = NameKey(name);
  // After "a\b\c", the key of "a\b" matches the folder key "a\b\" and is refused.
  if (files_.count(key) || folders_.count(key)) return false;
  std::vector<std::wstring> folders;
  // The loop stops before the last '\', which ends the file's own component.
  for (size_t end = key.find(L'\\'); end != std::wstring::npos && end + 1 < key.size();
       end = key.find(L'\\', end + 1)) {
    folders.push_back(key.substr(0, end + 1));
    if (files_.count(folders.back())) return false;
  }
  // Nothing is inserted until every check has passed, so a refusal leaves both sets as they were.
  folders_.insert(folders.begin(), folders.end());
  files_.insert(key);
  return true;
}
