// The commit of staged files and the recovery a later run makes after a
// kill at each of its renames, on real folders of the Wine prefix.

#include "archive/unpack_commit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/scoped_handle.h"
#include "tests/archive/file_snapshot.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using file_snapshot::Snapshot;

namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

// Wine's own export: the Unix path of a Windows one. Null elsewhere.
UnixName WineUnixName() {
  return reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::string UnixPath(UnixName unix_name, const fs::path& path) {
  char* name = unix_name(path.c_str());
  if (!name) return std::string();
  std::string copy = name;
  HeapFree(GetProcessHeap(), 0, name);
  return copy;
}

// Runs a program of the Unix side (Wine starts one as a process of its own,
// whose handle may be signalled before it has run: callers poll for what it
// does).
bool RunUnix(const std::string& command) {
  std::wstring wide(command.begin(), command.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return false;
  base::ScopedHandle process(started.hProcess);
  base::ScopedHandle thread(started.hThread);
  WaitForSingleObject(process.Get(), 30000);
  return true;
}

// Polls |done| for up to 30 s.
template <typename Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) Sleep(10);
  return done();
}

bool IsReparsePoint(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A link at |link| to the folder |target|. Wine 8 answers
// CreateSymbolicLinkW without making one, so there the link is a Unix one,
// made by the system's ln; elsewhere the system's own symbolic link.
bool MakeFolderLink(const fs::path& link, const fs::path& target) {
  UnixName unix_name = WineUnixName();
  if (!unix_name) {
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
           IsReparsePoint(link);
  }
  // The link's folder exists; its own name not yet, so it is joined.
  std::string unix_target = UnixPath(unix_name, target);
  std::string unix_parent = UnixPath(unix_name, link.parent_path());
  return !unix_target.empty() && !unix_parent.empty() &&
         RunUnix("Z:\\bin\\ln -s \"" + unix_target + "\" \"" + unix_parent + "/" +
                 link.filename().string() + "\"") &&
         WaitUntil([&] { return IsReparsePoint(link); });
}

// Removes the link itself: Wine cannot without reaching through it.
void RemoveFolderLink(const fs::path& link) {
  UnixName unix_name = WineUnixName();
  if (!unix_name) {
    RemoveDirectoryW(link.c_str());
    return;
  }
  std::string unix_link = UnixPath(unix_name, link);
  if (!unix_link.empty() && RunUnix("Z:\\bin\\rm \"" + unix_link + "\""))
    WaitUntil([&] { return GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Renames of the commit below: one for each new file or folder that moves
// whole (the new folder with its file, the new top-level file, the empty
// folder), two for each of the two replaced files, one for the file the
// new installation no longer has, then the journal marked done.
constexpr int kRenames = 3 + 2 * 2 + 1 + 1;

class UnpackCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = fs::path(testing_temp::FolderPath(L"orv_commit")).parent_path();
    dest_ = sandbox_ / L"game";
    RemoveAll();
    WriteAll(dest_ / L"readme.txt", "older readme");
    WriteAll(dest_ / L"data" / L"big.bin", "older big");
    WriteAll(dest_ / L"saves" / L"slot1.sav", "the player's");
    WriteAll(dest_ / L"data" / L"old.pak", "dropped by the update");
    ASSERT_TRUE(file_snapshot::SetTimeAndAttributes(dest_ / L"readme.txt", 1500000000,
                                                    FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(file_snapshot::SetTimeAndAttributes(dest_ / L"data" / L"big.bin", 1500000002,
                                                    FILE_ATTRIBUTE_HIDDEN));
    before_ = Snapshot(dest_);
  }
  void TearDown() override { RemoveAll(); }
  void RemoveAll() {
    if (IsReparsePoint(dest_ / L"data")) RemoveFolderLink(dest_ / L"data");
    std::error_code ignored;
    for (const auto& item : fs::recursive_directory_iterator(sandbox_, ignored))
      SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(sandbox_, ignored);
  }

  // Stages the new installation's files as the unpacking would.
  StagedFiles Stage() {
    StagedFiles staged;
    staged.files = {L"readme.txt", L"data\\big.bin", L"data\\new\\added.txt", L"top.txt"};
    staged.folders = {L"data", L"data\\new", L"empty"};
    // Removed by the commit; a file missing already, and a name staged
    // again, are not.
    staged.removed = {L"data\\old.pak", L"gone.txt", L"top.txt"};
    EXPECT_TRUE(MakeStagingFolder(dest_.wstring(), &staged));
    StagingLayout layout(dest_.wstring(), staged.roots);
    for (size_t i = 0; i < staged.files.size(); ++i)
      WriteAll(layout.StagedPathOf(staged.files[i]), "new " + std::to_string(i));
    return staged;
  }
  // Moves "data" out of the game folder and leaves a link in its place, as
  // a player who moved it to another drive does; false where links cannot
  // be made here.
  bool LinkData() {
    elsewhere_ = sandbox_ / L"elsewhere";
    fs::create_directories(elsewhere_);
    fs::rename(dest_ / L"data", elsewhere_ / L"data");
    if (!MakeFolderLink(dest_ / L"data", elsewhere_ / L"data")) return false;
    before_ = Snapshot(dest_);
    before_elsewhere_ = Snapshot(elsewhere_);
    return true;
  }
  // The folder with times left out: the new files' are the test's own.
  std::map<std::wstring, file_snapshot::FileState> Installed() {
    auto files = Snapshot(dest_);
    for (auto& file : files) file.second.time = 0;
    return files;
  }
  std::map<std::wstring, file_snapshot::FileState> NewInstallation() {
    std::map<std::wstring, file_snapshot::FileState> files = {
        {L"readme.txt", {"new 0", 0, 0}},          {L"data\\", {"", 0, 0}},
        {L"data\\big.bin", {"new 1", 0, 0}},       {L"data\\new\\", {"", 0, 0}},
        {L"data\\new\\added.txt", {"new 2", 0, 0}}, {L"top.txt", {"new 3", 0, 0}},
        {L"empty\\", {"", 0, 0}},                  {L"saves\\", {"", 0, 0}},
        {L"saves\\slot1.sav", {"the player's", 0, 0}},
    };
    return files;
  }

  fs::path sandbox_;
  fs::path dest_;
  fs::path elsewhere_;
  std::map<std::wstring, file_snapshot::FileState> before_;
  std::map<std::wstring, file_snapshot::FileState> before_elsewhere_;
};

// A kill after any rename before the journal is marked done is undone by
// the next run; after the mark, the next run only cleans up. Either way no
// staging name is left.
TEST_F(UnpackCommitTest, TheNextRunFinishesOrUndoesACommitCutShort) {
  for (int renames = 0; renames <= kRenames; ++renames) {
    SCOPED_TRACE("killed after " + std::to_string(renames) + " renames");
    StagedFiles staged = Stage();
    if (renames > 0) {
      CommitStagedUntil(dest_.wstring(), staged, renames);
      EXPECT_TRUE(fs::exists(dest_ / L"~orv-unpack"));
    }
    // 0: killed while staging, before the commit began.

    EXPECT_TRUE(RecoverUnpacking(dest_.wstring()));

    EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
    if (renames < kRenames) {
      EXPECT_TRUE(Snapshot(dest_) == before_) << "not the earlier installation";
    } else {
      EXPECT_TRUE(Installed() == NewInstallation()) << "not the new installation";
    }
    // Back to the earlier installation for the next row.
    RemoveAll();
    SetUp();
  }
}

// A rollback killed after any of its own renames, at any point of the
// commit it undoes, is undone by the next run: the earlier installation
// exactly, no staging left.
TEST_F(UnpackCommitTest, TheNextRunFinishesARollbackCutShort) {
  for (int commit_renames = 1; commit_renames < kRenames; ++commit_renames) {
    for (int rollback_renames = 1;; ++rollback_renames) {
      SCOPED_TRACE("commit killed after " + std::to_string(commit_renames) +
                   " renames, its rollback after " + std::to_string(rollback_renames));
      ASSERT_LE(rollback_renames, 2 * kRenames) << "the rollback never ends";
      StagedFiles staged = Stage();
      CommitStagedUntil(dest_.wstring(), staged, commit_renames);
      bool whole = RecoverUnpackingUntil(dest_.wstring(), rollback_renames);

      EXPECT_TRUE(RecoverUnpacking(dest_.wstring()));

      EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
      EXPECT_TRUE(Snapshot(dest_) == before_) << "not the earlier installation";
      RemoveAll();
      SetUp();
      if (whole) break;
    }
  }
}

// An earlier rollback put every file back and was killed while it removed
// the staging tree, its journal still there: the files now in place are the
// earlier ones, and none of them may go with the staging.
TEST_F(UnpackCommitTest, AJournalOverAStagingTreeRemovedSinceMovesNothing) {
  StagedFiles staged = Stage();
  CommitStagedUntil(dest_.wstring(), staged, kRenames - 1);  // all placed, not marked
  fs::path staging = dest_ / L"~orv-unpack";
  std::ifstream saved(staging / L"journal", std::ios::binary);
  std::string journal((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  saved.close();
  ASSERT_FALSE(journal.empty());
  ASSERT_TRUE(RecoverUnpacking(dest_.wstring()));
  ASSERT_TRUE(Snapshot(dest_) == before_);
  fs::create_directories(staging / L"t");
  WriteAll(staging / L"journal", journal);

  EXPECT_TRUE(RecoverUnpacking(dest_.wstring()));

  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(Snapshot(dest_) == before_) << "an earlier file went with the staging";
}

// Killed between moving the old readme aside and placing the new one; the
// launcher then wrote a readme of its own. The newer file stays, the old
// one goes, and nothing is stuck.
TEST_F(UnpackCommitTest, ANameWrittenAgainAfterACrashKeepsTheNewerFile) {
  StagedFiles staged = Stage();
  CommitStagedUntil(dest_.wstring(), staged, 4);  // three moved whole, the readme aside
  ASSERT_FALSE(fs::exists(dest_ / L"readme.txt"));
  WriteAll(dest_ / L"readme.txt", "written since");

  EXPECT_TRUE(RecoverUnpacking(dest_.wstring()));

  EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
  auto expected = before_;
  expected.erase(L"readme.txt");
  auto after = Snapshot(dest_);
  ASSERT_EQ(after.count(L"readme.txt"), 1u);
  EXPECT_EQ(after[L"readme.txt"].bytes, "written since");
  after.erase(L"readme.txt");
  EXPECT_TRUE(after == expected) << "not the earlier installation around the readme";
}

// The same for a file the update removes: killed once it was moved aside,
// and the launcher wrote that name again. The newer file stays.
TEST_F(UnpackCommitTest, ARemovedNameWrittenAgainAfterACrashKeepsTheNewerFile) {
  StagedFiles staged = Stage();
  CommitStagedUntil(dest_.wstring(), staged, kRenames - 1);  // all placed, not marked
  ASSERT_FALSE(fs::exists(dest_ / L"data" / L"old.pak"));
  WriteAll(dest_ / L"data" / L"old.pak", "written since");

  EXPECT_TRUE(RecoverUnpacking(dest_.wstring()));

  EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
  auto after = Snapshot(dest_);
  EXPECT_EQ(after[L"data\\old.pak"].bytes, "written since");
  after.erase(L"data\\old.pak");
  auto expected = before_;
  expected.erase(L"data\\old.pak");
  EXPECT_TRUE(after == expected) << "not the earlier installation around the removed file";
}

// A file to remove that something holds open stops the commit before any
// rename, as a file to replace does: the earlier installation stays whole.
TEST_F(UnpackCommitTest, AHeldFileToRemoveStopsTheCommitBeforeAnyRename) {
  StagedFiles staged = Stage();
  base::ScopedHandle held(CreateFileW((dest_ / L"data" / L"old.pak").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.IsValid());

  EXPECT_EQ(CommitStaged(dest_.wstring(), staged), UnpackResult::kFailed);

  held.Close();
  EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
  EXPECT_TRUE(Snapshot(dest_) == before_) << "not the earlier installation";
}

// The same with "data" a link to a folder elsewhere: what goes under it is
// staged inside it, and a kill at any rename still leaves the earlier
// installation or the new one, on both sides of the link, and no staging.
TEST_F(UnpackCommitTest, AFolderThatIsALinkIsCommittedAllOrNothing) {
  for (int renames = 0; renames <= kRenames; ++renames) {
    SCOPED_TRACE("killed after " + std::to_string(renames) + " renames");
    if (!LinkData()) GTEST_SKIP() << "no symbolic links here: " << GetLastError();
    StagedFiles staged = Stage();
    EXPECT_EQ(staged.roots, std::vector<std::wstring>{L"data"});
    EXPECT_TRUE(fs::exists(elsewhere_ / L"data" / L"~orv-unpack" / L"t" / L"big.bin"));
    if (renames > 0) CommitStagedUntil(dest_.wstring(), staged, renames);

    EXPECT_TRUE(RecoverUnpacking(dest_.wstring()));

    EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
    EXPECT_FALSE(fs::exists(elsewhere_ / L"data" / L"~orv-unpack"));
    auto elsewhere = Snapshot(elsewhere_);
    if (renames < kRenames) {
      EXPECT_TRUE(Snapshot(dest_) == before_) << "not the earlier installation";
      EXPECT_TRUE(elsewhere == before_elsewhere_) << "not the earlier files behind the link";
    } else {
      EXPECT_EQ(elsewhere[L"data\\big.bin"].bytes, "new 1");
      EXPECT_EQ(elsewhere[L"data\\new\\added.txt"].bytes, "new 2");
      EXPECT_EQ(Snapshot(dest_)[L"readme.txt"].bytes, "new 0");
    }
    EXPECT_TRUE(GetFileAttributesW((dest_ / L"data").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
        << "the link was replaced";
    RemoveAll();
    SetUp();
  }
}

TEST_F(UnpackCommitTest, AWholeCommitPlacesEverythingAndLeavesNoStaging) {
  StagedFiles staged = Stage();
  EXPECT_EQ(CommitStaged(dest_.wstring(), staged), UnpackResult::kUnpacked);
  EXPECT_TRUE(Installed() == NewInstallation());
  EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
}

// A journal that is not whole is never acted on: the moved-aside file
// stays where the commit put it, for the person who looks.
TEST_F(UnpackCommitTest, ADamagedJournalIsLeftAlone) {
  StagedFiles staged = Stage();
  // Past the three new ones, the first file moved aside.
  CommitStagedUntil(dest_.wstring(), staged, 4);
  fs::path journal = dest_ / L"~orv-unpack" / L"journal";
  ASSERT_TRUE(fs::exists(journal));
  fs::resize_file(journal, fs::file_size(journal) - 3);

  EXPECT_FALSE(RecoverUnpacking(dest_.wstring()));
  EXPECT_TRUE(fs::exists(dest_ / L"~orv-unpack" / L"o" / L"b0" / L"o0"));
  StagedFiles none;
  EXPECT_FALSE(MakeStagingFolder(dest_.wstring(), &none));
}

}  // namespace
