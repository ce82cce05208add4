// Path helpers as tables, and forced deletion against real files.

#include "sys/path_util.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "tests/sys/prefix_profile.h"
#include "tests/temp_folder.h"

namespace {

// True only for an existing folder; INVALID_FILE_ATTRIBUTES means the path could not be queried.
bool IsFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates or empties the file. The ASSERT in this void helper returns only from the helper, so the
// calling test goes on after a failure.
void Touch(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// Each row gives the part after the last slash or backslash, the directory up to and including it,
// and the root. A drive root always comes back as a letter, colon and backslash, even from a
// forward slash or a bare "D:". A UNC root keeps server and share, and a server alone, or a
// relative path, has no root. A trailing separator leaves the name empty.
TEST(PathPartsTest, NameDirectoryAndRoot) {
  const struct { const wchar_t* path; const wchar_t* name; const wchar_t* dir; const wchar_t* root; } cases[] = {
      {L"C:\\Games\\ORVChina\\a.zip", L"a.zip", L"C:\\Games\\ORVChina\\", L"C:\\"},
      {L"C:/Games/x", L"x", L"C:/Games/", L"C:\\"},
      {L"D:", L"D:", L"", L"D:\\"},
      {L"\\\\server\\share\\dir\\f", L"f", L"\\\\server\\share\\dir\\", L"\\\\server\\share\\"},
      {L"\\\\server", L"server", L"\\\\", L""},
      {L"relative\\f.txt", L"f.txt", L"relative\\", L""},
      {L"plain", L"plain", L"", L""},
      {L"C:\\trailing\\", L"", L"C:\\trailing\\", L"C:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
    EXPECT_EQ(RootOf(c.path), c.root) << c.path;
  }
}

// Inside means below the folder as Windows compares names, not a longer
// name that starts the same.
TEST(PathPartsTest, InsideAFolder) {
  // Matching ignores case, takes either separator, allows a trailing one on the folder, and counts
  // the folder itself as inside. ORVChina2 is refused because the character after the folder's
  // name must be a separator.
  const struct { const wchar_t* path; const wchar_t* folder; bool inside; } cases[] = {
      {L"D:\\Games\\ORVChina\\orvlauncher.exe", L"D:\\Games\\ORVChina", true},
      {L"d:\\games\\orvchina\\sub\\x", L"D:\\Games\\ORVChina\\", true},
      {L"D:\\Games\\ORVChina", L"D:\\Games\\ORVChina", true},
      {L"D:/Games/ORVChina/x.exe", L"D:\\Games\\ORVChina", true},
      {L"D:\\Games\\ORVChina2\\orvlauncher.exe", L"D:\\Games\\ORVChina", false},
      {L"D:\\Games\\orvlauncher.exe", L"D:\\Games\\ORVChina", false},
      {L"C:\\ORVChina\\x", L"D:\\ORVChina", false},
      {L"", L"D:\\Games\\ORVChina", false},
      {L"D:\\x", L"", false},  // no folder holds everything
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsPathInside(c.path, c.folder), c.inside) << c.path << L" in " << c.folder;
}

// Every folder up to the last separator is made. The part after it is treated as a file name and
// not created, as the c\d case shows.
TEST(CreateDirectoryChainTest, CreatesUpToTheLastSeparator) {
  // base ends in a separator, since names are appended to it directly.
  const std::wstring base = testing_temp::FolderPath(L"chain");
  ASSERT_TRUE(CreateDirectoryChain(base));
  // A file where a folder of the chain should be.
  Touch(base + L"blocker");
  // made names a folder that must exist afterwards and not_made a path that must not; an empty
  // field skips that check. A 300-character name, an empty path and a file standing in the chain
  // all fail, and nothing is made below the blocker.
  const struct { std::wstring path; bool result; std::wstring made; std::wstring not_made; } cases[] = {
      {base + L"a\\b\\", true, base + L"a\\b", L""},
      {base + L"c\\d", true, base + L"c", base + L"c\\d"},
      {base + L"e/f/", true, base + L"e\\f", L""},
      // Mixed separators are walked in path order.
      {base + L"g\\h/i\\j", true, base + L"g\\h\\i", base + L"g\\h\\i\\j"},
      {base + L"k/l\\m/", true, base + L"k\\l\\m", L""},
      {L"C:\\", true, L"C:\\", L""},
      {L"", false, L"", L""},
      {base + std::wstring(300, L'x') + L"\\", false, L"", L""},
      {base + L"blocker\\", false, L"", L""},
      {base + L"blocker\\games\\", false, L"", base + L"blocker\\games"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateDirectoryChain(c.path), c.result) << c.path;
    if (!c.made.empty()) {
      EXPECT_TRUE(IsFolder(c.made)) << c.path;
    }
    if (!c.not_made.empty()) {
      EXPECT_FALSE(Exists(c.not_made)) << c.path;
    }
  }
}

// ForceDeleteFile gives 1 for a missing path, for a folder it leaves, and for a removed read-only
// file. It gives 0 while the file can be neither deleted nor renamed.
TEST(ForceDeleteFileTest, MissingReadOnlyAndOpenFiles) {
  const std::wstring base = testing_temp::FolderPath(L"force_delete");
  // The result is not checked; a failure shows in the IsFolder check below.
  CreateDirectoryChain(base);

  EXPECT_EQ(ForceDeleteFile(base + L"missing.bin"), 1);
  EXPECT_EQ(ForceDeleteFile(base), 1);  // a folder is left alone
  EXPECT_TRUE(IsFolder(base));

  const std::wstring read_only = base + L"read_only.bin";
  Touch(read_only);
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY);
  // The read-only attribute does not stop the deletion.
  EXPECT_EQ(ForceDeleteFile(read_only), 1);
  EXPECT_FALSE(Exists(read_only));

  // Held open without delete sharing: neither delete nor rename succeeds.
  const std::wstring open = base + L"open.bin";
  Touch(open);
  // FILE_SHARE_READ without FILE_SHARE_DELETE keeps others from deleting or renaming the file
  // while this handle is open.
  HANDLE h = CreateFileW(open.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ForceDeleteFile(open), 0);
  CloseHandle(h);
  // With the handle closed, the same call now removes the file.
  EXPECT_EQ(ForceDeleteFile(open), 1);
  EXPECT_FALSE(Exists(open));
}

// Each folder is compared with the path the prefix is expected to use, not with what the shell
// reports, and must exist on disk.
TEST(GetSpecialFolderTest, ProfileFoldersOfThePrefixAndUnknownIsEmpty) {
  const std::wstring profile = testing_prefix::ProfileFolder();
  const struct { int csidl; std::wstring folder; } cases[] = {
      {CSIDL_APPDATA, profile + L"\\AppData\\Roaming"},
      {CSIDL_LOCAL_APPDATA, profile + L"\\AppData\\Local"},
      {CSIDL_DESKTOPDIRECTORY, profile + L"\\Desktop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetSpecialFolder(c.csidl, false), c.folder) << c.csidl;
    EXPECT_TRUE(IsFolder(c.folder)) << c.csidl;
  }
  // A CSIDL the lookup does not know gives an empty string.
  EXPECT_EQ(GetSpecialFolder(0x7FFF, false), L"");
}

}  // namespace
