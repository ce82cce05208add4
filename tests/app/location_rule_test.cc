// The typed location's rule as a table. No platform: built natively under
// the sanitizers as well (fuzz/).

#include "app/location_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocationRuleTest, TypedLocations) {
  const struct { const wchar_t* text; bool valid; } cases[] = {
      {L"C:\\", true},
      {L"D:\\Games\\Orv", true},
      {L"D:\\Games\\", true},
      {L"C:\\Games\\Orv.1", true},
      {L"C:", false},
      {L"C:\\Games\\\\Orv", false},
      {L"C:\\Games\\.orv", false},
      {L"C:\\Games.\\Orv", false},
      {L"Games\\Orv", false},
      {L"\\\\server\\share\\Orv", false},
      {L"C:/Games/Orv", false},
      {L"C:\\Ga*mes", false},
      {L"C:\\Games\\Orv.", false},
      {L"", false},
      {L"C:\\Ga\nmes", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocationValid(c.text), c.valid) << c.text;
  // Pasted text of any length is checked without stack per character.
  std::wstring long_name(200000, L'a');
  EXPECT_TRUE(IsLocationValid(L"C:\\" + long_name));
  EXPECT_FALSE(IsLocationValid(L"C:\\" + long_name + L"|"));
}

TEST(LocationRuleTest, OneTrailingSeparatorGoes) {
  EXPECT_EQ(LocationFromText(L"D:\\Games\\"), L"D:\\Games");
  EXPECT_EQ(LocationFromText(L"D:\\Games"), L"D:\\Games");
  EXPECT_EQ(LocationFromText(L"C:\\"), L"C:");
  EXPECT_EQ(LocationFromText(L""), L"");
}

}  // namespace
