#include "sys/zip_extract.h"

#include <windows.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/scoped_handle.h"
#include "sys/arriving_file.h"
#include "sys/path_util.h"
#include "sys/sys_info.h"
#include "sys/unpack_commit.h"
#include "sys/zip_archive_reader.h"
#include "sys/zip_entry_writer.h"
#include "sys/zip_names.h"

namespace {

constexpr uLong kFlagUtf8Names = 1u << 11;
constexpr uLong kHostUnix = 3;  // high byte of "version made by"
// Entries this large (compressed) are work of their own, handed out
// largest first; smaller ones go in runs of neighbours, so that a worker
// streams through the archive instead of seeking for every small file.
constexpr uint64_t kLargeEntryBytes = 1024 * 1024;
constexpr uint64_t kRunBytes = 1024 * 1024;
constexpr size_t kRunEntries = 256;
constexpr int kMaxThreads = 8;

bool IsZipSeparator(wchar_t ch) { return ch == L'/' || ch == L'\\'; }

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

std::wstring DecodeBytes(UINT code_page, const char* bytes, int length) {
  if (length <= 0) return std::wstring();
  DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  int chars = MultiByteToWideChar(code_page, flags, bytes, length, nullptr, 0);
  if (chars <= 0) return std::wstring();
  std::wstring text(chars, L'\0');
  MultiByteToWideChar(code_page, flags, bytes, length, &text[0], chars);
  return text;
}

struct EntryInfo {
  unz_file_info64 info;
  std::wstring name;  // as stored, separators not yet changed
};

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
  int length = static_cast<int>(raw.size());
  if (info.flag & kFlagUtf8Names) {
    entry->name = DecodeBytes(CP_UTF8, raw.data(), length);
    return !entry->name.empty();
  }
  std::string utf8_copy;
  if (FindUnicodePath(extra.data(), extra.size(), raw, &utf8_copy))
    entry->name = DecodeBytes(CP_UTF8, utf8_copy.data(), static_cast<int>(utf8_copy.size()));
  if (entry->name.empty()) {
    // Unix tools (Info-ZIP among them) store names in UTF-8 without saying
    // so; names from Windows tools are in the OEM code page.
    bool made_on_unix = (info.version >> 8) == kHostUnix;
    if (made_on_unix) entry->name = DecodeBytes(CP_UTF8, raw.data(), length);
    if (entry->name.empty()) entry->name = DecodeBytes(CP_OEMCP, raw.data(), length);
  }
  return !entry->name.empty();
}

// Walks every entry; stops at the first that |visit| refuses.
template <typename Visit>
bool ForEachEntry(unzFile zip, Visit visit) {
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    EntryInfo entry;
    if (!ReadCurrentEntry(zip, &entry) || !visit(entry)) return false;
    status = unzGoToNextFile(zip);
  }
  return status == UNZ_END_OF_LIST_OF_FILE;
}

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
    std::vector<char> buffer(kZipChunkBytes);
    for (;;) {
      size_t item = next_++;
      if (stop_ || item >= items_.size()) return;
      for (size_t i = items_[item].first; i < items_[item].last; ++i) {
        UnpackResult written = WriteZipEntry(zip, entries_[i], &stop_, &buffer);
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

struct ArchivePlan {
  std::vector<PlannedEntry> files;  // each written to its staged name
  StagedFiles staged;               // where each goes, and the folders
  uint64_t total_bytes = 0;         // declared, uncompressed
};

// The limits Windows sets a program that is not long-path aware (a folder
// leaves room for an 8.3 name). Wine does not enforce them, so a name that
// would only fail on Windows is refused here, before anything is written.
constexpr size_t kMaxFileChars = MAX_PATH - 1;
constexpr size_t kMaxFolderChars = MAX_PATH - 12;

// Checks every name, then lists the files for the workers and what the
// commit places; nothing on disk changes. A name given twice is the last
// copy's. False for a name that cannot be created under |folder|: one that
// escapes it, holds a character Windows forbids, is too long, is a file
// where the archive also has a folder, or is the unpacking's own.
bool PlanArchive(unzFile zip, const std::wstring& folder, ArchivePlan* plan) {
  if (!ForEachEntry(zip, [](const EntryInfo& entry) { return IsSafeEntryName(entry.name); }))
    return false;

  std::wstring base = folder;
  if (IsZipSeparator(base.back())) base.pop_back();
  const std::wstring staging_key = NameKey(kStagingFolderName);
  std::vector<PlannedEntry> files;
  std::vector<std::wstring> targets;
  std::unordered_set<std::wstring> folder_keys;
  bool clash = false;
  bool planned = ForEachEntry(zip, [&](const EntryInfo& entry) {
    std::vector<std::wstring> parts = NameParts(entry.name);
    if (parts.empty()) return IsDirectoryEntry(entry.name);  // "./"
    if (NameKey(parts[0]) == staging_key) return false;
    bool is_folder = IsDirectoryEntry(entry.name);
    size_t folder_parts = is_folder ? parts.size() : parts.size() - 1;
    for (size_t i = 1; i <= folder_parts; ++i) {
      std::wstring relative = JoinParts(parts, i);
      if (folder_keys.insert(NameKey(relative)).second) {
        if (base.size() + kStagingPathChars + 1 + relative.size() > kMaxFolderChars)
          return false;
        plan->staged.folders.push_back(relative);
      }
    }
    if (is_folder) return true;
    std::wstring relative = JoinParts(parts, parts.size());
    if (base.size() + kStagingPathChars + 1 + relative.size() > kMaxFileChars) return false;
    PlannedEntry file;
    if (unzGetFilePos64(zip, &file.position) != UNZ_OK) return false;
    file.compressed_size = entry.info.compressed_size;
    file.size = entry.info.uncompressed_size;
    file.flag = entry.info.flag;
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
UnpackResult StageAndCommit(const std::wstring& folder, const ArchivePlan& plan, Write write,
                            const BeforeCommit& before_commit) {
  InstallFolderMaker made;
  if (!made.Make(folder)) return UnpackResult::kFailed;
  auto fail = [&](UnpackResult result) {
    DiscardStaging(folder);
    made.RemoveMadeFolders();
    return result;
  };
  if (!MakeStagingFolder(folder, plan.staged.folders)) return fail(UnpackResult::kFailed);
  // Old files stay until the commit: the new ones need room of their own.
  uint64_t free_bytes = 0;
  if (GetFreeDiskBytes(folder + L"\\", &free_bytes) && plan.total_bytes > free_bytes)
    return fail(UnpackResult::kNoSpace);
  UnpackResult written = write();
  if (written != UnpackResult::kUnpacked) return fail(written);
  if (before_commit && !before_commit()) return fail(UnpackResult::kFailed);
  UnpackResult committed = CommitStaged(folder, plan.staged);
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
  return StageAndCommit(folder, plan, write, before_commit);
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
  return StageAndCommit(folder, plan, write, commit_when_whole);
}
