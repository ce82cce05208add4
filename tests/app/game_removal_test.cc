// What the uninstaller removes, on real folders, shortcuts and registry
// values of the test prefix: only the game's folder and what leads into it.

#include "app/game_removal.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/uninstall_entry.h"
#include "base/scoped_handle.h"
#include "sys/registry_util.h"
#include "sys/shortcut.h"

namespace {

namespace fs = std::filesystem;

// Runs the uninstaller's removal against real files in a per-process temp folder, real shortcuts
// and real values under HKEY_CURRENT_USER, then checks what is left. ProgramOfCommand has its own
// table. The fixture builds a game folder holding a marker file, an uninstaller and a read-only
// file, next to a neighbour folder whose name starts the same way. HoldsGame decides whether a
// folder is the game. RemoveGameFiles empties it except for the marker and the uninstaller, and
// returns how many entries it could not remove. RemoveGameFolderAndEntry then removes the folder
// and its uninstall entry.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Creates the parent folders first, so the deep paths in SetUp need no separate step. Writes "x"
// unless other text is given.
void WriteFile(const fs::path& path, const char* text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Relative path of every file and folder below, at any depth, in Windows form such as
// "data\\pak\\a.pak". A set, so the order of the walk does not matter.
std::set<std::wstring> Names(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).wstring());
  return names;
}

TEST(ProgramOfCommandTest, QuotedOrBare) {
  // A quoted program ends at its closing quote and its arguments are dropped; an unclosed quote
  // takes the rest. Bare text is only trimmed, so spaces inside it stay, and blank text gives "".
  const struct { const wchar_t* command; const wchar_t* program; } cases[] = {
      {L"\"C:\\A B\\orvlauncher.exe\"", L"C:\\A B\\orvlauncher.exe"},
      {L"\"C:\\A B\\orvlauncher.exe\" /silent", L"C:\\A B\\orvlauncher.exe"},
      {L"  C:\\A\\orvlauncher.exe ", L"C:\\A\\orvlauncher.exe"},  // as older builds wrote it
      {L"C:\\A B\\orvlauncher.exe", L"C:\\A B\\orvlauncher.exe"},
      {L"\"C:\\A\\orvlauncher.exe", L"C:\\A\\orvlauncher.exe"},  // unclosed quote
      {L"", L""},
      {L"   ", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramOfCommand(c.command), c.program) << c.command;
}

class GameRemovalTest : public ::testing::Test {
 protected:
  // The process id in the root's name keeps concurrent runs apart, and remove_all clears anything
  // an earlier run left there.
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = fs::path(temp) / (L"removal-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root_);
    game_ = root_ / L"My Games" / L"ORVChina";
    // A neighbour whose name starts like the game's folder.
    neighbour_ = root_ / L"My Games" / L"ORVChina2";
    WriteFile(game_ / L"orvlauncher.exe");
    WriteFile(game_ / L"data" / L"pak" / L"a.pak");
    WriteFile(game_ / L"update" / L"readonly.dll");
    // A read-only file inside the game; the removal test expects it gone with the rest.
    SetFileAttributesW((game_ / L"update" / L"readonly.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFile(game_ / L"uninstall.exe");
    // The marker HoldsGame looks for, as a file in the game's folder.
    WriteFile(game_ / L".qlmcps", "Velmora Installer");
    WriteFile(neighbour_ / L"orvlauncher.exe");
    // Starts without an uninstall entry, so RegisteredInstallFolder begins empty in every test.
    RegDeleteKeyW(HKEY_CURRENT_USER, UninstallKeyPath().c_str());
  }
  // Removes the shortcut of each kind 1 to 3 by name, the autorun value and the uninstall key. The
  // read-only flag is cleared in case the file is still there when the root is removed.
  void TearDown() override {
    for (int kind = 1; kind <= 3; ++kind) DeleteFileW(ShortcutPath(kind, L"Velmora").c_str());
    DeleteRegistryValue(HKEY_CURRENT_USER, kRunKey, L"ORVChina");
    RegDeleteKeyW(HKEY_CURRENT_USER, UninstallKeyPath().c_str());
    SetFileAttributesW((game_ / L"update" / L"readonly.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_);
  }

  fs::path root_, game_, neighbour_;
};

// The folder's name and a marker file are both needed. The neighbour and a same-named folder whose
// marker is a directory are refused, and so are a missing folder and the game once its marker is
// gone.
TEST_F(GameRemovalTest, OnlyTheProductsFolderWithItsMarkerIsTheGame) {
  EXPECT_TRUE(HoldsGame(game_.wstring()));
  EXPECT_FALSE(HoldsGame(neighbour_.wstring()));  // no marker, other name
  WriteFile(neighbour_ / L".qlmcps");
  EXPECT_FALSE(HoldsGame(neighbour_.wstring()));  // a marker, but not the product's folder
  fs::path other = root_ / L"ORVChina";
  fs::create_directories(other / L".qlmcps");
  EXPECT_FALSE(HoldsGame(other.wstring()));  // the marker is a folder
  EXPECT_FALSE(HoldsGame((root_ / L"Missing" / L"ORVChina").wstring()));
  fs::remove(game_ / L".qlmcps");
  EXPECT_FALSE(HoldsGame(game_.wstring()));
}

TEST_F(GameRemovalTest, RemovesWhatLeadsIntoTheFolderAndLeavesTheRest) {
  const std::wstring launcher = (game_ / L"orvlauncher.exe").wstring();
  ASSERT_TRUE(CreateShortcut(launcher, kShortcutDesktop, L"Velmora"));
  // Links of another installation stay, even one whose folder's name only
  // starts like this one's.
  ASSERT_TRUE(CreateShortcut(L"C:\\Other\\orvlauncher.exe", kShortcutStartMenu, L"Velmora"));
  // The neighbour's launcher; its name only starts like the game folder's, so its taskbar link
  // must stay.
  ASSERT_TRUE(CreateShortcut((neighbour_ / L"orvlauncher.exe").wstring(), kShortcutTaskbar,
                             L"Velmora"));
  // Autorun value in quoted form, pointing at this game's launcher, so the removal must clear it.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, L"ORVChina", L"\"" + launcher + L"\""));

  // 0: nothing left that should have gone. Only the marker and the uninstaller remain.
  EXPECT_EQ(RemoveGameFiles(game_.wstring()), 0);
  EXPECT_EQ(Names(game_), (std::set<std::wstring>{L".qlmcps", L"uninstall.exe"}));
  EXPECT_TRUE(fs::exists(neighbour_ / L"orvlauncher.exe"));
  EXPECT_FALSE(fs::exists(ShortcutPath(kShortcutDesktop, L"Velmora")));
  EXPECT_TRUE(fs::exists(ShortcutPath(kShortcutStartMenu, L"Velmora")));
  EXPECT_TRUE(fs::exists(ShortcutPath(kShortcutTaskbar, L"Velmora")));
  std::wstring run;
  // The autorun value must be gone; if it is still there, it is printed.
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, L"ORVChina", &run)) << run;

  // The entry goes with the folder, once the uninstaller is done.
  InstallationEntry entry;
  entry.install_folder = game_.wstring();
  ASSERT_TRUE(WriteInstallationEntry(entry));
  // Once the entry is written, removing the folder must also clear it: RegisteredInstallFolder
  // gives "" afterwards.
  EXPECT_TRUE(RemoveGameFolderAndEntry(game_.wstring()));
  EXPECT_FALSE(fs::exists(game_));
  EXPECT_TRUE(fs::exists(neighbour_ / L"orvlauncher.exe"));
  EXPECT_EQ(RegisteredInstallFolder(), L"");
}

TEST_F(GameRemovalTest, AnotherInstallationsAutorunStays) {
  const std::wstring other = (neighbour_ / L"orvlauncher.exe").wstring();
  // The neighbour's launcher, bare and then quoted: neither form may be taken for this game's
  // autorun.
  for (const std::wstring& value : {other, L"\"" + other + L"\""}) {
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, L"ORVChina", value));
    EXPECT_EQ(RemoveGameFiles(game_.wstring()), 0);
    std::wstring run;
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, L"ORVChina", &run));
    // The value must stay exactly as it was written.
    EXPECT_EQ(run, value);
  }
}

TEST_F(GameRemovalTest, AFileHeldOpenStaysAndSoDoTheUninstallerAndTheMarker) {
  const fs::path held = game_ / L"data" / L"pak" / L"a.pak";
  // Share mode 0 keeps the file open without sharing, so it cannot be deleted until the handle
  // closes.
  base::ScopedHandle file(CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.IsValid());
  // The file, and each folder that still holds it.
  EXPECT_EQ(RemoveGameFiles(game_.wstring()), 3);
  EXPECT_EQ(Names(game_), (std::set<std::wstring>{L".qlmcps", L"uninstall.exe", L"data",
                                                   L"data\\pak", L"data\\pak\\a.pak"}));
  file.Close();
  // Run again once it is released: the job is finished.
  EXPECT_EQ(RemoveGameFiles(game_.wstring()), 0);
  EXPECT_TRUE(RemoveGameFolderAndEntry(game_.wstring()));
  EXPECT_FALSE(fs::exists(game_));
}

}  // namespace
