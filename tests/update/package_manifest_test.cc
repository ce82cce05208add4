// The manifest's rules as tables: what is accepted, and one refused row per
// rule. No platform: built natively under the sanitizers as well (fuzz/).

#include "update/package_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both are valid 64-character lower-case digests; kShaA is used for entries and kShaB for the
// package.
const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');

// The defaults make a valid line: an 8-digit lower-case crc and kShaA. The name goes last, so it
// may contain spaces.
std::string Entry(const std::string& numbers, const std::string& name,
                  const std::string& crc = "0a1b2c3d", const std::string& sha = kShaA) {
  return "entry " + numbers + " " + crc + " " + sha + " " + name + "\n";
}

// The header and the package line come first, and the entry lines follow directly with no blank
// line.
std::string Manifest(const std::string& entries, const std::string& zip_size = "1000") {
  return "orv-manifest 1\npackage " + zip_size + " " + kShaB + "\n" + entries;
}

// offset span method compressed size
const std::string kGood = Manifest(Entry("0 100 8 50 120", "orvlauncher.exe") +
                                   Entry("100 60 0 20 20", "data\\\xe4\xb8\xad.txt") +
                                   Entry("200 800 8 700 900", "data\\sub\\a b.bin"));

// Per the kGood comment, "0 100 8 50 120" reads as offset 0, span 100, method 8 (deflated),
// compressed 50 and size 120. The crc is parsed as hex, and the UTF-8 names come back as wide
// strings.
TEST(PackageManifestTest, ReadsEveryField) {
  PackageManifest manifest;
  ASSERT_TRUE(ParsePackageManifest(kGood, &manifest));
  EXPECT_EQ(manifest.zip_size, 1000u);
  EXPECT_EQ(manifest.package_sha256, kShaB);
  ASSERT_EQ(manifest.entries.size(), 3u);
  const ManifestEntry& first = manifest.entries[0];
  EXPECT_EQ(first.offset, 0u);
  EXPECT_EQ(first.span, 100u);
  EXPECT_EQ(first.method, kMethodDeflated);
  EXPECT_EQ(first.compressed, 50u);
  EXPECT_EQ(first.size, 120u);
  EXPECT_EQ(first.crc32, 0x0a1b2c3du);
  EXPECT_EQ(first.sha256, kShaA);
  EXPECT_EQ(first.name, L"orvlauncher.exe");
  EXPECT_EQ(manifest.entries[1].method, kMethodStored);
  EXPECT_EQ(manifest.entries[1].name, L"data\\\u4e2d.txt");
  EXPECT_EQ(manifest.entries[2].name, L"data\\sub\\a b.bin");
}

TEST(PackageManifestTest, AcceptsWhatKeepsTheRules) {
  // Each row sits at an edge the parser must still accept. A stored entry needs compressed equal
  // to size, and its span must hold 30 header bytes plus the compressed bytes: 30 + 970 = 1000
  // fills the whole package here. A file "a.txt" next to a folder "a" does not collide.
  const struct { const char* why; std::string text; } cases[] = {
      {"no entries", Manifest("")},
      {"a span that ends the package", Manifest(Entry("0 1000 0 970 970", "a"))},
      {"a gap between spans", Manifest(Entry("0 40 0 10 10", "a") + Entry("500 40 0 10 10", "b"))},
      {"numbers at the bound", Manifest(Entry("0 9223372036854775807 8 1 2", "a"),
                                        "9223372036854775807")},
      {"a zero", Manifest(Entry("0 30 0 0 0", "empty.txt"))},
      {"a file and a folder of similar names", Manifest(Entry("0 40 0 1 1", "a.txt") +
                                                        Entry("40 40 0 1 1", "a\\b"))},
  };
  for (const auto& c : cases) {
    PackageManifest manifest;
    EXPECT_TRUE(ParsePackageManifest(c.text, &manifest)) << c.why;
  }
}

// A name of |chars| letters, in folders when |folder_chars| is not zero:
// the deepest folder's path is then that long.
std::string LongName(size_t folder_chars, size_t chars) {
  // The n - 2 'd' characters plus "\\e" make the deepest folder path exactly n characters long;
  // LongName(5, 1) gives "ddd\\e\\f".
  std::string name;
  if (folder_chars) name = std::string(folder_chars - 2, 'd') + "\\e\\";
  return name + std::string(chars, 'f');
}

TEST(PackageManifestTest, RefusesEveryBrokenRule) {
  // This valid entry is the body of the rows that break only the package line.
  const std::string a = Entry("0 100 8 50 120", "a");
  // Some rows are pinned at exact edges. Span 79 is one byte short of 30 header bytes plus 50
  // compressed. An offset of 99 overlaps the previous span by a single byte. 18446744073709551617
  // is 2^64 + 1, which would wrap to 1 if parsing overflowed. "method 08" applies the
  // no-leading-zero rule to the method too.
  const struct { const char* why; std::string text; } cases[] = {
      {"empty", ""},
      {"no package line", "orv-manifest 1\n"},
      {"another version", "orv-manifest 2" + kGood.substr(kGood.find('\n'))},
      {"a byte order mark", "\xef\xbb\xbf" + kGood},
      {"the last line unended", kGood.substr(0, kGood.size() - 1)},
      {"a carriage return", Manifest("entry 0 100 8 50 120 0a1b2c3d " + kShaA + " a\r\n")},
      {"an empty line", kGood + "\n"},
      {"an unknown line", kGood + "file 1 2 " + kShaA + " b\n"},
      {"an upper-case package digest",
       "orv-manifest 1\npackage 1000 " + std::string(64, 'B') + "\n" + a},
      {"a short package digest", "orv-manifest 1\npackage 1000 " + kShaB.substr(1) + "\n" + a},
      {"a package line with more", "orv-manifest 1\npackage 1000 " + kShaB + " x\n" + a},
      {"two spaces", Manifest("entry 0  100 8 50 120 0a1b2c3d " + kShaA + " a\n")},
      {"a field missing", Manifest("entry 0 100 8 50 120 " + kShaA + " a\n")},
      {"no name", Manifest("entry 0 100 8 50 120 0a1b2c3d " + kShaA + " \n")},
      {"a sign", Manifest(Entry("+0 100 8 50 120", "a"))},
      {"a leading zero", Manifest(Entry("0 0100 8 50 120", "a"))},
      {"hex for a number", Manifest(Entry("0 0x64 8 50 120", "a"))},
      {"past int64", Manifest(Entry("0 100 8 50 9223372036854775808", "a"))},
      {"past 64 bits", Manifest(Entry("0 100 8 50 18446744073709551617", "a"))},
      {"zip size past int64", Manifest(a, "9223372036854775808")},
      {"method 12", Manifest(Entry("0 100 12 50 120", "a"))},
      {"method 1", Manifest(Entry("0 100 1 50 120", "a"))},
      {"method 08", Manifest(Entry("0 100 08 50 120", "a"))},
      {"stored with sizes that differ", Manifest(Entry("0 100 0 50 51", "a"))},
      {"a span without room for the header", Manifest(Entry("0 79 8 50 120", "a"))},
      {"a span past the package", Manifest(Entry("900 101 8 50 120", "a"))},
      {"spans overlapping", Manifest(Entry("0 100 8 50 120", "a") +
                                     Entry("99 100 8 50 120", "b"))},
      {"spans out of order", Manifest(Entry("200 100 8 50 120", "a") +
                                      Entry("0 100 8 50 120", "b"))},
      {"a crc in upper case", Manifest(Entry("0 100 8 50 120", "a", "0A1B2C3D"))},
      {"a short crc", Manifest(Entry("0 100 8 50 120", "a", "a1b2c3d"))},
      {"a digest in upper case", Manifest(Entry("0 100 8 50 120", "a", "0a1b2c3d",
                                                std::string(64, 'A')))},
      {"a digest not hex", Manifest(Entry("0 100 8 50 120", "a", "0a1b2c3d",
                                          std::string(63, 'a') + "g"))},
      // Names: the installer's plan's rules, and its spelling of them.
      {"a name not UTF-8", Manifest(Entry("0 100 8 50 120", "caf\xe9.txt"))},
      {"an overlong UTF-8 slash", Manifest(Entry("0 100 8 50 120", "a\xc0\xafx"))},
      {"a parent step", Manifest(Entry("0 100 8 50 120", "..\\evil.txt"))},
      {"dots Windows trims to a parent", Manifest(Entry("0 100 8 50 120", "a\\. .\\b"))},
      {"a root", Manifest(Entry("0 100 8 50 120", "\\evil.txt"))},
      {"a drive", Manifest(Entry("0 100 8 50 120", "C:\\evil.txt"))},
      {"a stream", Manifest(Entry("0 100 8 50 120", "a.txt:x"))},
      {"a device", Manifest(Entry("0 100 8 50 120", "data\\nul.txt"))},
      {"a forbidden character", Manifest(Entry("0 100 8 50 120", "a?.txt"))},
      {"a tab", Manifest(Entry("0 100 8 50 120", "a\t.txt"))},
      {"a slash", Manifest(Entry("0 100 8 50 120", "data/a.txt"))},
      {"an empty component", Manifest(Entry("0 100 8 50 120", "data\\\\a.txt"))},
      {"a dot component", Manifest(Entry("0 100 8 50 120", "data\\.\\a.txt"))},
      {"a folder", Manifest(Entry("0 100 8 50 120", "data\\"))},
      {"the staging folder", Manifest(Entry("0 100 8 50 120", "~orv-unpack\\t\\a"))},
      {"the staging folder deeper, in capitals",
       Manifest(Entry("0 100 8 50 120", "data\\~ORV-UNPACK\\a"))},
      {"a name too long for the shortest folder", Manifest(Entry("0 100 8 50 120",
                                                                 LongName(0, 243)))},
      {"a folder too long for the shortest folder", Manifest(Entry("0 100 8 50 120",
                                                                   LongName(232, 1)))},
      {"a name twice", Manifest(Entry("0 100 8 50 120", "a") + Entry("100 100 8 50 120", "a"))},
      {"a name twice in another case", Manifest(Entry("0 100 8 50 120", "Data\\A.txt") +
                                                Entry("100 100 8 50 120", "data\\a.TXT"))},
      {"a name twice with a trailing dot", Manifest(Entry("0 100 8 50 120", "a.txt") +
                                                    Entry("100 100 8 50 120", "a.txt."))},
      {"a file where a folder is", Manifest(Entry("0 100 8 50 120", "a\\b.txt") +
                                            Entry("100 100 8 50 120", "A"))},
      {"a folder where a file is", Manifest(Entry("0 100 8 50 120", "a") +
                                            Entry("100 100 8 50 120", "a\\b.txt"))},
  };
  for (const auto& c : cases) {
    PackageManifest manifest;
    manifest.zip_size = 7;
    // The zip_size preset to 7 must survive, which catches a parser that fills the output before
    // it refuses.
    EXPECT_FALSE(ParsePackageManifest(c.text, &manifest)) << c.why;
    EXPECT_EQ(manifest.zip_size, 7u) << c.why << ": written though refused";
  }
}

// Both limits are exact. A bare name of 242 characters passes and 243 fails. With folders, a
// deepest folder of 231 characters passes and 232 fails.
TEST(PackageManifestTest, NamesFitTheShortestFolderToTheCharacter) {
  const struct { size_t folder_chars, chars; bool ok; } cases[] = {
      {0, 242, true}, {0, 243, false}, {231, 1, true}, {232, 1, false},
  };
  for (const auto& c : cases) {
    PackageManifest manifest;
    EXPECT_EQ(ParsePackageManifest(Manifest(Entry("0 100 8 50 120",
                                                   LongName(c.folder_chars, c.chars))),
                                   &manifest),
              c.ok)
        << "folder " << c.folder_chars << " name " << c.chars;
  }
}

TEST(PackageManifestTest, NamesAreCheckedAgainUnderTheRealFolder) {
  // 230 characters leave room for a folder of 14 (259 - 15 for the staging).
  PackageManifest manifest;
  ASSERT_TRUE(ParsePackageManifest(Manifest(Entry("0 100 8 50 120", LongName(0, 230))),
                                   &manifest));
  // "C:\\Games\\Orv12" is 14 characters, the most that fits with a 230-character name, while
  // "Orv123" makes 15.
  const struct { const wchar_t* folder; bool fits; } cases[] = {
      {L"C:\\", true},
      {L"C:\\Games\\Orv12", true},
      {L"C:\\Games\\Orv12\\", true},  // the separator is not counted
      {L"C:\\Games\\Orv123", false},
  };
  // ManifestFitsUnder repeats the length check against the real install folder, after parsing
  // checked only against the shortest one.
  for (const auto& c : cases) EXPECT_EQ(ManifestFitsUnder(manifest, c.folder), c.fits) << c.folder;
}

// Lines of |count| valid entries, each of 40 bytes.
std::string ManyEntries(size_t count) {
  std::string lines;
  // Entry i starts at i * 40 with a span of 40, stored with 10 bytes. The spans are therefore
  // contiguous, and the last one ends at 40 * count.
  for (size_t i = 0; i < count; ++i)
    lines += Entry(std::to_string(i * 40) + " 40 0 10 10", "f" + std::to_string(i));
  return lines;
}

TEST(PackageManifestTest, RefusesPastItsLimits) {
  PackageManifest manifest;
  // 1000 entries end exactly at byte 40000, which is passed as the zip size.
  EXPECT_TRUE(ParsePackageManifest(Manifest(ManyEntries(1000), "40000"), &manifest));
  EXPECT_EQ(manifest.entries.size(), 1000u);
  const size_t too_many = kMaxManifestEntries + 1;
  // The zip size matches the entries, so every other rule holds and only the entry count can cause
  // the refusal.
  EXPECT_FALSE(ParsePackageManifest(
      Manifest(ManyEntries(too_many), std::to_string(40 * too_many)), &manifest));
  std::string too_long = kGood;
  // The text ends one byte past kMaxManifestBytes and still finishes with a line feed.
  too_long.resize(kMaxManifestBytes + 1, 'x');
  too_long.back() = '\n';
  EXPECT_FALSE(ParsePackageManifest(too_long, &manifest));
}

}  // namespace
