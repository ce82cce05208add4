// What an update decides for each file from the manifest, the record and
// the disk, and what it deletes: rows that read as one file's story each.
// No platform: built natively under the sanitizers as well (fuzz/).

#include "update/update_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sys/name_key.h"

namespace {

// The two digests differ only in their fill character. The record's digest alone tells the
// installed version from the new one, which every entry from Entry() carries by default.
const std::string kOld(64, 'a');  // the digest of the installed version
const std::string kNew(64, 'b');  // of the new one

// Only the relation between the two times matters. A disk write time equal to kRecordedTime reads
// as untouched since the record, and kLaterTime reads as written afterwards.
constexpr uint64_t kRecordedTime = 133500000000000000u;
constexpr uint64_t kLaterTime = kRecordedTime + 10000000;  // a second later

// A game folder as Windows sees it: names in any case are one file.
class FakeDisk {
 public:
  // Keying by NameKey makes "DATA\\A.TXT" and "data\\a.txt" one slot, so a later Put of either
  // spelling overwrites the earlier one.
  void Put(const std::wstring& name, FileFacts facts) { files_[NameKey(name)] = facts; }
  // The returned callable captures this, so the FakeDisk must outlive every PlanUpdate call that
  // uses it. A name never Put yields a default FileFacts, which the cases use for a missing file.
  FileFactsOf facts_of() const {
    return [this](const std::wstring& name) {
      auto found = files_.find(NameKey(name));
      return found == files_.end() ? FileFacts() : found->second;
    };
  }

 private:
  std::map<std::wstring, FileFacts> files_;
};

// The first member is true for a regular file. kFolder sets it false, with the recorded size and
// time, so a folder at the name cannot pass for the file.
FileFacts File(uint64_t size, uint64_t write_time) { return {true, size, write_time}; }
const FileFacts kFolder = {false, 0, kRecordedTime};  // a folder at a file's name

// Compressed and uncompressed sizes are set equal. Span is what a fetch counts: the first test
// expects fetch_bytes of 160 for a 100-byte file.
ManifestEntry Entry(const std::wstring& name, uint64_t offset, uint64_t span, uint64_t size,
                    const std::string& sha256 = kNew) {
  ManifestEntry entry;
  entry.offset = offset;
  entry.span = span;
  entry.compressed = size;
  entry.size = size;
  entry.sha256 = sha256;
  entry.name = name;
  return entry;
}

// The assertions compare these strings rather than the enum, so a failing row prints readable
// action names; "?" covers any value outside the three.
const char* ActionName(EntryAction action) {
  switch (action) {
    case EntryAction::kReuse: return "reuse";
    case EntryAction::kHash: return "hash";
    case EntryAction::kFetch: return "fetch";
  }
  return "?";
}

// One file of the new package (data\a.txt, 100 bytes): what the record
// says of it, what is on disk, and what the update does.
TEST(UpdatePlanTest, EachFileIsReusedHashedOrFetched) {
  // The two records match in name, size and time and differ only in digest, so any difference
  // between their rows comes from the digest.
  const RecordedFile recorded_new = {L"data\\a.txt", 100, kRecordedTime, kNew};
  const RecordedFile recorded_old = {L"data\\a.txt", 100, kRecordedTime, kOld};
  const struct {
    const char* story;
    std::vector<RecordedFile> record;
    bool has_record;
    bool on_disk;
    FileFacts disk;
    EntryAction action;
  } cases[] = {
      {"recorded with this digest, untouched", {recorded_new}, true, true,
       File(100, kRecordedTime), EntryAction::kReuse},
      {"recorded in another case", {{L"DATA\\A.TXT", 100, kRecordedTime, kNew}}, true, true,
       File(100, kRecordedTime), EntryAction::kReuse},
      {"changed by the player after the record, same size", {recorded_new}, true, true,
       File(100, kLaterTime), EntryAction::kHash},
      {"changed by the player, another size", {recorded_new}, true, true,
       File(99, kLaterTime), EntryAction::kFetch},
      {"the old version, untouched", {recorded_old}, true, true, File(100, kRecordedTime),
       EntryAction::kFetch},
      {"the old version, written since", {recorded_old}, true, true, File(100, kLaterTime),
       EntryAction::kHash},
      {"recorded with another size, now the new size",
       {{L"data\\a.txt", 90, kRecordedTime, kNew}}, true, true, File(100, kRecordedTime),
       EntryAction::kHash},
      {"recorded, since deleted", {recorded_new}, true, false, FileFacts(),
       EntryAction::kFetch},
      {"recorded, now a folder", {recorded_new}, true, true, kFolder, EntryAction::kFetch},
      {"not recorded, there", {{L"data\\b.txt", 100, kRecordedTime, kNew}}, true, true,
       File(100, kRecordedTime), EntryAction::kHash},
      {"not recorded, missing", {}, true, false, FileFacts(), EntryAction::kFetch},
      {"no record (or a repair), there", {}, false, true, File(100, kRecordedTime),
       EntryAction::kHash},
      {"no record (or a repair), another size", {}, false, true, File(7, kRecordedTime),
       EntryAction::kFetch},
      {"no record (or a repair), missing", {}, false, false, FileFacts(),
       EntryAction::kFetch},
  };
  // Each row gets a fresh one-entry manifest and disk. The byte totals follow from the action: a
  // fetch counts the span, 160, and a hash counts the size, 100.
  for (const auto& c : cases) {
    PackageManifest manifest;
    manifest.zip_size = 1000;
    manifest.entries = {Entry(L"data\\a.txt", 0, 160, 100)};
    FakeDisk disk;
    if (c.on_disk) disk.Put(L"data\\a.txt", c.disk);
    // A null record stands for a repair or a missing record, which is not the same as an empty
    // one: "not recorded, missing" passes an empty vector.
    UpdatePlan plan = PlanUpdate(manifest, c.has_record ? &c.record : nullptr, disk.facts_of());
    ASSERT_EQ(plan.actions.size(), 1u) << c.story;
    EXPECT_STREQ(ActionName(plan.actions[0]), ActionName(c.action)) << c.story;
    EXPECT_EQ(plan.fetch_bytes, c.action == EntryAction::kFetch ? 160u : 0u) << c.story;
    EXPECT_EQ(plan.hash_bytes, c.action == EntryAction::kHash ? 100u : 0u) << c.story;
    // No row deletes anything. In "not recorded, there", data\\b.txt is recorded but not on disk,
    // and it stays out of deletions.
    EXPECT_TRUE(plan.deletions.empty()) << c.story;
  }
}

// One file of the old package (old.dat, 50 bytes, recorded) that the new
// manifest may no longer list.
TEST(UpdatePlanTest, DeletesOnlyWhatTheRecordStillVouchesFor) {
  const struct {
    const char* story;
    const wchar_t* listed;  // the new manifest's second file
    bool on_disk;
    FileFacts disk;
    bool deleted;
  } cases[] = {
      {"gone from the package, untouched", L"new.dat", true, File(50, kRecordedTime), true},
      {"gone, changed by the player since", L"new.dat", true, File(50, kLaterTime), false},
      {"gone, grown since", L"new.dat", true, File(51, kRecordedTime), false},
      {"gone, already deleted", L"new.dat", false, FileFacts(), false},
      {"gone, a folder there now", L"new.dat", true, kFolder, false},
      {"still in the package", L"old.dat", true, File(50, kRecordedTime), false},
      {"still in the package, in another case", L"OLD.DAT", true, File(50, kRecordedTime),
       false},
  };
  for (const auto& c : cases) {
    PackageManifest manifest;
    manifest.zip_size = 1000;
    // a.txt is recorded and on disk unchanged in every row, so only old.dat's listing and disk
    // facts decide the deletion.
    manifest.entries = {Entry(L"a.txt", 0, 100, 10), Entry(c.listed, 100, 100, 50)};
    std::vector<RecordedFile> record = {{L"a.txt", 10, kRecordedTime, kNew},
                                        {L"old.dat", 50, kRecordedTime, kOld}};
    FakeDisk disk;
    disk.Put(L"a.txt", File(10, kRecordedTime));
    if (c.on_disk) disk.Put(L"old.dat", c.disk);
    UpdatePlan plan = PlanUpdate(manifest, &record, disk.facts_of());
    // Of the seven rows, deletion happens only when old.dat is unlisted in any case spelling and
    // the disk holds a file with the recorded size and time.
    EXPECT_EQ(plan.deletions,
              c.deleted ? std::vector<std::wstring>{L"old.dat"} : std::vector<std::wstring>())
        << c.story;
    // A repair reads no record, so it never deletes.
    EXPECT_TRUE(PlanUpdate(manifest, nullptr, disk.facts_of()).deletions.empty()) << c.story;
  }
}

// Four files cover the four outcomes. same.txt is recorded with kNew and untouched, so it is
// reused. changed.txt is untouched but recorded with kOld, so it is fetched. unrecorded.txt is on
// disk, so it is hashed. missing.txt is absent, so it is fetched.
TEST(UpdatePlanTest, CountsTheBytesOfAWholeUpdate) {
  PackageManifest manifest;
  manifest.zip_size = 10000;
  manifest.entries = {Entry(L"same.txt", 0, 1000, 900), Entry(L"changed.txt", 1000, 2000, 1900),
                      Entry(L"unrecorded.txt", 3000, 500, 400),
                      Entry(L"missing.txt", 3500, 3000, 2900)};
  std::vector<RecordedFile> record = {{L"same.txt", 900, kRecordedTime, kNew},
                                      {L"changed.txt", 1900, kRecordedTime, kOld}};
  FakeDisk disk;
  disk.Put(L"same.txt", File(900, kRecordedTime));
  disk.Put(L"changed.txt", File(1900, kRecordedTime));
  disk.Put(L"unrecorded.txt", File(400, kLaterTime));
  UpdatePlan plan = PlanUpdate(manifest, &record, disk.facts_of());
  // EntriesWith is compared against manifest indices in ascending order.
  EXPECT_EQ(EntriesWith(plan, EntryAction::kReuse), std::vector<size_t>{0});
  EXPECT_EQ(EntriesWith(plan, EntryAction::kHash), std::vector<size_t>{2});
  EXPECT_EQ(EntriesWith(plan, EntryAction::kFetch), (std::vector<size_t>{1, 3}));
  // Fetches count spans (2000 + 3000) and hashes count file sizes (400), as in the single-file
  // rows.
  EXPECT_EQ(plan.fetch_bytes, 2000u + 3000u);
  EXPECT_EQ(plan.hash_bytes, 400u);
  // The same folder repaired: every file there hashed, none trusted.
  UpdatePlan repair = PlanUpdate(manifest, nullptr, disk.facts_of());
  // Without a record, same.txt and changed.txt are hashed like unrecorded.txt. A digest matching
  // the new one cannot be known until hashing, so reuse never occurs.
  EXPECT_EQ(EntriesWith(repair, EntryAction::kHash), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(EntriesWith(repair, EntryAction::kFetch), std::vector<size_t>{3});
}

}  // namespace
