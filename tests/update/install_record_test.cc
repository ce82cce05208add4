// The installation's record: what it writes reads back the same, and what
// anyone else may have written is refused whole. No platform: built natively
// under the sanitizers as well (fuzz/).

#include "update/install_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Digests are 64 lower-case hex characters, the only form the record accepts.
const std::string kShaA(64, 'a');
const std::string kShaC(64, 'c');

// The third file holds the largest values that round-trip: a size of INT64_MAX, since the size is
// bounded to int64, and a write time of UINT64_MAX, since the time may use all 64 bits.
std::vector<RecordedFile> Sample() {
  return {
      {L"orvlauncher.exe", 1048576, 133500000000000000u, kShaA},
      {L"data\\\u4e2d\u6587\\a b.txt", 0, 0, kShaC},
      {L"data\\last.bin", 9223372036854775807u, UINT64_MAX, kShaA},
  };
}

// Every field, one file a line, so that a failure shows what differs.
std::wstring Describe(const std::vector<RecordedFile>& files) {
  std::wstring text;
  for (const RecordedFile& file : files) {
    text += file.name + L" " + std::to_wstring(file.size) + L" " +
            std::to_wstring(file.write_time) + L" " +
            std::wstring(file.sha256.begin(), file.sha256.end()) + L"\n";
  }
  return text;
}

TEST(InstallRecordTest, WritesTheDocumentedLines) {
  std::vector<RecordedFile> files = {{L"data\\a.txt", 5, 133500000000000000u, kShaA}};
  // The name comes last on its line, after size, time and digest, so it may contain spaces. The
  // header line is written even when there are no files.
  EXPECT_EQ(FormatInstallRecord(files),
            "orv-record 1\nfile 5 133500000000000000 " + kShaA + " data\\a.txt\n");
  EXPECT_EQ(FormatInstallRecord({}), "orv-record 1\n");
}

TEST(InstallRecordTest, ReadsBackWhatItWrote) {
  // The empty list is round-tripped as well, so a header-only record parses to zero files.
  for (const std::vector<RecordedFile>& files : {Sample(), std::vector<RecordedFile>()}) {
    std::vector<RecordedFile> read;
    ASSERT_TRUE(ParseInstallRecord(FormatInstallRecord(files), &read))
        << FormatInstallRecord(files);
    EXPECT_EQ(Describe(read), Describe(files));
  }
}

// A file the record could not read back is left out; the rest stays usable.
TEST(InstallRecordTest, LeavesOutWhatItCouldNotReadBack) {
  const struct { const char* why; RecordedFile file; } cases[] = {
      {"a lone surrogate", {std::wstring(L"a") + wchar_t(0xD800) + L".txt", 1, 2, kShaA}},
      {"a parent step", {L"..\\evil.txt", 1, 2, kShaA}},
      {"a line feed in the name", {L"a\nfile 1 2 " + std::wstring(64, L'a') + L" b", 1, 2, kShaA}},
      {"the first name again, in capitals", {L"ORVLAUNCHER.EXE", 1, 2, kShaA}},
      {"a size past int64", {L"big.bin", 9223372036854775808u, 2, kShaA}},
      {"a digest in upper case", {L"b.txt", 1, 2, std::string(64, 'A')}},
  };
  for (const auto& c : cases) {
    std::vector<RecordedFile> files = Sample();
    // The bad file is placed second, between good ones, and parsing must still succeed. So
    // FormatInstallRecord's output must leave that file out without losing its neighbours. The
    // line-feed row hides a whole forged "file" line inside the name, and that line must not come
    // back as an extra file.
    files.insert(files.begin() + 1, c.file);
    std::vector<RecordedFile> read;
    ASSERT_TRUE(ParseInstallRecord(FormatInstallRecord(files), &read)) << c.why;
    // Matching Sample() shows which copy survives a case-insensitive duplicate: the first
    // "orvlauncher.exe" stays and the capitalised one is dropped.
    EXPECT_EQ(Describe(read), Describe(Sample())) << c.why;
  }
}

TEST(InstallRecordTest, RefusesWhatItDidNotWriteWhole) {
  const std::string whole = FormatInstallRecord(Sample());
  const std::string file = "file 1 2 " + kShaA + " ";
  // Each row breaks exactly one rule: the header or version, line framing, field syntax (single
  // spaces, no leading zeros or signs, 64-bit and int64 bounds, lower-case 64-character digests)
  // or a name rule shared with the manifest.
  const struct { const char* why; std::string text; } cases[] = {
      {"empty", ""},
      {"another version", "orv-record 2\n"},
      {"a manifest", "orv-manifest 1\n"},
      {"the last line unended", whole.substr(0, whole.size() - 1)},
      {"an empty line", whole + "\n"},
      {"an unknown line", whole + "entry 1 2 " + kShaA + " b\n"},
      {"a field missing", "orv-record 1\nfile 1 " + kShaA + " a\n"},
      {"no name", "orv-record 1\n" + file + "\n"},
      {"two spaces", "orv-record 1\nfile 1  2 " + kShaA + " a\n"},
      {"a leading zero", "orv-record 1\nfile 01 2 " + kShaA + " a\n"},
      {"a negative time", "orv-record 1\nfile 1 -2 " + kShaA + " a\n"},
      {"a time past 64 bits", "orv-record 1\nfile 1 18446744073709551616 " + kShaA + " a\n"},
      {"a size past int64", "orv-record 1\nfile 9223372036854775808 2 " + kShaA + " a\n"},
      {"a digest in upper case", "orv-record 1\nfile 1 2 " + std::string(64, 'A') + " a\n"},
      {"a short digest", "orv-record 1\nfile 1 2 " + kShaA.substr(1) + " a\n"},
      {"a name not UTF-8", "orv-record 1\n" + file + "caf\xe9\n"},
      {"a parent step", "orv-record 1\n" + file + "data\\..\\..\\evil.txt\n"},
      {"a drive", "orv-record 1\n" + file + "C:\\Windows\\evil.dll\n"},
      {"a root", "orv-record 1\n" + file + "\\evil.txt\n"},
      {"a device", "orv-record 1\n" + file + "aux\n"},
      {"the staging folder", "orv-record 1\n" + file + "~orv-unpack\\t\\a\n"},
      {"a slash", "orv-record 1\n" + file + "data/a\n"},
      {"a name twice in another case", "orv-record 1\n" + file + "a.txt\n" + file + "A.TXT\n"},
      {"a file where a folder is", "orv-record 1\n" + file + "a\\b\n" + file + "a\n"},
  };
  for (const auto& c : cases) {
    // Because read is filled beforehand, the test checks that a refusal leaves the output as it
    // was, neither cleared nor half-filled.
    std::vector<RecordedFile> read = {{L"untouched", 1, 2, kShaA}};
    EXPECT_FALSE(ParseInstallRecord(c.text, &read)) << c.why;
    ASSERT_EQ(read.size(), 1u) << c.why;
    EXPECT_EQ(read[0].name, L"untouched") << c.why;
  }
}

}  // namespace
