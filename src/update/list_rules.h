// What the lines of a package's manifest and of an installation's record
// share: canonical decimal numbers, lower-case digests, and the names a list
// may hold, by the same rules the installer's plan applies to an archive's
// names. Both lists are untrusted, so nothing here needs the platform and
// all of it is fuzzed.
//
// Thread affinity: none; plain functions, and a ListedNames per list read.
// Ownership: the caller's values only; a ListedNames keeps its own keys.

#ifndef UPDATE_LIST_RULES_H_
#define UPDATE_LIST_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The largest size or offset a list may give: the transfer code keeps
// offsets in int64_t, and the sum of two never wraps.
constexpr uint64_t kMaxListedBytes = INT64_MAX;

// The shortest install folder a name must fit under: a drive's root, "C:"
// once its separator is dropped. The real folder is checked again with
// ManifestFitsUnder (package_manifest.h).
constexpr size_t kShortestFolderChars = 2;

// |bytes| split into lines, each ended by '\n' (not included). False when
// the last line has no '\n'.
bool SplitLines(std::string_view bytes, std::vector<std::string_view>* lines);

// The first |count| fields of |line|, each ended by one space, and the rest
// of the line after them. False when a field is empty or the rest is.
bool SplitFields(std::string_view line, size_t count, std::vector<std::string_view>* fields,
                 std::string_view* rest);

// A decimal number as the lists write it: digits only, no leading zero, no
// larger than |max|.
bool ParseListNumber(std::string_view text, uint64_t max, uint64_t* value);

// Exactly |chars| lower-case hexadecimal characters.
bool IsLowerHex(std::string_view text, size_t chars);
// 64 lower-case hexadecimal characters.
bool IsLowerSha256(std::string_view text);

// True when the file |name| (a listed name) and its folders, staged under
// an install folder of |folder_chars| characters without a trailing
// separator, stay within the path limits of the installer's plan.
bool ListedNameFits(size_t folder_chars, const std::wstring& name);

// A file's name as the installer's plan writes it: '\' separated, no empty
// or "." component, no trailing separator; safe as an archive's entry name
// (no "..", drive, root, stream, device or forbidden character); not the
// staging folder's name at any depth; within the path limits under the
// shortest folder.
bool IsListedFileName(const std::wstring& name);

// The names of one list, told apart as Windows tells them apart.
class ListedNames {
 public:
  // False when |name| is not a listed file name, is listed already, or is a
  // file where another listed name has a folder (or the other way round);
  // the set is unchanged then.
  bool Add(const std::wstring& name);

 private:
  std::unordered_set<std::wstring> files_;    // NameKey of every file
  std::unordered_set<std::wstring> folders_;  // NameKey of every folder above one
};

#endif  // UPDATE_LIST_RULES_H_
