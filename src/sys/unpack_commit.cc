#include "sys/unpack_commit.h"

#include <windows.h>

#include <unordered_set>

#include "base/scoped_handle.h"
#include "sys/folder_removal.h"
#include "sys/path_util.h"
#include "sys/string_util.h"
#include "sys/unpack_journal.h"

namespace {

constexpr wchar_t kAsideName[] = L"o";
constexpr wchar_t kJournalName[] = L"journal";
constexpr wchar_t kJournalDraftName[] = L"journal.new";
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

bool ReadSmallFile(const std::wstring& path, std::string* text) {
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > (64 << 20))
    return false;
  text->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD done = 0;
  return text->empty() ||
         (ReadFile(file.Get(), &(*text)[0], static_cast<DWORD>(text->size()), &done, nullptr) &&
          done == text->size());
}

// Written whole and flushed under a draft name, then renamed: a journal
// that exists is complete.
bool WriteJournal(const std::wstring& staging, const std::string& text) {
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
  return MoveFileExW(draft.c_str(), PathUnder(staging, kJournalName).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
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
bool StagingIsOurOwn(const std::wstring& install_folder) {
  std::wstring staging = StagingFolderOf(install_folder);
  for (const std::wstring& folder :
       {staging, StagingTreeOf(install_folder), PathUnder(staging, kAsideName)})
    if (IsLink(folder)) return false;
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
bool RollBack(const std::wstring& install_folder, const UnpackJournal& journal,
              RenameBudget* budget) {
  std::wstring staging = StagingFolderOf(install_folder);
  if (!StagingIsOurOwn(install_folder)) return false;
  bool whole = true;
  bool stopped = false;
  // True when |relative| is back in the staging tree or was never placed.
  auto put_back = [&](const std::wstring& relative) {
    std::wstring target = PathUnder(install_folder, relative);
    std::wstring staged = StagedPathOf(install_folder, relative);
    if (Exists(staged) || !Exists(target)) return true;
    if (!MoveFileExW(target.c_str(), staged.c_str(), 0)) {
      whole = false;
      return false;
    }
    stopped = !budget->Renamed();
    return true;
  };
  for (size_t i = journal.replaced.size(); i-- > 0 && !stopped;) {
    // Without its old file moved aside, a replaced name never held a file
    // of this commit's: whatever is there now is the earlier one, put back.
    std::wstring aside = MovedAsidePath(staging, i);
    if (!Exists(aside)) continue;
    std::wstring relative = Utf8ToWide(journal.replaced[i]);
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
  return RemoveFolder(staging);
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
  for (const std::wstring& file : staged.files) {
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
  return journal;
}

enum class Step { kDone, kFailed, kStopped };

Step PlaceAll(const std::wstring& install_folder, const UnpackJournal& journal,
              RenameBudget* budget) {
  std::wstring staging = StagingFolderOf(install_folder);
  for (const std::string& moved : journal.moved) {
    std::wstring relative = Utf8ToWide(moved);
    if (!MoveFileExW(StagedPathOf(install_folder, relative).c_str(),
                     PathUnder(install_folder, relative).c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
  }
  for (size_t i = 0; i < journal.replaced.size(); ++i) {
    std::wstring relative = Utf8ToWide(journal.replaced[i]);
    std::wstring target = PathUnder(install_folder, relative);
    if (i % kFilesPerBucket == 0 && !CreateDirectoryW(BucketOf(staging, i).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return Step::kFailed;
    if (!MoveFileExW(target.c_str(), MovedAsidePath(staging, i).c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
    if (!MoveFileExW(StagedPathOf(install_folder, relative).c_str(), target.c_str(), 0))
      return Step::kFailed;
    if (!budget->Renamed()) return Step::kStopped;
  }
  return Step::kDone;
}

UnpackResult Commit(const std::wstring& install_folder, const StagedFiles& staged,
                    RenameBudget budget) {
  std::wstring staging = StagingFolderOf(install_folder);
  if (!CanReplaceAll(install_folder, staged)) {
    DiscardStaging(install_folder);
    return UnpackResult::kFailed;
  }
  UnpackJournal journal = PlanCommit(install_folder, staged);
  if (!CreateDirectoryW(PathUnder(staging, kAsideName).c_str(), nullptr) ||
      !WriteJournal(staging, FormatUnpackJournal(journal))) {
    UnpackResult result = ResultOfLastError();
    DiscardStaging(install_folder);
    return result;
  }
  switch (PlaceAll(install_folder, journal, &budget)) {
    case Step::kStopped:
      return UnpackResult::kFailed;
    case Step::kFailed: {
      RenameBudget unlimited(0, false);
      RollBack(install_folder, journal, &unlimited);
      return UnpackResult::kFailed;
    }
    case Step::kDone:
      break;
  }
  // Past this mark a crash is finished forward: every new file is in place.
  if (!MoveFileExW(PathUnder(staging, kJournalName).c_str(), PathUnder(staging, kCommittedName).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    RenameBudget unlimited(0, false);
    RollBack(install_folder, journal, &unlimited);
    return UnpackResult::kFailed;
  }
  if (!budget.Renamed()) return UnpackResult::kUnpacked;
  // What cannot be deleted now is deleted by the next run's recovery.
  RemoveFolder(staging);
  return UnpackResult::kUnpacked;
}

bool Recover(const std::wstring& install_folder, RenameBudget* budget) {
  std::wstring staging = StagingFolderOf(install_folder);
  DWORD attributes = GetFileAttributesW(staging.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // A link at our name goes as a link (or stays), never entered.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(staging)) return RemoveFolder(staging);
  if (Exists(PathUnder(staging, kCommittedName))) return RemoveFolder(staging);
  std::wstring journal_path = PathUnder(staging, kJournalName);
  if (!Exists(journal_path)) return RemoveFolder(staging);  // the commit never began
  std::string text;
  UnpackJournal journal;
  // A journal we cannot read is left alone: acting on it could lose files.
  if (IsLink(journal_path) || !ReadSmallFile(journal_path, &text) ||
      !ParseUnpackJournal(text, &journal))
    return false;
  return RollBack(install_folder, journal, budget);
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

bool MakeStagingFolder(const std::wstring& install_folder,
                       const std::vector<std::wstring>& folders) {
  if (!RecoverUnpacking(install_folder)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  std::wstring staging = StagingFolderOf(install_folder);
  if (!CreateDirectoryW(staging.c_str(), nullptr)) return false;
  SetFileAttributesW(staging.c_str(), FILE_ATTRIBUTE_HIDDEN);
  bool made = CreateDirectoryW(StagingTreeOf(install_folder).c_str(), nullptr) != 0;
  for (size_t i = 0; made && i < folders.size(); ++i)
    made = CreateDirectoryW(StagedPathOf(install_folder, folders[i]).c_str(), nullptr) != 0;
  if (made) return true;
  DWORD error = GetLastError();
  RemoveFolder(staging);
  SetLastError(error);
  return false;
}

void DiscardStaging(const std::wstring& install_folder) {
  std::wstring staging = StagingFolderOf(install_folder);
  // A journal means renames may have happened: only a rollback may clean.
  if (Exists(PathUnder(staging, kJournalName))) return;
  RemoveFolder(staging);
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
