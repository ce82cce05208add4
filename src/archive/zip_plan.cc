#include "archive/zip_plan.h"

#include <unordered_set>

#include "sys/name_key.h"
#include "archive/staging_path.h"
#include "sys/text_platform.h"
#include "archive/zip_names.h"

namespace {

constexpr uLong kFlagUtf8Names = 1u << 11;
constexpr uLong kHostUnix = 3;  // high byte of "version made by"

// The limits Windows sets a program that is not long-path aware (a folder
// leaves room for an 8.3 name). Wine does not enforce them, so a name that
// would only fail on Windows is refused here, before anything is written.
constexpr size_t kMaxPath = 260;  // MAX_PATH
constexpr size_t kMaxFileChars = kMaxPath - 1;
constexpr size_t kMaxFolderChars = kMaxPath - 12;

}  // namespace

bool ReadCurrentEntry(unzFile zip, EntryInfo* entry) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  std::string raw(info.size_filename, '\0');
  std::vector<char> extra(info.size_file_extra);
  if (unzGetCurrentFileInfo64(zip, &info, raw.empty() ? nullptr : &raw[0],
                              static_cast<uLong>(raw.size()),
                              extra.empty() ? nullptr : extra.data(),
                              static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK)
    return false;
  entry->info = info;
  if (info.flag & kFlagUtf8Names) {
    entry->name = DecodeUtf8Strict(raw);
    return !entry->name.empty();
  }
  std::string utf8_copy;
  if (FindUnicodePath(extra.data(), extra.size(), raw, &utf8_copy))
    entry->name = DecodeUtf8Strict(utf8_copy);
  if (entry->name.empty()) {
    // Unix tools (Info-ZIP among them) store names in UTF-8 without saying
    // so; names from Windows tools are in the OEM code page.
    bool made_on_unix = (info.version >> 8) == kHostUnix;
    if (made_on_unix) entry->name = DecodeUtf8Strict(raw);
    if (entry->name.empty()) entry->name = DecodeOemCodePage(raw);
  }
  return !entry->name.empty();
}

bool ForEachEntry(unzFile zip, const std::function<bool(const EntryInfo&)>& visit) {
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    EntryInfo entry;
    if (!ReadCurrentEntry(zip, &entry) || !visit(entry)) return false;
    status = unzGoToNextFile(zip);
  }
  return status == UNZ_END_OF_LIST_OF_FILE;
}

bool NamesStagingFolder(const std::vector<std::wstring>& parts) {
  const std::wstring staging_key = NameKey(kStagingFolderName);
  for (const std::wstring& part : parts)
    if (NameKey(part) == staging_key) return true;
  return false;
}

bool FitsStagedUnder(size_t folder_chars, const std::wstring& relative, bool is_folder) {
  size_t limit = is_folder ? kMaxFolderChars : kMaxFileChars;
  return folder_chars + kStagingPathChars + 1 + relative.size() <= limit;
}

bool PlanArchive(unzFile zip, const std::wstring& folder, ArchivePlan* plan) {
  if (!ForEachEntry(zip, [](const EntryInfo& entry) { return IsSafeEntryName(entry.name); }))
    return false;

  std::wstring base = folder;
  if (IsZipSeparator(base.back())) base.pop_back();
  std::vector<PlannedEntry> files;
  std::vector<std::wstring> targets;
  std::unordered_set<std::wstring> folder_keys;
  bool clash = false;
  bool planned = ForEachEntry(zip, [&](const EntryInfo& entry) {
    std::vector<std::wstring> parts = NameParts(entry.name);
    if (parts.empty()) return IsDirectoryEntry(entry.name);  // "./"
    if (NamesStagingFolder(parts)) return false;
    bool is_folder = IsDirectoryEntry(entry.name);
    size_t folder_parts = is_folder ? parts.size() : parts.size() - 1;
    for (size_t i = 1; i <= folder_parts; ++i) {
      std::wstring relative = JoinParts(parts, i);
      if (folder_keys.insert(NameKey(relative)).second) {
        if (!FitsStagedUnder(base.size(), relative, true)) return false;
        plan->staged.folders.push_back(relative);
      }
    }
    if (is_folder) return true;
    std::wstring relative = JoinParts(parts, parts.size());
    if (!FitsStagedUnder(base.size(), relative, false)) return false;
    PlannedEntry file;
    if (unzGetFilePos64(zip, &file.position) != UNZ_OK) return false;
    file.compressed_size = entry.info.compressed_size;
    file.size = entry.info.uncompressed_size;
    file.flag = entry.info.flag;
    file.method = entry.info.compression_method;
    file.crc = entry.info.crc;
    file.date = entry.info.tmu_date;
    files.push_back(file);
    targets.push_back(relative);
    return true;
  });
  if (!planned) return false;
  // A later copy of a name replaces the earlier ones: walked from the end,
  // only the first sight of each name stays.
  std::unordered_set<std::wstring> file_keys;
  for (size_t i = targets.size(); i-- > 0;) {
    std::wstring key = NameKey(targets[i]);
    clash |= folder_keys.count(key) != 0;
    if (!file_keys.insert(key).second) targets[i].clear();
  }
  if (clash) return false;

  for (size_t i = 0; i < files.size(); ++i) {
    if (targets[i].empty()) continue;  // a later copy wins
    files[i].path = StagedPathOf(base, targets[i]);
    plan->total_bytes += files[i].size;
    plan->files.push_back(files[i]);
    plan->staged.files.push_back(targets[i]);
  }
  return true;
}
