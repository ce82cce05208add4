// Removing a folder's content on real files of the prefix: what goes, what
// is kept, and what a file held open by another handle leaves.

#include "sys/folder_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/scoped_handle.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from a fresh tree: top-level files, nested files, an empty folder, a read-only
// file inside a read-only folder and a hidden file.
class FolderRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing_temp::FolderPath(L"removal")) / L"game";
    // Clears whatever an earlier run left, parent folder included.
    fs::remove_all(folder_.parent_path());
    for (const wchar_t* name : {L"a.txt", L"keep.me", L"data\\keep.me", L"data\\deep\\x.bin",
                                L"empty\\", L"update\\ro.dll", L"hidden.cfg"})
      Make(name);
    // The read-only and hidden attributes make removal deal with entries that a plain delete may
    // not take.
    SetFileAttributesW(Path(L"update\\ro.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Path(L"update").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Path(L"hidden.cfg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  }
  // Attributes are set back to normal before remove_all, whose error_code form reports a failure
  // instead of throwing.
  void TearDown() override {
    SetFileAttributesW(Path(L"update\\ro.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW(Path(L"update").c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code ignored;
    fs::remove_all(folder_.parent_path(), ignored);
  }

  std::wstring Path(const std::wstring& name) const { return (folder_ / name).wstring(); }
  // A name ending in a backslash makes an empty folder. Any other name makes its parent folders
  // and then a file holding "content".
  void Make(const std::wstring& name) {
    fs::path path = folder_ / name;
    if (name.back() == L'\\') {
      fs::create_directories(path);
      return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "content";
  }
  // Every file and folder still below folder_, as paths relative to it. The iterator throws if
  // folder_ itself is gone.
  std::set<std::wstring> Left() const {
    std::set<std::wstring> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      names.insert(fs::relative(entry.path(), folder_).wstring());
    return names;
  }

  fs::path folder_;
};

TEST_F(FolderRemovalTest, EverythingButTheKeptNamesAtTheTop) {
  // Kept only directly in the folder, in any case; a namesake deeper goes.
  EXPECT_EQ(RemoveFolderContents(folder_.wstring(), {L"KEEP.ME"}), 0);
  // Only the top-level keep.me stays; data\keep.me goes with data.
  EXPECT_EQ(Left(), std::set<std::wstring>{L"keep.me"});
  // An empty keep list empties the folder but leaves the folder itself.
  EXPECT_EQ(RemoveFolderContents(folder_.wstring(), {}), 0);
  EXPECT_EQ(Left(), std::set<std::wstring>{});
}

TEST_F(FolderRemovalTest, AFileHeldOpenStaysWithTheFoldersAboveIt) {
  // Share mode 0 lets no other handle open the file, so its deletion fails while this one is held.
  base::ScopedHandle held(CreateFileW(Path(L"data\\deep\\x.bin").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.IsValid());
  // The file, "deep" and "data": each stays and counts.
  EXPECT_EQ(RemoveFolderContents(folder_.wstring(), {}), 3);
  EXPECT_EQ(Left(), (std::set<std::wstring>{L"data", L"data\\deep", L"data\\deep\\x.bin"}));
  held.Close();
  // Once the handle is closed, RemoveFolder takes the rest and the folder itself.
  EXPECT_TRUE(RemoveFolder(folder_.wstring()));
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(FolderRemovalTest, AMissingFolderIsGoneAlready) {
  // RemoveFolder counts a folder that does not exist as removed.
  EXPECT_TRUE(RemoveFolder((folder_ / L"missing").wstring()));
  EXPECT_EQ(RemoveFolderContents((folder_ / L"missing").wstring(), {}), 1);  // nothing to list
  // IsLink is false both for a plain folder and for a path that does not exist.
  EXPECT_FALSE(IsLink(folder_.wstring()));
  EXPECT_FALSE(IsLink((folder_ / L"missing").wstring()));
}

}  // namespace
