// Shell links written into the prefix's real desktop, Start menu and pinned
// folders, read back through the shell's link object.

#include "sys/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "tests/sys/prefix_profile.h"

namespace {

struct Link {
  std::wstring path, working_folder, icon;
  int icon_index = -1;
};

// Creates the shell's link object, loads |file| read-only through its IPersistFile interface, then
// copies the stored path, working folder and icon location into |link|. It returns false and
// leaves |link| as it was if creation, the interface query or the load fails. COM must already be
// initialised on the calling thread, which SetUp does.
bool ReadLink(const std::wstring& file, Link* link) {
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IShellLinkW, reinterpret_cast<void**>(&shell_link))))
    return false;
  IPersistFile* persist = nullptr;
  bool ok = SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile,
                                                 reinterpret_cast<void**>(&persist))) &&
            SUCCEEDED(persist->Load(file.c_str(), STGM_READ));
  if (ok) {
    wchar_t text[MAX_PATH] = {};
    // SLGP_RAWPATH returns the path as stored, without expanding environment variables, so the
    // tests compare exactly what CreateShortcut wrote.
    shell_link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->path = text;
    shell_link->GetWorkingDirectory(text, MAX_PATH);
    link->working_folder = text;
    shell_link->GetIconLocation(text, MAX_PATH, &link->icon_index);
    link->icon = text;
  }
  // |persist| stays null when QueryInterface failed, so it is released only if it was obtained;
  // |shell_link| is always set by this point.
  if (persist) persist->Release();
  shell_link->Release();
  return ok;
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override {
    // Deletes the link of each kind from 1 to 3 so that a failed test leaves no link behind;
    // DeleteFileW just fails on a file that was never made.
    for (int kind = 1; kind <= 3; ++kind) DeleteFileW(ShortcutPath(kind, name_).c_str());
    CoUninitialize();
  }
  // The process id keeps test processes running side by side from writing to the same link file.
  const std::wstring name_ = L"Velmora Test " + std::to_wstring(GetCurrentProcessId());
};

// Each kind lands in its folder of the test prefix's profile.
TEST_F(ShortcutTest, EachKindPointsAtTheLauncher) {
  const std::wstring profile = testing_prefix::ProfileFolder();
  const std::wstring folder = L"C:\\Games\\Velmora Game";
  const std::wstring target = folder + L"\\orvlauncher.exe";
  const struct { int kind; std::wstring folder; } cases[] = {
      {kShortcutDesktop, profile + L"\\Desktop"},
      {kShortcutStartMenu, profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
      {kShortcutTaskbar, profile + L"\\AppData\\Roaming\\Microsoft\\Internet Explorer\\"
                                   L"Quick Launch\\User Pinned\\TaskBar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // For example, "<profile>\Desktop\Velmora Test 1234.lnk" for process 1234.
    const std::wstring file = c.folder + L"\\" + name_ + L".lnk";
    EXPECT_EQ(ShortcutPath(c.kind, name_), file);
    ASSERT_TRUE(CreateShortcut(target, c.kind, name_));
    Link link;
    ASSERT_TRUE(ReadLink(file, &link)) << "no link in its folder";
    EXPECT_EQ(link.path, target);
    // The working folder is expected to be the target's parent folder, and the icon is index 0 of
    // the target itself.
    EXPECT_EQ(link.working_folder, folder);
    EXPECT_EQ(link.icon, target);
    EXPECT_EQ(link.icon_index, 0);
    EXPECT_EQ(ShortcutTarget(file), target);  // as the uninstaller reads it
  }
}

TEST_F(ShortcutTest, ExistingLinkIsOverwritten) {
  ASSERT_TRUE(CreateShortcut(L"C:\\Old\\orvlauncher.exe", kShortcutDesktop, name_));
  ASSERT_TRUE(CreateShortcut(L"D:\\New\\orvlauncher.exe", kShortcutDesktop, name_));
  Link link;
  ASSERT_TRUE(ReadLink(ShortcutPath(kShortcutDesktop, name_), &link));
  EXPECT_EQ(link.path, L"D:\\New\\orvlauncher.exe");
}

TEST_F(ShortcutTest, AnUnreadableLinkHasNoTarget) {
  const std::wstring file = ShortcutPath(kShortcutDesktop, name_);
  EXPECT_EQ(ShortcutTarget(file), L"");  // missing
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // Ten bytes of plain text: the file exists, but the shell link object cannot load it.
  WriteFile(h, "not a link", 10, &written, nullptr);
  CloseHandle(h);
  EXPECT_EQ(ShortcutTarget(file), L"");
}

TEST_F(ShortcutTest, UnknownKindsWriteNothing) {
  // 0 and 4 lie on either side of the valid kinds, and -1 checks a negative value.
  for (int kind : {0, 4, -1}) {
    EXPECT_EQ(ShortcutPath(kind, name_), L"");
    EXPECT_FALSE(CreateShortcut(L"C:\\Games\\orvlauncher.exe", kind, name_));
  }
}

}  // namespace
