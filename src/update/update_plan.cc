/*
 * Decides for each manifest entry whether to reuse, hash or fetch the file, from the disk facts
 * and the record, and adds up the bytes each choice costs. It then lists for deletion each record
 * file the manifest dropped that is still as recorded. Names are keyed by NameKey, so spellings
 * Windows treats as one match.
 */
#include "update/update_plan.h"

#include <unordered_map>
#include <unordered_set>

#include "sys/name_key.h"
#include "update/list_rules.h"

namespace {

bool IsAsRecorded(const FileFacts& facts, const RecordedFile& file) {
  return facts.is_file && facts.size == file.size && facts.write_time == file.write_time;
}

EntryAction ActionFor(const ManifestEntry& entry, const RecordedFile* recorded,
                      const FileFacts& facts) {
  // A wrong size means the file differs whatever the record says, so it is fetched without
  // hashing.
  if (!facts.is_file || facts.size != entry.size) return EntryAction::kFetch;
  if (!recorded || !IsAsRecorded(facts, *recorded)) return EntryAction::kHash;
  // Unchanged since the record: its digest is the file's.
  return recorded->sha256 == entry.sha256 ? EntryAction::kReuse : EntryAction::kFetch;
}

}  // namespace

UpdatePlan PlanUpdate(const PackageManifest& manifest, const std::vector<RecordedFile>* record,
                      const FileFactsOf& facts_of) {
  std::unordered_map<std::wstring, const RecordedFile*> recorded;
  if (record) {
    // emplace keeps the first of any keys that are equal.
    for (const RecordedFile& file : *record) recorded.emplace(NameKey(file.name), &file);
  }

  UpdatePlan plan;
  std::unordered_set<std::wstring> listed;
  for (const ManifestEntry& entry : manifest.entries) {
    std::wstring key = NameKey(entry.name);
    auto found = recorded.find(key);
    EntryAction action =
        ActionFor(entry, found == recorded.end() ? nullptr : found->second, facts_of(entry.name));
    plan.actions.push_back(action);
    if (action == EntryAction::kFetch) plan.fetch_bytes += entry.span;
    if (action == EntryAction::kHash) plan.hash_bytes += entry.size;
    listed.insert(std::move(key));
  }

  if (!record) return plan;
  for (const RecordedFile& file : *record) {
    // Only a name the record may hold: it is deleted under the game folder.
    // Each file once, however many spellings a record made elsewhere has.
    if (!IsListedFileName(file.name) || !listed.insert(NameKey(file.name)).second) continue;
    // A file changed since the record is left in place.
    if (IsAsRecorded(facts_of(file.name), file)) plan.deletions.push_back(file.name);
  }
  return plan;
}

std::vector<size_t> EntriesWith(const UpdatePlan& plan, EntryAction action) {
  std::vector<size_t> indices;
  for (size_t i = 0; i < plan.actions.size(); ++i)
    if (plan.actions[i] == action) indices.push_back(i);
  return indices;
}
