#include "archive/unpack_commit.h"

#include <windows.h>

#include <unordered_set>

#include "base/scoped_handle.h"
#include "sys/small_file.h"
#include "sys/folder_removal.h"
#include "sys/path_util.h"
#include "sys/string_util.h"
#include "archive/unpack_journal.h"

namespace {

constexpr wchar_t kAsideName[] = L"o";
constexpr wchar_t kJournalName[] = L"journal";
constexpr wchar_t kJournalDraftName[] = L"journal.new";
// The folders with a staging of their own, written before any is made: a
// run after a crash finds every staging from it.
constexpr wchar_t kRootsName[] = L"roots";
constexpr wchar_t kCommittedName[] = L"committed";
// The journal of a commit rolled back whole: nothing left to undo.
constexpr wchar_t kUndoneName[] = L"undone";
// A test build's crash rows end the process after this many renames.
constexpr wchar_t kKillVariable[] = L"ORV_TEST_KILL_IN_COMMIT";
constexpr UINT kKilledExitCode = 99;
// Files moved aside go in folders of this many: Wine looks a new name up by
// reading the whole folder, so one flat folder would make the commit
// quadratic in the number of files.
constexpr size_t kFilesPerBucket = 64;
// A journal lists every file of a package: far below this.
constexpr size_t kMaxJournalBytes = 64 << 20;

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsNoSpaceError(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

UnpackResult ResultOfLastError() {
  return IsNoSpaceError(GetLastError()) ? UnpackResult::kNoSpace : UnpackResult::kFailed;
}


std::wstring BucketOf(const std::wstring& staging, size_t index) {
  return PathUnder(PathUnder(staging, kAsideName), L"b" + std::to_wstring(index / kFilesPerBucket));
}

std::wstring MovedAsidePath(const std::wstring& staging, size_t index) {
  return PathUnder(BucketOf(staging, index), L"o" + std::to_wstring(index));
}

std::wstring RemovedAsidePath(const std::wstring& staging, size_t index) {
  return PathUnder(BucketOf(staging, index), L"d" + std::to_wstring(index));
}

// Makes the bucket of |index| once per commit.
bool MakeBucket(const std::wstring& staging, size_t index,
                std::unordered_set<std::wstring>* made) {
  std::wstring bucket = BucketOf(staging, index);
  return !made->insert(bucket).second || CreateDirectoryW(bucket.c_str(), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

// Written whole and flushed under a draft name, then renamed: a journal
// (or roots file) that exists is complete.
bool WriteJournal(const std::wstring& staging, const std::string& text,
                  const wchar_t* name = kJournalName) {
  std::wstring draft = PathUnder(staging, kJournalDraftName);
  {
    base::ScopedHandle file(CreateFileW(draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    if (!file.IsValid() ||
        !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) ||
        done != text.size() || !FlushFileBuffers(file.Get()))
      return false;
  }
  return MoveFileExW(draft.c_str(), PathUnder(staging, name).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::vector<std::wstring> WideAll(const std::vector<std::string>& paths) {
  std::vector<std::wstring> wide;
  for (const std::string& path : paths) wide.push_back(Utf8ToWide(path));
  return wide;
}

// A journal file read whole and parsed; false for a link, or anything not
// whole: acting on it could lose files.
bool ReadJournal(const std::wstring& path, UnpackJournal* journal) {
  std::string text;
  return !IsLink(path) && ReadSmallFile(path, kMaxJournalBytes, &text) && ParseUnpackJournal(text, journal);
}

// The layout the stagings of |install_folder| were made with: its roots
// file, if any. False when there is one that cannot be read.
bool ReadLayout(const std::wstring& install_folder, StagingLayout* layout) {
  std::wstring roots_path = PathUnder(StagingFolderOf(install_folder), kRootsName);
  UnpackJournal roots;
  if (Exists(roots_path) && !ReadJournal(roots_path, &roots)) return false;
  *layout = StagingLayout(install_folder, WideAll(roots.roots));
  return true;
}

// Every staging of |layout|, the roots' first: the install folder's holds
// the roots file, so it goes last, and only once the others are gone.
bool RemoveStagings(const StagingLayout& layout) {
  std::vector<std::wstring> stagings = layout.StagingFolders();
  bool whole = true;
  for (size_t i = stagings.size(); i-- > 1;) whole &= RemoveFolder(stagings[i]);
  return whole && RemoveFolder(stagings[0]);
}

// Counts the commit's renames; at the test's limit the commit stops dead,
// or the whole process ends as at a power loss.
class RenameBudget {
 public:
  RenameBudget(int limit, bool terminate) : limit_(limit), terminate_(terminate) {}
  // False when the commit must stop here.
  bool Renamed() {
    ++done_;
    if (limit_ <= 0 || done_ < limit_) return true;
    if (terminate_) TerminateProcess(GetCurrentProcess(), kKilledExitCode);
    return false;
  }

 private:
  const int limit_;
  const bool terminate_;
  int done_ = 0;
};

// The staging folder and the folders the commit renames through are real
// folders, not links planted since: a rollback must not move the player's
// files out through one, nor back in from one.
bool StagingIsOurOwn(const StagingLayout& layout) {
  for (const std::wstring& staging : layout.StagingFolders())
    for (const std::wstring& folder :
         {staging, TreeInStaging(staging), PathUnder(staging, kAsideName)})
      if (Exists(folder) && IsLink(folder)) return false;
  return true;
}

// Puts back what the commit of |journal| changed, last step first: placed
// files return to the staging tree, moved-aside ones to their names, new
// files and folders to the staging tree. Which steps ran is read from what
// exists, so this serves a failure in this run and a crash in an earlier
// one alike; a crash inside it is undone the same way by the next run. The
// journal is retired (flushed) once everything is back and before anything
// is deleted, so that no run ever reads a half-removed staging tree as
// files it placed.
bool RollBack(const StagingLayout& layout, const UnpackJournal& journal,
              RenameBudget* budget) {
  const std::wstring& install_folder = layout.install_folder();
  std::wstring staging = StagingFolderOf(install_folder);
  if (!StagingIsOurOwn(layout)) return false;
  bool whole = true;
  bool stopped = false;
  // True when |relative| is back in the staging tree or was never placed.
  auto put_back = [&](const std::wstring& relative) {
    std::wstring target = PathUnder(install_folder, relative);
    std::wstring staged = layout.StagedPathOf(relative);
    if (Exists(staged) || !Exists(target)) return true;
    if (!MoveFileExW(target.c_str(), staged.c_str(), 0)) {
      whole = false;
      return false;
    }
    stopped = !budget->Renamed();
    return true;
  };
  // A removed file returns unless its name was written again since.
  for (size_t i = journal.removed.size(); i-- > 0 && !stopped;) {
    std::wstring relative = Utf8ToWide(journal.removed[i]);
    std::wstring aside = RemovedAsidePath(layout.StagingFolderFor(relative), i);
    std::wstring target = PathUnder(install_folder, relative);
    if (!Exists(aside) || Exists(target)) continue;
    if (!MoveFileExW(aside.c_str(), target.c_str(), 0)) {
      whole = false;
      continue;
    }
    stopped = !budget->Renamed();
  }
  for (size_t i = journal.replaced.size(); i-- > 0 && !stopped;) {
    // Without its old file moved aside, a replaced name never held a file
    // of this commit's: whatever is there now is the earlier one, put back.
    std::wstring relative = Utf8ToWide(journal.replaced[i]);
    std::wstring aside = MovedAsidePath(layout.StagingFolderFor(relative), i);
    if (!Exists(aside)) continue;
    if (!put_back(relative) || stopped) continue;
    std::wstring target = PathUnder(install_folder, relative);
    // The name was written again after a crash between moving the old file
    // aside and placing the new one: the newer file is the player's, kept.
    if (Exists(target)) continue;
    if (!MoveFileExW(aside.c_str(), target.c_str(), 0)) {
      whole = false;
      continue;
    }
    stopped = !budget->Renamed();
  }
  for (auto it = journal.moved.rbegin(); it != journal.moved.rend() && !stopped; ++it)
    put_back(Utf8ToWide(*it));
  // Kept, journal and all, when anything could not be put back: the next
  // run tries again instead of losing a moved-aside file.
  if (stopped || !whole) return false;
  if (!MoveFileExW(PathUnder(staging, kJournalName).c_str(),
                   PathUnder(staging, kUndoneName).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return false;
  if (!budget->Renamed()) return false;
  return RemoveStagings(layout);
}

// Every target can be replaced: a file (read-only and hidden ones too) that
// nothing holds open without delete sharing, or nothing yet; every folder
// is a folder or nothing yet.
bool CanReplaceAll(const std::wstring& install_folder, const StagedFiles& staged) {
  for (const std::wstring& folder : staged.folders) {
    DWORD attributes = GetFileAttributesW(PathUnder(install_folder, folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return false;
  }
  std::vector<std::wstring> targets = staged.files;
  targets.insert(targets.end(), staged.removed.begin(), staged.removed.end());
  for (const std::wstring& file : targets) {
    std::wstring target = PathUnder(install_folder, file);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    base::ScopedHandle probe(CreateFileW(target.c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr));
    if (!probe.IsValid()) return false;
  }
  return true;
}

// The key (NameKey) of the folder |relative| is in; "" for the install
// folder itself.
std::wstring ParentKey(const std::wstring& relative) {
  std::wstring key = NameKey(relative);
  size_t cut = key.find_last_of(L'\\', key.size() >= 2 ? key.size() - 2 : 0);
  return cut == std::wstring::npos ? std::wstring() : key.substr(0, cut + 1);
}

// The steps of the commit, read from the disk: a file or folder whose
// target is missing while its parent's exists moves whole; a file whose
// target exists is replaced. Folders that exist are only walked through.
UnpackJournal PlanCommit(const std::wstring& install_folder, const StagedFiles& staged) {
  UnpackJournal journal;
  std::unordered_set<std::wstring> existing_folders = {L""};
  auto parent_exists = [&](const std::wstring& relative) {
    return existing_folders.count(ParentKey(relative)) != 0;
  };
  for (const std::wstring& folder : staged.folders) {
    if (!parent_exists(folder)) continue;  // moves with a folder above it
    if (Exists(PathUnder(install_folder, folder)))
      existing_folders.insert(NameKey(folder));
    else
      journal.moved.push_back(WideToUtf8(folder));
  }
  for (const std::wstring& file : staged.files) {
    if (!parent_exists(file)) continue;
    if (Exists(PathUnder(install_folder, file)))
      journal.replaced.push_back(WideToUtf8(file));
    else
      journal.moved.push_back(WideToUtf8(file));
  }
  // A name the new installation has again is replaced, never removed.
  std::unordered_set<std::wstring> staged_keys;
  for (const std::wstring& file : staged.files) staged_keys.insert(NameKey(file));
  for (const std::wstring& file : staged.removed)
    if (!staged_keys.count(NameKey(file)) && Exists(PathUnder(install_folder, file)))
      journal.removed.push_back(WideToUtf8(file));
  return journal;
}

enum class Step { kDone, kFailed, kStopped };

Step PlaceAll(const StagingLayout& layout, const UnpackJournal& journal,
              RenameBudget* budget) {
  const std::wstring& install_folder = layout.install_folder();
  for (const std::string& moved : journal.moved) {
    std::wstring relative = Utf8ToWide(moved);
    if (!MoveFileExW(layout.StagedPathOf(relative).c_str(),
                     PathUnder(install_folder, relative).c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
  }
  std::unordered_set<std::wstring> buckets;
  for (size_t i = 0; i < journal.replaced.size(); ++i) {
    std::wstring relative = Utf8ToWide(journal.replaced[i]);
    std::wstring target = PathUnder(install_folder, relative);
    // Moved aside within its own staging, on its own volume.
    std::wstring staging = layout.StagingFolderFor(relative);
    if (!MakeBucket(staging, i, &buckets)) return Step::kFailed;
    if (!MoveFileExW(target.c_str(), MovedAsidePath(staging, i).c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
    if (!MoveFileExW(layout.StagedPathOf(relative).c_str(), target.c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
  }
  for (size_t i = 0; i < journal.removed.size(); ++i) {
    std::wstring relative = Utf8ToWide(journal.removed[i]);
    std::wstring staging = layout.StagingFolderFor(relative);
    if (!MakeBucket(staging, i, &buckets)) return Step::kFailed;
    if (!MoveFileExW(PathUnder(install_folder, relative).c_str(),
                     RemovedAsidePath(staging, i).c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
  }
  return Step::kDone;
}

UnpackResult Commit(const std::wstring& install_folder, const StagedFiles& staged,
                    RenameBudget budget) {
  std::wstring staging = StagingFolderOf(install_folder);
  StagingLayout layout(install_folder, staged.roots);
  if (!CanReplaceAll(install_folder, staged)) {
    DiscardStaging(install_folder);
    return UnpackResult::kFailed;
  }
  UnpackJournal journal = PlanCommit(install_folder, staged);
  for (const std::wstring& root : staged.roots) journal.roots.push_back(WideToUtf8(root));
  bool asides_made = true;
  for (const std::wstring& each : layout.StagingFolders())
    asides_made = asides_made && CreateDirectoryW(PathUnder(each, kAsideName).c_str(), nullptr);
  if (!asides_made || !WriteJournal(staging, FormatUnpackJournal(journal))) {
    UnpackResult result = ResultOfLastError();
    DiscardStaging(install_folder);
    return result;
  }
  switch (PlaceAll(layout, journal, &budget)) {
    case Step::kStopped:
      return UnpackResult::kFailed;
    case Step::kFailed: {
      RenameBudget unlimited(0, false);
      RollBack(layout, journal, &unlimited);
      return UnpackResult::kFailed;
    }
    case Step::kDone:
      break;
  }
  // Past this mark a crash is finished forward: every new file is in place.
  if (!MoveFileExW(PathUnder(staging, kJournalName).c_str(), PathUnder(staging, kCommittedName).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    RenameBudget unlimited(0, false);
    RollBack(layout, journal, &unlimited);
    return UnpackResult::kFailed;
  }
  if (!budget.Renamed()) return UnpackResult::kUnpacked;
  // What cannot be deleted now is deleted by the next run's recovery.
  RemoveStagings(layout);
  return UnpackResult::kUnpacked;
}

// The folders of |folders| (relative, parents first) that stand in the
// install folder as links: each gets a staging of its own.
std::vector<std::wstring> LinkedFolders(const std::wstring& install_folder,
                                        const std::vector<std::wstring>& folders) {
  std::vector<std::wstring> roots;
  for (const std::wstring& folder : folders) {
    std::wstring path = PathUnder(install_folder, folder);
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Only a reparse point can be a link here; the rest cost one call.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLink(path))
      roots.push_back(folder);
  }
  return roots;
}

bool Recover(const std::wstring& install_folder, RenameBudget* budget) {
  std::wstring staging = StagingFolderOf(install_folder);
  DWORD attributes = GetFileAttributesW(staging.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // A link at our name goes as a link (or stays), never entered.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(staging)) return RemoveFolder(staging);
  StagingLayout layout(install_folder);
  if (!ReadLayout(install_folder, &layout)) return false;
  std::wstring journal_path = PathUnder(staging, kJournalName);
  // Past the mark, or the commit never began: only cleaning is left.
  if (Exists(PathUnder(staging, kCommittedName)) || !Exists(journal_path))
    return RemoveStagings(layout);
  UnpackJournal journal;
  if (!ReadJournal(journal_path, &journal)) return false;
  return RollBack(StagingLayout(install_folder, WideAll(journal.roots)), journal, budget);
}

}  // namespace

bool RecoverUnpacking(const std::wstring& install_folder) {
  RenameBudget unlimited(0, false);
  return Recover(install_folder, &unlimited);
}

bool RecoverUnpackingUntil(const std::wstring& install_folder, int renames) {
  RenameBudget budget(renames, false);
  return Recover(install_folder, &budget);
}

bool MakeStagingFolder(const std::wstring& install_folder, StagedFiles* staged) {
  if (!RecoverUnpacking(install_folder)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  staged->roots = LinkedFolders(install_folder, staged->folders);
  StagingLayout layout(install_folder, staged->roots);
  std::wstring staging = StagingFolderOf(install_folder);
  if (!CreateDirectoryW(staging.c_str(), nullptr)) return false;
  SetFileAttributesW(staging.c_str(), FILE_ATTRIBUTE_HIDDEN);
  UnpackJournal roots;
  for (const std::wstring& root : staged->roots) roots.roots.push_back(WideToUtf8(root));
  bool made = staged->roots.empty() || WriteJournal(staging, FormatUnpackJournal(roots), kRootsName);
  std::vector<std::wstring> stagings = layout.StagingFolders();
  for (size_t i = 0; made && i < stagings.size(); ++i) {
    made = (i == 0 || CreateDirectoryW(stagings[i].c_str(), nullptr)) &&
           CreateDirectoryW(TreeInStaging(stagings[i]).c_str(), nullptr);
    if (made && i > 0) SetFileAttributesW(stagings[i].c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  for (size_t i = 0; made && i < staged->folders.size(); ++i) {
    std::wstring folder = layout.StagedPathOf(staged->folders[i]);
    made = CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  }
  if (made) return true;
  DWORD error = GetLastError();
  RemoveStagings(layout);
  SetLastError(error);
  return false;
}

void DiscardStaging(const std::wstring& install_folder) {
  std::wstring staging = StagingFolderOf(install_folder);
  // A journal means renames may have happened: only a rollback may clean.
  if (Exists(PathUnder(staging, kJournalName))) return;
  StagingLayout layout(install_folder);
  if (ReadLayout(install_folder, &layout)) RemoveStagings(layout);
}

UnpackResult CommitStaged(const std::wstring& install_folder, const StagedFiles& staged) {
  wchar_t limit[16] = {};
  int kill_after = 0;
  if (GetEnvironmentVariableW(kKillVariable, limit, 16) > 0) kill_after = _wtoi(limit);
  return Commit(install_folder, staged, RenameBudget(kill_after, true));
}

UnpackResult CommitStagedUntil(const std::wstring& install_folder, const StagedFiles& staged,
                               int renames) {
  return Commit(install_folder, staged, RenameBudget(renames, false));
}
