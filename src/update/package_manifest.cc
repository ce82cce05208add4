/*
 * Parses the publisher's manifest: a header line, a "package" line with the zip size and digest,
 * then one "entry" line per file. ParseEntry checks each entry line alone. ParsePackageManifest
 * then requires offsets that ascend with spans apart and inside zip_size, and names that are
 * unique through ListedNames. ManifestFitsUnder runs the path-length check again for the real
 * install folder.
 */
#include "update/package_manifest.h"

#include <string_view>

#include "archive/zip_names.h"
#include "sys/text_platform.h"
#include "update/list_rules.h"

namespace {

constexpr std::string_view kHeader = "orv-manifest 1";
constexpr std::string_view kPackageKeyword = "package";
constexpr std::string_view kEntryKeyword = "entry";
constexpr size_t kPackageFields = 2;  // "package", the zip size; then the digest
constexpr size_t kEntryFields = 8;    // "entry" to the sha256; then the name
constexpr size_t kCrc32HexChars = 8;

uint32_t ParseCrc32(std::string_view hex) {
  uint32_t value = 0;
  // It is only given text that IsLowerHex accepted, so each character is 0-9 or a-f. "0000001f"
  // gives 31.
  for (char ch : hex) value = value << 4 | (ch <= '9' ? ch - '0' : ch - 'a' + 10);
  return value;
}

// One entry line's fields, each checked on its own; how entries relate to
// each other and to the package is the caller's.
bool ParseEntry(std::string_view line, ManifestEntry* entry) {
  std::vector<std::string_view> fields;
  std::string_view name;
  if (!SplitFields(line, kEntryFields, &fields, &name) || fields[0] != kEntryKeyword)
    return false;
  // Read with a bound of kMethodDeflated so that the cast to int below holds the value; the exact
  // set is checked after.
  uint64_t method = 0;
  if (!ParseListNumber(fields[1], kMaxListedBytes, &entry->offset) ||
      !ParseListNumber(fields[2], kMaxListedBytes, &entry->span) ||
      !ParseListNumber(fields[3], kMethodDeflated, &method) ||
      !ParseListNumber(fields[4], kMaxListedBytes, &entry->compressed) ||
      !ParseListNumber(fields[5], kMaxListedBytes, &entry->size) ||
      !IsLowerHex(fields[6], kCrc32HexChars) || !IsLowerSha256(fields[7]))
    return false;
  if (method != kMethodStored && method != kMethodDeflated) return false;
  entry->method = static_cast<int>(method);
  if (entry->method == kMethodStored && entry->compressed != entry->size) return false;
  // compressed is at most INT64_MAX, so adding 30 does not wrap. Compressed 100 needs a span of at
  // least 130.
  if (entry->span < kLocalHeaderBytes + entry->compressed) return false;
  entry->crc32 = ParseCrc32(fields[6]);
  entry->sha256 = std::string(fields[7]);
  entry->name = DecodeUtf8Strict(std::string(name));
  return !entry->name.empty();
}

}  // namespace

bool ParsePackageManifest(const std::string& bytes, PackageManifest* manifest) {
  if (bytes.size() > kMaxManifestBytes) return false;
  std::vector<std::string_view> lines;
  if (!SplitLines(bytes, &lines) || lines.size() < 2) return false;
  // lines has at least two elements here, and the two header lines are not counted as entries.
  if (lines.size() - 2 > kMaxManifestEntries || lines[0] != kHeader) return false;

  PackageManifest read;
  std::vector<std::string_view> fields;
  std::string_view digest;
  if (!SplitFields(lines[1], kPackageFields, &fields, &digest) ||
      fields[0] != kPackageKeyword ||
      !ParseListNumber(fields[1], kMaxListedBytes, &read.zip_size) || !IsLowerSha256(digest))
    return false;
  read.package_sha256 = std::string(digest);

  ListedNames names;
  uint64_t free_from = 0;  // where the last span ended
  read.entries.reserve(lines.size() - 2);
  for (size_t i = 2; i < lines.size(); ++i) {
    ManifestEntry entry;
    if (!ParseEntry(lines[i], &entry)) return false;
    // Both are at most kMaxListedBytes: the sum does not wrap.
    if (entry.offset < free_from || entry.offset + entry.span > read.zip_size) return false;
    if (!names.Add(entry.name)) return false;
    free_from = entry.offset + entry.span;
    read.entries.push_back(std::move(entry));
  }
  *manifest = std::move(read);
  return true;
}

bool ManifestFitsUnder(const PackageManifest& manifest, const std::wstring& folder) {
  size_t folder_chars = folder.size();
  // A trailing separator is not counted, as kShortestFolderChars counts "C:" without one.
  // "C:\Games\" counts as 8.
  if (folder_chars > 0 && IsZipSeparator(folder.back())) --folder_chars;
  for (const ManifestEntry& entry : manifest.entries)
    if (!ListedNameFits(folder_chars, entry.name)) return false;
  return true;
}
