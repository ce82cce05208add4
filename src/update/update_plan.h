// What an update or a repair does with each file of the new package, decided
// from the manifest, the installation's record and what is on disk before a
// byte is fetched; and which files of the old package go. A file is reused
// without reading it only while the record vouches for it: the record
// names it with the manifest's digest and it still has the recorded size
// and last-write time. Anything else there is hashed or fetched again.
//
// Thread affinity: none; PlanUpdate calls |facts_of| on the caller's
// thread, once per name it asks about.
// Ownership: the caller's values only; the plan holds copies of names.

#ifndef UPDATE_UPDATE_PLAN_H_
#define UPDATE_UPDATE_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/install_record.h"
#include "update/package_manifest.h"

enum class EntryAction {
  kReuse,  // the record vouches for the file on disk: kept as it is
  kHash,   // there with the manifest's size, unvouched: the caller hashes it,
           // keeps it when the digest is the manifest's, else fetches it
  kFetch,  // missing, not a plain file, or known to differ
};

// What the file system says of a name under the game folder.
struct FileFacts {
  bool is_file = false;  // a plain file is there (not a folder, not nothing)
  uint64_t size = 0;
  uint64_t write_time = 0;  // FILETIME, as the record keeps it
};

// The facts of |name| (a manifest's or a record's, '\' separated, relative
// to the game folder).
using FileFactsOf = std::function<FileFacts(const std::wstring& name)>;

struct UpdatePlan {
  std::vector<EntryAction> actions;  // one per manifest entry, in its order
  // Files of the record that the manifest no longer lists, each still as
  // recorded; a file changed since (by the player) is left alone.
  std::vector<std::wstring> deletions;
  uint64_t fetch_bytes = 0;  // the spans of the kFetch entries
  uint64_t hash_bytes = 0;   // the sizes of the kHash files
};

// |record| is nullptr when there is none or it did not parse: every file
// there is then hashed, and nothing is deleted. A repair passes nullptr
// too, whatever the record says. Names are matched as Windows tells them
// apart.
UpdatePlan PlanUpdate(const PackageManifest& manifest, const std::vector<RecordedFile>* record,
                      const FileFactsOf& facts_of);

// The indices of the manifest's entries that |plan| gives |action|, in order.
std::vector<size_t> EntriesWith(const UpdatePlan& plan, EntryAction action);

#endif  // UPDATE_UPDATE_PLAN_H_
