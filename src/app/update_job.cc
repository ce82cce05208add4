#include "app/update_job.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/bench_report.h"
#include "app/installed_files.h"
#include "archive/entry_stager.h"
#include "archive/staging_path.h"
#include "archive/unpack_commit.h"
#include "base/scoped_handle.h"
#include "net/range_session.h"
#include "sys/name_key.h"
#include "sys/path_util.h"
#include "sys/sha256.h"
#include "sys/sys_info.h"
#include "update/entry_span.h"
#include "update/span_plan.h"
#include "update/update_plan.h"

namespace {

// A range that failed is asked for once more before the whole package is.
constexpr int kTriesPerRange = 2;
// Room kept free beside what is fetched: the staging's own files, the
// record, the system's needs.
constexpr uint64_t kSpareBytes = 64ull << 20;

uint16_t Little16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The SHA-256 of the file |path| as 64 lower-case hex; empty when it
// cannot be read whole or the update was cancelled.
std::string HashFile(const std::wstring& path, const std::atomic<bool>& cancelled) {
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  Sha256 digest;
  if (!file.IsValid() || !digest.IsValid()) return std::string();
  std::vector<char> buffer(1 << 20);
  for (;;) {
    if (cancelled) return std::string();
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
      return std::string();
    if (read == 0) return digest.HexDigest();
    digest.Update(buffer.data(), read);
  }
}

// Streams one range's bytes into the staged files of the entries it holds:
// gaps and each span's local header skipped, each entry's packed bytes
// given to its stager, each stager finished at its span's end.
class RangeStager {
 public:
  RangeStager(const PackageManifest& manifest, const FetchRange& range,
              const StagingLayout& layout)
      : manifest_(manifest), range_(range), layout_(layout), position_(range.offset) {}

  bool Take(const char* bytes, size_t length) {
    while (length > 0) {
      if (next_ >= range_.entries.size()) return true;  // the range's tail
      size_t used = Step(bytes, length);
      if (used == 0) return false;
      bytes += used;
      length -= used;
      position_ += used;
      if (stager_ && position_ == span_end_ && !Close()) return false;
    }
    return true;
  }

  // Every entry of the range staged and vouched for.
  bool Finished() const { return next_ == range_.entries.size() && !no_space_; }
  bool NoSpace() const { return no_space_; }

 private:
  const ManifestEntry& Current() const { return manifest_.entries[range_.entries[next_]]; }

  // Takes the bytes at position_ that belong to one part of the current
  // entry's span (or the gap before it); how many, 0 on a failure.
  size_t Step(const char* bytes, size_t length) {
    const ManifestEntry& entry = Current();
    if (position_ < entry.offset) return Skip(entry.offset, length);
    if (!stager_) {
      // The local header's fixed part, then where the packed bytes start.
      size_t used = std::min(static_cast<size_t>(kLocalHeaderBytes) - head_.size(), length);
      head_.append(bytes, used);
      if (head_.size() == kLocalHeaderBytes && !Open(entry)) return 0;
      return used;
    }
    if (position_ < data_start_) return Skip(data_start_, length);
    if (position_ < data_end_) {
      size_t used = static_cast<size_t>(std::min<uint64_t>(length, data_end_ - position_));
      return stager_->Feed(bytes, used) ? used : 0;
    }
    return Skip(span_end_, length);
  }

  size_t Skip(uint64_t to, size_t length) {
    return static_cast<size_t>(std::min<uint64_t>(length, to - position_));
  }

  bool Open(const ManifestEntry& entry) {
    uint64_t data_offset = 0;
    if (!FindEntryData(head_, entry, &data_offset)) return false;
    data_start_ = entry.offset + data_offset;
    data_end_ = data_start_ + entry.compressed;
    span_end_ = entry.offset + entry.span;
    ExpectedEntry expected;
    expected.method = entry.method;
    expected.compressed = entry.compressed;
    expected.size = entry.size;
    expected.crc32 = entry.crc32;
    expected.sha256 = entry.sha256;
    expected.dos_time = Little16(head_, 10);
    expected.dos_date = Little16(head_, 12);
    stager_.reset(new EntryStager(layout_.StagedPathOf(entry.name), expected));
    UnpackResult opened = stager_->Open();
    no_space_ = opened == UnpackResult::kNoSpace;
    return opened == UnpackResult::kUnpacked;
  }

  bool Close() {
    UnpackResult result = stager_->Finish();
    no_space_ = result == UnpackResult::kNoSpace;
    if (result != UnpackResult::kUnpacked) return false;
    stager_.reset();
    head_.clear();
    ++next_;
    return true;
  }

  const PackageManifest& manifest_;
  const FetchRange& range_;
  const StagingLayout& layout_;
  uint64_t position_;
  size_t next_ = 0;
  std::string head_;
  std::unique_ptr<EntryStager> stager_;
  uint64_t data_start_ = 0;
  uint64_t data_end_ = 0;
  uint64_t span_end_ = 0;
  bool no_space_ = false;
};

}  // namespace

bool FetchManifest(const UpdateRequest& request, const std::atomic<bool>& cancelled,
                   PackageManifest* manifest) {
  std::string body;
  if (!net::FetchSmallBody(request.manifest_url, kMaxManifestBytes, cancelled, &body))
    return false;
  Sha256 digest;
  digest.Update(body.data(), body.size());
  return digest.HexDigest() == request.manifest_sha256 &&
         ParsePackageManifest(body, manifest) && manifest->zip_size == request.zip_size &&
         (request.package_sha256.empty() ||
          manifest->package_sha256 == request.package_sha256) &&
         ManifestFitsUnder(*manifest, request.install_folder);
}

namespace {

// The files and folders to stage for |fetch|: each file's folders, parents
// first, once each.
StagedFiles FilesToStage(const PackageManifest& manifest, const std::vector<size_t>& fetch) {
  StagedFiles staged;
  std::unordered_set<std::wstring> folders;
  for (size_t index : fetch) {
    const std::wstring& name = manifest.entries[index].name;
    for (size_t cut = name.find(L'\\'); cut != std::wstring::npos;
         cut = name.find(L'\\', cut + 1)) {
      std::wstring folder = name.substr(0, cut);
      if (folders.insert(NameKey(folder)).second) staged.folders.push_back(folder);
    }
    staged.files.push_back(name);
  }
  // Parents first: a shorter path of the same folders sorts before.
  std::stable_sort(staged.folders.begin(), staged.folders.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return std::count(a.begin(), a.end(), L'\\') <
                            std::count(b.begin(), b.end(), L'\\');
                   });
  return staged;
}

bool HasRoomFor(const std::wstring& install_folder, uint64_t bytes) {
  uint64_t available = 0;
  if (!GetFreeDiskBytes(RootOf(install_folder), &available)) return true;
  return available >= bytes + kSpareBytes;
}

}  // namespace

UpdateOutcome RunUpdate(const UpdateRequest& request, const std::atomic<bool>& cancelled,
                        const UpdateProgress& progress) {
  const std::wstring& folder = request.install_folder;
  PackageManifest manifest;
  if (!FetchManifest(request, cancelled, &manifest))
    return cancelled ? UpdateOutcome::kCancelled : UpdateOutcome::kWholePackage;

  std::vector<RecordedFile> recorded;
  bool has_record = !request.repair && ReadInstalledFiles(folder, &recorded);
  UpdatePlan plan = PlanUpdate(manifest, has_record ? &recorded : nullptr,
                               [&folder](const std::wstring& name) {
                                 return FileFactsIn(folder, name);
                               });
  // Files the record cannot vouch for are read once: kept when they are
  // the manifest's bytes.
  std::vector<size_t> fetch = EntriesWith(plan, EntryAction::kFetch);
  for (size_t index : EntriesWith(plan, EntryAction::kHash)) {
    const ManifestEntry& entry = manifest.entries[index];
    if (HashFile(PathUnder(folder, entry.name), cancelled) != entry.sha256) fetch.push_back(index);
    if (cancelled) return UpdateOutcome::kCancelled;
  }
  std::sort(fetch.begin(), fetch.end());
  SpanPlan spans;
  if (!PlanSpans(manifest, fetch, &spans) ||
      !WorthFetchingSpans(spans.total_bytes, manifest.zip_size))
    return UpdateOutcome::kWholePackage;
  uint64_t staged_bytes = 0;
  for (size_t index : fetch) staged_bytes += manifest.entries[index].size;
  if (!HasRoomFor(folder, staged_bytes)) return UpdateOutcome::kNoSpace;
  progress(0, spans.total_bytes);

  StagedFiles staged = FilesToStage(manifest, fetch);
  staged.removed = plan.deletions;
  std::unordered_set<std::wstring> staged_names;
  for (const std::wstring& name : staged.files) staged_names.insert(NameKey(name));
  if (!MakeStagingFolder(folder, &staged)) return UpdateOutcome::kFailed;
  StagingLayout layout(folder, staged.roots);
  net::RangeSession session(request.package_address, static_cast<int64_t>(manifest.zip_size),
                            cancelled);
  uint64_t fetched = 0;
  for (const FetchRange& range : spans.ranges) {
    bool staged_range = false;
    for (int attempt = 0; attempt < kTriesPerRange && !staged_range && !cancelled; ++attempt) {
      RangeStager stager(manifest, range, layout);
      uint64_t taken = 0;
      net::RangeOutcome outcome = session.Read(
          static_cast<int64_t>(range.offset), static_cast<int64_t>(range.offset + range.length - 1),
          [&](const char* bytes, size_t length) {
            taken += length;
            progress(fetched + taken, spans.total_bytes);
            return stager.Take(bytes, length);
          });
      if (stager.NoSpace()) {
        DiscardStaging(folder);
        return UpdateOutcome::kNoSpace;
      }
      staged_range = outcome == net::RangeOutcome::kRead && stager.Finished();
    }
    if (!staged_range) {
      DiscardStaging(folder);
      return cancelled ? UpdateOutcome::kCancelled : UpdateOutcome::kWholePackage;
    }
    fetched += range.length;
    BenchReport("update_range");
  }
  if (cancelled) {
    DiscardStaging(folder);
    return UpdateOutcome::kCancelled;
  }
  // The new record is staged and committed with the files: the folder holds
  // the earlier files and record, or the new ones, whatever a crash cuts.
  std::wstring staged_record = layout.StagedPathOf(kInstalledFilesName);
  if (!WriteInstalledFilesTo(staged_record, manifest, [&](const std::wstring& name) {
        return staged_names.count(NameKey(name)) ? FileFactsAt(layout.StagedPathOf(name))
                                                 : FileFactsIn(folder, name);
      })) {
    DiscardStaging(folder);
    return UpdateOutcome::kFailed;
  }
  staged.files.push_back(kInstalledFilesName);
  if (request.before_commit && !request.before_commit()) {
    DiscardStaging(folder);
    return UpdateOutcome::kFailed;
  }
  UnpackResult committed = CommitStaged(folder, staged);
  if (committed != UnpackResult::kUnpacked)
    return committed == UnpackResult::kNoSpace ? UpdateOutcome::kNoSpace : UpdateOutcome::kFailed;
  return UpdateOutcome::kUpdated;
}
