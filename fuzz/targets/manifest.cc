// A publisher's manifest and an installation's record, as an update plans
// from them. The input is a manifest, an empty line, a record, an empty
// line, then the first bytes of a fetched span (neither list holds an empty
// line). An accepted manifest is planned against the record, a disk made
// from both, and the spans of what is fetched; the plans must hold together.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/targets/check.h"
#include "sys/name_key.h"
#include "update/entry_span.h"
#include "update/install_record.h"
#include "update/list_rules.h"
#include "update/package_manifest.h"
#include "update/span_plan.h"
#include "update/update_plan.h"

namespace {

// The next part of |*rest| up to an empty line (its '\n' kept).
std::string TakePart(std::string_view* rest) {
  size_t split = rest->find("\n\n");
  if (split == std::string_view::npos) {
    std::string part(*rest);
    *rest = std::string_view();
    return part;
  }
  std::string part(rest->substr(0, split + 1));
  rest->remove_prefix(split + 2);
  return part;
}

// The rule as exact arithmetic: spans * 100 <= zip * 70.
bool WorthByWideProduct(uint64_t spans, uint64_t zip) {
  return static_cast<unsigned __int128>(spans) * 100 <=
         static_cast<unsigned __int128>(zip) * kMostOfPackagePercent;
}

void CheckSpans(const PackageManifest& manifest, const std::vector<size_t>& fetch) {
  SpanPlan plan;
  FUZZ_CHECK(PlanSpans(manifest, fetch, &plan));
  std::vector<int> wanted(manifest.entries.size(), 0), covered(manifest.entries.size(), 0);
  for (size_t index : fetch) wanted[index] = 1;
  uint64_t total = 0;
  uint64_t free_from = 0;
  for (const FetchRange& range : plan.ranges) {
    FUZZ_CHECK(range.length > 0 && !range.entries.empty());
    FUZZ_CHECK(range.offset >= free_from);  // sorted, apart
    FUZZ_CHECK(range.offset + range.length <= manifest.zip_size);
    FUZZ_CHECK(range.length <= kMaxRangeBytes || range.entries.size() == 1);
    const ManifestEntry& first = manifest.entries[range.entries.front()];
    const ManifestEntry& last = manifest.entries[range.entries.back()];
    FUZZ_CHECK(first.offset == range.offset);
    FUZZ_CHECK(last.offset + last.span == range.offset + range.length);
    for (size_t index : range.entries) {
      const ManifestEntry& entry = manifest.entries[index];
      FUZZ_CHECK(entry.offset >= range.offset &&
                 entry.offset + entry.span <= range.offset + range.length);
      ++covered[index];
    }
    // A range ends where merging the next one would have broken a rule.
    if (&range != &plan.ranges.back()) {
      const FetchRange& next = (&range)[1];
      const ManifestEntry& after = manifest.entries[next.entries.front()];
      FUZZ_CHECK(after.offset - (range.offset + range.length) > kSpanMergeGap ||
                 after.offset + after.span - range.offset > kMaxRangeBytes);
    }
    total += range.length;
    free_from = range.offset + range.length;
  }
  FUZZ_CHECK(total == plan.total_bytes);
  FUZZ_CHECK(covered == wanted);  // every fetched entry exactly once, no other
  FUZZ_CHECK(WorthFetchingSpans(plan.total_bytes, manifest.zip_size) ==
             WorthByWideProduct(plan.total_bytes, manifest.zip_size));
}

void CheckUpdate(const PackageManifest& manifest, const std::vector<RecordedFile>* record,
                 const std::map<std::wstring, FileFacts>& disk) {
  FileFactsOf facts_of = [&disk](const std::wstring& name) {
    auto found = disk.find(NameKey(name));
    return found == disk.end() ? FileFacts() : found->second;
  };
  std::map<std::wstring, const RecordedFile*> recorded;
  if (record) {
    for (const RecordedFile& file : *record) recorded.emplace(NameKey(file.name), &file);
  }
  UpdatePlan plan = PlanUpdate(manifest, record, facts_of);
  FUZZ_CHECK(plan.actions.size() == manifest.entries.size());
  uint64_t fetch_bytes = 0, hash_bytes = 0;
  std::map<std::wstring, int> listed;
  for (size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& entry = manifest.entries[i];
    FileFacts facts = facts_of(entry.name);
    bool fits = facts.is_file && facts.size == entry.size;
    auto found = recorded.find(NameKey(entry.name));
    bool vouched = found != recorded.end() && found->second->size == facts.size &&
                   found->second->write_time == facts.write_time;
    switch (plan.actions[i]) {
      case EntryAction::kReuse:
        FUZZ_CHECK(fits && vouched && found->second->sha256 == entry.sha256);
        break;
      case EntryAction::kHash:
        FUZZ_CHECK(fits && !vouched);
        hash_bytes += entry.size;
        break;
      case EntryAction::kFetch:
        FUZZ_CHECK(!fits || (vouched && found->second->sha256 != entry.sha256));
        fetch_bytes += entry.span;
        break;
    }
    listed[NameKey(entry.name)] = 1;
  }
  FUZZ_CHECK(plan.fetch_bytes == fetch_bytes && plan.hash_bytes == hash_bytes);
  if (!record) FUZZ_CHECK(plan.deletions.empty());
  for (const std::wstring& name : plan.deletions) {
    FUZZ_CHECK(IsListedFileName(name));
    FUZZ_CHECK(++listed[NameKey(name)] == 1);  // not kept, not deleted twice
    auto found = recorded.find(NameKey(name));
    FUZZ_CHECK(found != recorded.end());
    FileFacts facts = facts_of(name);
    FUZZ_CHECK(facts.is_file && facts.size == found->second->size &&
               facts.write_time == found->second->write_time);
  }
  CheckSpans(manifest, EntriesWith(plan, EntryAction::kFetch));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size >= 16) {
    uint64_t spans, zip;
    memcpy(&spans, data, 8);
    memcpy(&zip, data + 8, 8);
    FUZZ_CHECK(WorthFetchingSpans(spans, zip) == WorthByWideProduct(spans, zip));
  }
  std::string manifest_text = TakePart(&input);
  std::string record_text = TakePart(&input);
  std::string_view head = input;

  PackageManifest manifest;
  if (!ParsePackageManifest(manifest_text, &manifest)) return 0;
  uint64_t free_from = 0;
  for (const ManifestEntry& entry : manifest.entries) {
    FUZZ_CHECK(entry.offset >= free_from && entry.offset + entry.span <= manifest.zip_size);
    FUZZ_CHECK(entry.span >= kLocalHeaderBytes + entry.compressed);
    FUZZ_CHECK(entry.method == kMethodDeflated ||
               (entry.method == kMethodStored && entry.compressed == entry.size));
    FUZZ_CHECK(IsListedFileName(entry.name) && IsLowerSha256(entry.sha256));
    free_from = entry.offset + entry.span;
    uint64_t data_offset = 0;
    if (FindEntryData(head, entry, &data_offset)) {
      FUZZ_CHECK(data_offset >= kLocalHeaderBytes &&
                 data_offset + entry.compressed <= entry.span);
    }
  }
  FUZZ_CHECK(ManifestFitsUnder(manifest, L"C:\\"));

  std::vector<RecordedFile> record;
  bool has_record = ParseInstallRecord(record_text, &record);
  // A disk made from both lists: recorded files as recorded, every third
  // touched since; unrecorded files of the manifest there when their name
  // is of even length, with the manifest's size.
  std::map<std::wstring, FileFacts> disk;
  for (const RecordedFile& file : record)
    disk[NameKey(file.name)] = {true, file.size, file.write_time + (file.name.size() % 3 == 0)};
  for (const ManifestEntry& entry : manifest.entries)
    if (entry.name.size() % 2 == 0) disk.insert({NameKey(entry.name), {true, entry.size, 0}});

  CheckUpdate(manifest, has_record ? &record : nullptr, disk);
  CheckUpdate(manifest, nullptr, disk);  // a repair
  std::vector<size_t> every(manifest.entries.size());
  for (size_t i = 0; i < every.size(); ++i) every[i] = i;
  CheckSpans(manifest, every);
  return 0;
}
