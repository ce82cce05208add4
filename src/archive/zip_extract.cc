#include "archive/zip_extract.h"

#include <windows.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "base/scoped_handle.h"
#include "archive/arriving_file.h"
#include "sys/path_util.h"
#include "sys/sys_info.h"
#include "archive/unpack_commit.h"
#include "archive/zip_archive_reader.h"
#include "archive/zip_entry_writer.h"
#include "archive/zip_names.h"
#include "archive/zip_plan.h"

namespace {

// Entries this large (compressed) are work of their own, handed out
// largest first; smaller ones go in runs of neighbours, so that a worker
// streams through the archive instead of seeking for every small file.
constexpr uint64_t kLargeEntryBytes = 1024 * 1024;
constexpr uint64_t kRunBytes = 1024 * 1024;
constexpr size_t kRunEntries = 256;
constexpr int kMaxThreads = 8;

struct UnzipCloser {
  void operator()(void* file) const { unzClose(file); }
};
using ScopedUnzip = std::unique_ptr<void, UnzipCloser>;

// The archive opened through a reader of its own: one per thread, since
// neither minizip's handle nor the reader may be shared.
class OpenArchive {
 public:
  bool Open(const std::wstring& path) {
    zip_.reset(unzOpen2_64(path.c_str(), &io_));
    return zip_ != nullptr;
  }
  bool OpenArriving(ArrivingFile* file) {
    reader_.ReadWhileArriving(file);
    return Open(file->path());
  }
  unzFile get() const { return zip_.get(); }

 private:
  ArchiveReader reader_;
  zlib_filefunc64_def io_ = ArchiveReaderIo(&reader_);
  ScopedUnzip zip_;  // declared last: closed while the reader is still there
};


// The install folder's chain, made if missing and removed again when the
// unpacking fails and leaves it empty.
class InstallFolderMaker {
 public:
  bool Make(const std::wstring& folder) { return CreateDirectoryChain(folder + L"\\", &created_); }
  void RemoveMadeFolders() const {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) RemoveDirectoryW(it->c_str());
  }

 private:
  std::vector<std::wstring> created_;  // outermost first
};

// A run of neighbouring entries [first, last) one worker writes in order.
struct WorkItem {
  size_t first;
  size_t last;
  uint64_t bytes;  // compressed
};

// Large entries one by one, largest first, then runs of small neighbours
// in archive order; all in archive order for an archive still arriving.
enum class Order { kLargestFirst, kArchive };
std::vector<WorkItem> PlanWork(const std::vector<PlannedEntry>& entries, Order order) {
  std::vector<WorkItem> large, runs;
  WorkItem run = {0, 0, 0};
  auto end_run = [&](size_t at) {
    if (run.last > run.first) runs.push_back(run);
    run = {at, at, 0};
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    uint64_t bytes = entries[i].compressed_size;
    if (bytes >= kLargeEntryBytes) {
      end_run(i + 1);
      large.push_back({i, i + 1, bytes});
      continue;
    }
    run.last = i + 1;
    run.bytes += bytes;
    if (run.bytes >= kRunBytes || run.last - run.first >= kRunEntries) end_run(i + 1);
  }
  end_run(entries.size());
  if (order == Order::kArchive) {
    large.insert(large.end(), runs.begin(), runs.end());
    std::sort(large.begin(), large.end(),
              [](const WorkItem& a, const WorkItem& b) { return a.first < b.first; });
    return large;
  }
  std::stable_sort(large.begin(), large.end(),
                   [](const WorkItem& a, const WorkItem& b) { return a.bytes > b.bytes; });
  large.insert(large.end(), runs.begin(), runs.end());
  return large;
}

// Hands out work items to any number of threads; the first failure stops
// them all.
class Unpacking {
 public:
  Unpacking(const std::vector<PlannedEntry>& entries, std::vector<WorkItem> items)
      : entries_(entries), items_(std::move(items)) {}

  void Work(unzFile zip) {
    EntryBuffers buffers;
    for (;;) {
      size_t item = next_++;
      if (stop_ || item >= items_.size()) return;
      for (size_t i = items_[item].first; i < items_[item].last; ++i) {
        UnpackResult written = WriteZipEntry(zip, entries_[i], &stop_, &buffers);
        if (written != UnpackResult::kUnpacked) {
          Fail(written);
          return;
        }
      }
    }
  }
  void Fail(UnpackResult why = UnpackResult::kFailed) {
    // A full volume is what the user must hear of, whichever thread
    // failed first.
    if (why == UnpackResult::kNoSpace) no_space_ = true;
    failed_ = true;
    stop_ = true;
  }
  UnpackResult result() const {
    if (!failed_) return UnpackResult::kUnpacked;
    return no_space_ ? UnpackResult::kNoSpace : UnpackResult::kFailed;
  }

 private:
  const std::vector<PlannedEntry>& entries_;
  const std::vector<WorkItem> items_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> no_space_{false};
};


// Writes |files| on up to |threads| threads, the calling one reading through
// |zip|; every other opens its own handle with |open|.
template <typename OpenOwn>
UnpackResult WriteEntries(const std::vector<PlannedEntry>& files, int threads, Order order,
                          unzFile zip, OpenOwn open) {
  std::vector<WorkItem> items;
  if (threads <= 1) {
    threads = 1;
    if (!files.empty()) items.push_back({0, files.size(), 0});
  } else {
    items = PlanWork(files, order);
    threads = std::min<int>(threads, static_cast<int>(items.size()));
  }

  Unpacking unpacking(files, std::move(items));
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back([&open, &unpacking] {
        OpenArchive own;
        if (open(&own))
          unpacking.Work(own.get());
        else
          unpacking.Fail();
      });
    } catch (const std::system_error&) {
      break;  // fewer threads, same result
    }
  }
  unpacking.Work(zip);
  for (std::thread& helper : helpers) helper.join();
  return unpacking.result();
}

// The unpacking of one planned archive into |folder|: the folder and its
// staging made, the space checked, the files staged by |write|, then the
// commit. Whatever fails leaves |folder| as it was.
template <typename Write>
UnpackResult StageAndCommit(const std::wstring& folder, ArchivePlan* plan, Write write,
                            const BeforeCommit& before_commit) {
  InstallFolderMaker made;
  if (!made.Make(folder)) return UnpackResult::kFailed;
  auto fail = [&](UnpackResult result) {
    DiscardStaging(folder);
    made.RemoveMadeFolders();
    return result;
  };
  if (!MakeStagingFolder(folder, &plan->staged)) return fail(UnpackResult::kFailed);
  // Under a folder that is a link, files are staged inside it: the workers
  // write where the layout puts them.
  if (!plan->staged.roots.empty()) {
    StagingLayout layout(folder, plan->staged.roots);
    for (size_t i = 0; i < plan->files.size(); ++i)
      plan->files[i].path = layout.StagedPathOf(plan->staged.files[i]);
  }
  // Old files stay until the commit: the new ones need room of their own.
  uint64_t free_bytes = 0;
  if (GetFreeDiskBytes(folder + L"\\", &free_bytes) && plan->total_bytes > free_bytes)
    return fail(UnpackResult::kNoSpace);
  UnpackResult written = write();
  if (written != UnpackResult::kUnpacked) return fail(written);
  if (before_commit && !before_commit()) return fail(UnpackResult::kFailed);
  UnpackResult committed = CommitStaged(folder, plan->staged);
  if (committed != UnpackResult::kUnpacked) made.RemoveMadeFolders();
  return committed;
}

// True when the complete file ends in the very bytes its unpacking was
// planned from.
bool TailMatches(const ArrivingFile& file) {
  const std::string& tail = file.tail();
  base::ScopedHandle handle(CreateFileW(file.path().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!handle.IsValid() || !GetFileSizeEx(handle.Get(), &size) || size.QuadPart != file.total())
    return false;
  std::string bytes(tail.size(), '\0');
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(file.tail_start());
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(file.tail_start()) >> 32);
  DWORD done = 0;
  return ReadFile(handle.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &done, &at) &&
         done == bytes.size() && bytes == tail;
}

}  // namespace

int DefaultUnpackThreads() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max(1, std::min<int>(static_cast<int>(info.dwNumberOfProcessors), kMaxThreads));
}

UnpackResult ExtractZip(const std::wstring& archive, const std::wstring& folder,
                        const BeforeCommit& before_commit) {
  return ExtractZipWithThreads(archive, folder, DefaultUnpackThreads(), before_commit);
}

UnpackResult ExtractZipWithThreads(const std::wstring& archive, const std::wstring& folder,
                                   int threads, const BeforeCommit& before_commit) {
  if (folder.empty()) return UnpackResult::kFailed;
  OpenArchive scan;
  ArchivePlan plan;
  if (!scan.Open(archive) || !PlanArchive(scan.get(), folder, &plan)) return UnpackResult::kFailed;
  auto write = [&] {
    return WriteEntries(plan.files, threads, Order::kLargestFirst, scan.get(),
                        [&archive](OpenArchive* own) { return own->Open(archive); });
  };
  return StageAndCommit(folder, &plan, write, before_commit);
}

UnpackResult ExtractArrivingZip(ArrivingFile* file, const std::wstring& folder,
                                const BeforeCommit& before_commit) {
  return ExtractArrivingZipWithThreads(file, folder, DefaultUnpackThreads(), before_commit);
}

UnpackResult ExtractArrivingZipWithThreads(ArrivingFile* file, const std::wstring& folder,
                                           int threads, const BeforeCommit& before_commit) {
  if (folder.empty() || !file->WaitForTail()) return UnpackResult::kFailed;
  ArchivePlan plan;
  {
    OpenArchive scan;
    if (!scan.OpenArriving(file) || !PlanArchive(scan.get(), folder, &plan))
      return UnpackResult::kFailed;
  }
  // Every file is staged as its bytes arrive, in archive order.
  auto write = [&] {
    OpenArchive first;
    if (!first.OpenArriving(file)) return UnpackResult::kFailed;
    return WriteEntries(plan.files, threads, Order::kArchive, first.get(),
                        [file](OpenArchive* own) { return own->OpenArriving(file); });
  };
  // Nothing is placed until the download is verified and the installation
  // goes on, and only if the whole file ends in the tail the plan came from.
  auto commit_when_whole = [&] {
    return file->WaitForCommit() && TailMatches(*file) && (!before_commit || before_commit());
  };
  return StageAndCommit(folder, &plan, write, commit_when_whole);
}
