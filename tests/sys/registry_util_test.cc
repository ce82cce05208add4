// The autorun value in the prefix's real registry, under a test value name.

#include "sys/registry_util.h"

#include <gtest/gtest.h>

namespace {

// The per-user Run key, whose values name programs started at logon.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads a value of any type, without expanding environment references, into a 512-character
// buffer. Type and byte count come back through the pointers, and "<missing>" stands for any
// failure, including data too large for the buffer.
std::wstring ReadString(HKEY root, const wchar_t* subkey, const wchar_t* name,
                        DWORD* type, DWORD* bytes) {
  wchar_t value[512] = {};
  *bytes = sizeof(value);
  // *bytes goes in as the buffer's capacity and comes back as the length of the stored data.
  if (RegGetValueW(root, subkey, name, RRF_RT_ANY | RRF_NOEXPAND, type, value, bytes) !=
      ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

TEST(WriteRegistryStringTest, WritesAndOverwritesTheBarePath) {
  // The process id in the name keeps runs in different processes from sharing one value.
  const std::wstring name = L"ORVChinaTest" + std::to_wstring(GetCurrentProcessId());
  const wchar_t* texts[] = {L"C:\\Program Files\\Velmora Game\\orvlauncher.exe",
                            L"D:\\Games\\orvlauncher.exe"};
  // The second pass must replace the first value in place.
  for (const wchar_t* text : texts) {
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, name, text));
    DWORD type = 0, bytes = 0;
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kRunKey, name.c_str(), &type, &bytes), text);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The stored size counts the terminating null. For example, the 24 characters of the second
    // path take 25 * 2 = 50 bytes.
    EXPECT_EQ(bytes, (wcslen(text) + 1) * sizeof(wchar_t));
  }
  // Cleanup happens only if no ASSERT ended the test first.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());
}

TEST(WriteRegistryStringTest, CreatesAMissingKey) {
  const std::wstring key = L"Software\\VelmoraTest" + std::to_wstring(GetCurrentProcessId());
  // Neither the key nor Deeper exists beforehand, so the write must create both levels.
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, key + L"\\Deeper", L"v", L"x"));
  DWORD type = 0, bytes = 0;
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, (key + L"\\Deeper").c_str(), L"v", &type, &bytes),
            L"x");
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// Numbers, reading back and deleting, as the installed-apps entry uses them.
TEST(RegistryValuesTest, DwordReadAndDelete) {
  const std::wstring key = L"Software\\VelmoraTest" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, key, L"n", 4404020));
  // bytes goes in as the size of value and comes back as the stored size.
  DWORD value = 0, bytes = sizeof(value), type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"n", RRF_RT_ANY, &type, &value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 4404020u);

  std::wstring text = L"unchanged";
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key, L"n", &text));  // not a string
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key, L"missing", &text));
  // Neither failed read may touch the output.
  EXPECT_EQ(text, L"unchanged");
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, key, L"s", L"C:\\A B\\x.exe"));
  EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, key, L"s", &text));
  EXPECT_EQ(text, L"C:\\A B\\x.exe");
  // A value written without its terminator reads whole, and no further.
  const wchar_t unterminated[] = {L'a', L'b', L'c'};
  // Written directly, so the stored data is three characters with no null.
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"u", REG_SZ, unterminated, sizeof(unterminated));
  EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, key, L"u", &text));
  // The read must stop at the data's end rather than run past it.
  EXPECT_EQ(text, L"abc");

  EXPECT_TRUE(DeleteRegistryValue(HKEY_CURRENT_USER, key, L"s"));
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key, L"s", &text));
  EXPECT_TRUE(DeleteRegistryValue(HKEY_CURRENT_USER, key, L"s"));  // gone already
  EXPECT_TRUE(DeleteRegistryValue(HKEY_CURRENT_USER, key + L"\\Missing", L"s"));
  // The key is gone after this, so the next checks run against a missing key.
  EXPECT_TRUE(DeleteRegistryKey(HKEY_CURRENT_USER, key));
  // A null root makes the write fail instead of creating anything.
  EXPECT_FALSE(WriteRegistryDword(nullptr, key, L"n", 1));
  EXPECT_TRUE(DeleteRegistryKey(HKEY_CURRENT_USER, key));  // gone already
  HKEY opened = nullptr;
  // Confirms the key no longer exists.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
}

// With a null root no key can be opened, so the write reports failure.
TEST(WriteRegistryStringTest, UnopenableKeyFails) {
  EXPECT_FALSE(WriteRegistryString(nullptr, L"Software\\X", L"v", L"x"));
}

}  // namespace
