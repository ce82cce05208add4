// The game's entry among installed apps: its value formats as tables, and
// the entry written, read and deleted in the prefix's real registry.

#include "app/uninstall_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Year in four digits, then month and day in two digits each, all zero-padded, so year 999 becomes
// 0999.
TEST(UninstallEntryFormatTest, InstallDateIsEightDigits) {
  const struct { WORD year, month, day; const wchar_t* text; } cases[] = {
      {2026, 12, 13, L"20261213"},
      {2027, 1, 5, L"20270105"},  // month and day keep their leading zero
      {999, 9, 9, L"09990909"},
  };
  for (const auto& c : cases) {
    SYSTEMTIME date = {};
    date.wYear = c.year;
    date.wMonth = c.month;
    date.wDay = c.day;
    EXPECT_EQ(FormatInstallDate(date), c.text);
  }
}

// Bytes are divided by 1024, rounded up, and held at the DWORD's largest value. 4509715660 bytes
// is 4404019 KiB plus 204 bytes, so 4404020. 4 TiB is exactly 2^32 KiB, one past the DWORD, so it
// is capped.
TEST(UninstallEntryFormatTest, EstimatedSizeInKibibytesRoundedUp) {
  const struct { uint64_t bytes; DWORD kib; } cases[] = {
      {0, 0},
      {1, 1},  // a few bytes still show
      {1024, 1},
      {1025, 2},
      {4509715660ULL, 4404020},              // a 4.2 GB game
      {4398046511104ULL, 0xFFFFFFFF},        // 4 TiB: the DWORD's end
      {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF},   // capped, not wrapped
  };
  for (const auto& c : cases) EXPECT_EQ(EstimatedSizeKiB(c.bytes), c.kib) << c.bytes;
}

// The path is quoted so its spaces stay inside one path, and empty arguments leave no trailing
// space.
TEST(UninstallEntryFormatTest, CommandsKeepTheProgramOnePath) {
  EXPECT_EQ(QuotedCommand(L"C:\\Games Dir\\ORVChina\\uninstall.exe", L"/uninstall"),
            L"\"C:\\Games Dir\\ORVChina\\uninstall.exe\" /uninstall");
  EXPECT_EQ(QuotedCommand(L"C:\\x.exe", L""), L"\"C:\\x.exe\"");
  EXPECT_EQ(UninstallerPathIn(L"D:\\A\\ORVChina"), L"D:\\A\\ORVChina\\uninstall.exe");
}

// The key is deleted before and after each test, so every test starts with no entry and leaves
// none behind. A failed delete when the key is absent is ignored.
class UninstallEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyW(HKEY_CURRENT_USER, UninstallKeyPath().c_str()); }
  void TearDown() override { RegDeleteKeyW(HKEY_CURRENT_USER, UninstallKeyPath().c_str()); }

  // RRF_RT_ANY lets a value of the wrong type still be read and reported as "<type N>" instead of
  // looking missing. "<missing>" means the read itself failed.
  static std::wstring Text(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, UninstallKeyPath().c_str(), name, RRF_RT_ANY, &type,
                     value, &bytes) != ERROR_SUCCESS)
      return L"<missing>";
    return type == REG_SZ ? value : L"<type " + std::to_wstring(type) + L">";
  }
  static DWORD Number(const wchar_t* name) {
    // Starts at 0xDEAD, a number no expectation here uses, so a read that never writes the value
    // fails the check.
    DWORD value = 0xDEAD;
    DWORD bytes = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER, UninstallKeyPath().c_str(), name, RRF_RT_REG_DWORD, nullptr,
                 &value, &bytes);
    return value;
  }

  // The last field is 5000 bytes, which shows as EstimatedSize 5: 5000 / 1024 rounded up.
  InstallationEntry entry_{L"D:\\My Games\\ORVChina", L"Velmora", L"1.0.0.1", L"Velmora",
                           L"https://game.test/", L"20261213", 5000};
};

TEST_F(UninstallEntryTest, EveryValueAsTheSystemReadsIt) {
  ASSERT_TRUE(WriteInstallationEntry(entry_));
  EXPECT_EQ(UninstallKeyPath(), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ORVChina");
  // Every path value, including the three commands, is derived from the install folder alone.
  const struct { const wchar_t* name; const wchar_t* text; } texts[] = {
      {L"DisplayName", L"Velmora"},
      {L"DisplayIcon", L"D:\\My Games\\ORVChina\\orvlauncher.exe"},
      {L"DisplayVersion", L"1.0.0.1"},
      {L"Publisher", L"Velmora"},
      {L"InstallLocation", L"D:\\My Games\\ORVChina"},
      {L"UninstallString", L"\"D:\\My Games\\ORVChina\\uninstall.exe\" /uninstall"},
      {L"QuietUninstallString", L"\"D:\\My Games\\ORVChina\\uninstall.exe\" /uninstall /quiet"},
      {L"ModifyPath", L"\"D:\\My Games\\ORVChina\\uninstall.exe\" /repair"},
      {L"URLInfoAbout", L"https://game.test/"},
      {L"InstallDate", L"20261213"},
  };
  for (const auto& t : texts) EXPECT_EQ(Text(t.name), t.text) << t.name;
  EXPECT_EQ(Number(L"EstimatedSize"), 5u);
  EXPECT_EQ(Number(L"NoModify"), 0u);
  EXPECT_EQ(Number(L"NoRepair"), 1u);
  EXPECT_EQ(RegisteredInstallFolder(), L"D:\\My Games\\ORVChina");
}

TEST_F(UninstallEntryTest, RefreshedByTheNextInstallationWithoutAWebSite) {
  ASSERT_TRUE(WriteInstallationEntry(entry_));
  // The second write moves the folder and clears the site. The entry must follow the new folder
  // and drop URLInfoAbout instead of keeping the old one.
  entry_.install_folder = L"E:\\ORVChina";
  entry_.web_site.clear();
  ASSERT_TRUE(WriteInstallationEntry(entry_));
  EXPECT_EQ(RegisteredInstallFolder(), L"E:\\ORVChina");
  EXPECT_EQ(Text(L"URLInfoAbout"), L"<missing>");  // not an earlier build's site
}

TEST_F(UninstallEntryTest, DeletedOnlyForTheFolderItNames) {
  // Deleting reports success both when there is no entry and when the entry names another folder.
  // The folder match ignores letter case.
  EXPECT_TRUE(DeleteInstallationEntryFor(entry_.install_folder));  // none: nothing to do
  ASSERT_TRUE(WriteInstallationEntry(entry_));
  // Another installation's uninstaller leaves this entry alone.
  EXPECT_TRUE(DeleteInstallationEntryFor(L"C:\\Elsewhere\\ORVChina"));
  EXPECT_EQ(RegisteredInstallFolder(), entry_.install_folder);
  EXPECT_TRUE(DeleteInstallationEntryFor(L"d:\\my games\\orvchina"));
  EXPECT_EQ(RegisteredInstallFolder(), L"");
  EXPECT_EQ(Text(L"DisplayName"), L"<missing>");
}

}  // namespace
