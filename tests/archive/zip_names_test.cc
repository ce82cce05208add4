// The entry-name rules and the Unicode-path extra field, as tables. No
// platform: built natively under the sanitizers as well (fuzz/).

#include "archive/zip_names.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Slash and backslash are both separators, and a lone "." is allowed while ".", "..", ".. " and
// "..." as whole components are refused. Device names are matched case-insensitively, also after a
// folder, with an extension, or with blanks before the dot. Superscript digits count as COM and
// LPT digits, but COM0, LPT10 and non-ASCII look-alikes are not devices.
TEST(IsSafeEntryNameTest, OnlyNamesThatStayInside) {
  const struct { const wchar_t* name; bool safe; } cases[] = {
      {L"readme.txt", true},
      {L"data/a/b.txt", true},
      {L"data\\a\\b.txt", true},
      {L"folder/", true},
      {L"./x.txt", true},
      {L"a..b/c..", true},
      {L"..", false},
      {L"../evil.txt", false},
      {L"a/../../evil.txt", false},
      {L"a\\..\\evil.txt", false},
      {L"a/.. /evil.txt", false},
      {L"a/.../evil.txt", false},
      {L"/abs.txt", false},
      {L"\\abs.txt", false},
      {L"C:\\evil.txt", false},
      {L"c:evil.txt", false},
      {L"file.txt:stream", false},
      {L"CON", false},
      {L"data/nul.txt", false},
      {L"com1.dat", false},
      {L"console.txt", true},
      {L"COM\u00b9.txt", false},
      {L"data/lpt\u00b3", false},
      {L"COM\u00b9x.txt", true},
      {L"bad?name.txt", false},
      {L"a/b*.txt", false},
      {L"pipe|d", false},
      {L"quote\"d", false},
      {L"<angle>", false},
      {L"tab\tname", false},
      {L"", false},
      {L"CONIN$", false},
      {L"con .txt", false},          // blanks before the dot are dropped
      {L"C\u00d3N", true},           // not ASCII: no device
      {L"COM0", true},
      {L"LPT10", true},
  };
  // The name is streamed, so a failing row shows which one.
  for (const auto& c : cases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(ZipNamesTest, PartsSkipEmptyAndDotComponents) {
  // Empty and "." parts are dropped, and the join always uses backslashes. For example, "./" gives
  // no parts and an empty join.
  const struct { const wchar_t* name; const wchar_t* joined; size_t count; } cases[] = {
      {L"a/b/c.txt", L"a\\b\\c.txt", 3},
      {L"./a//b\\./c/", L"a\\b\\c", 3},
      {L"./", L"", 0},
      {L"x", L"x", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> parts = NameParts(c.name);
    EXPECT_EQ(parts.size(), c.count) << c.name;
    EXPECT_EQ(JoinParts(parts, parts.size()), c.joined) << c.name;
  }
}

// This is an extra-field header: a little-endian 16-bit id and body size, then the body. Id 0x7075
// becomes the bytes 0x75 0x70.
std::string Field(uint16_t id, const std::string& body) {
  std::string field;
  field += static_cast<char>(id & 0xFF);
  field += static_cast<char>(id >> 8);
  field += static_cast<char>(body.size() & 0xFF);
  field += static_cast<char>(body.size() >> 8);
  return field + body;
}

// The body is version byte 1, then the CRC-32 of the raw name in little-endian order, then the
// UTF-8 name. A non-zero crc_delta makes the CRC match some other raw name.
std::string UnicodePathBody(const std::string& raw, const std::string& utf8, int crc_delta = 0) {
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())) +
      crc_delta);
  std::string body(1, '\x01');
  for (int i = 0; i < 4; ++i) body += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return body + utf8;
}

TEST(ZipNamesTest, UnicodePathOnlyForItsOwnName) {
  const std::string raw = "caf\x82.txt";  // the OEM code page's e-acute
  const std::string utf8 = "caf\xc3\xa9.txt";
  // The cut-short row keeps 8 bytes: the 4 header bytes, the version and three of the four CRC
  // bytes. The last row is a header cut before its size.
  const struct { std::string extra; bool found; } cases[] = {
      {Field(0x7075, UnicodePathBody(raw, utf8)), true},
      {Field(0x5455, "12345") + Field(0x7075, UnicodePathBody(raw, utf8)), true},
      {Field(0x7075, UnicodePathBody(raw, utf8, 1)), false},   // another name's
      {Field(0x7075, UnicodePathBody(raw, utf8)).substr(0, 8), false},  // cut short
      {Field(0x7075, std::string("\x02") + "abcdname"), false},  // unknown version
      {Field(0x7075, std::string("\x01") + "abcd"), false},      // no room for a name
      {"", false},
      {"\x75\x70", false},
  };
  for (const auto& c : cases) {
    std::string found = "unchanged";
    EXPECT_EQ(FindUnicodePath(c.extra.data(), c.extra.size(), raw, &found), c.found);
    // The output is compared only when a field was found.
    if (c.found) {
      EXPECT_EQ(found, utf8);
    }
  }
}

}  // namespace
