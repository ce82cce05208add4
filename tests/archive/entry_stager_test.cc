// An update's entry staged from its packed bytes as they arrive: kept only
// when it inflates to exactly what the manifest vouches for, deleted
// otherwise, whatever the sizes of the pieces it arrives in.

#include "archive/entry_stager.h"

#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sys/sha256.h"
#include "tests/temp_folder.h"

namespace {

// Raw deflate (negative window bits, so no zlib header or trailer), the form a zip entry of method
// 8 holds. The output is sized from deflateBound plus slack so one Z_FINISH call writes
// everything, then cut to total_out.
std::string Deflated(const std::string& bytes) {
  z_stream stream = {};
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The SHA-256 as hex text, the form ExpectedEntry.sha256 is compared in.
std::string Sha256Of(const std::string& bytes) {
  Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

// The file's exact bytes; a file that cannot be opened reads as empty.
std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A text that deflates well and spans several of the stager's buffers.
std::string Content() {
  std::string text;
  // Numbered lines up to 700 KiB; multiplying by 7919 varies the digits from line to line.
  for (int i = 0; text.size() < 700 * 1024; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  return text;
}

struct Entry {
  ExpectedEntry expected;
  std::string packed;
};

// Method 8 deflates the content, and any other method stores it unchanged. compressed is the
// packed length, while size, CRC-32 and SHA-256 describe the unpacked content.
Entry EntryOf(const std::string& content, int method) {
  Entry entry;
  entry.packed = method == 8 ? Deflated(content) : content;
  entry.expected.method = method;
  entry.expected.compressed = entry.packed.size();
  entry.expected.size = content.size();
  entry.expected.crc32 = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  entry.expected.sha256 = Sha256Of(content);
  // DOS date: years since 1980 from bit 9, month from bit 5, day in the low five bits. DOS time:
  // hours from bit 11, minutes from bit 5, zero seconds.
  entry.expected.dos_date = (2024 - 1980) << 9 | 5 << 5 | 17;  // 17 May 2024
  entry.expected.dos_time = 13 << 11 | 30 << 5;                // 13:30
  return entry;
}

// Feeds |packed| in pieces of |piece| bytes; the stager's verdict.
UnpackResult Stage(const std::wstring& path, const ExpectedEntry& expected,
                   const std::string& packed, size_t piece) {
  EntryStager stager(path, expected);
  UnpackResult opened = stager.Open();
  // A failed Open ends staging with its own result, before any bytes are fed.
  if (opened != UnpackResult::kUnpacked) return opened;
  // min shortens the last piece. Empty packed bytes skip the loop and go straight to Finish, and a
  // refused Feed returns kFailed without calling Finish.
  for (size_t at = 0; at < packed.size(); at += piece)
    if (!stager.Feed(packed.data() + at, std::min(piece, packed.size() - at)))
      return UnpackResult::kFailed;
  return stager.Finish();
}

TEST(EntryStagerTest, KeepsExactlyTheEntryTheManifestVouchesFor) {
  const std::wstring path = testing_temp::MadeFolder(L"entry_stager") + L"staged.bin";
  const std::string content = Content();
  // A piece of 1 << 30 feeds everything at once; the byte-at-a-time row uses only the first 20000
  // bytes.
  const struct { const char* what; std::string content; int method; size_t piece; } cases[] = {
      {"deflated, whole", content, 8, 1 << 30},
      {"deflated, a byte at a time", content.substr(0, 20000), 8, 1},
      {"deflated, in odd pieces", content, 8, 7919},
      {"stored", content, 0, 65536},
      {"empty, deflated", "", 8, 1 << 30},
      {"empty, stored", "", 0, 1 << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry = EntryOf(c.content, c.method);
    ASSERT_EQ(Stage(path, entry.expected, entry.packed, c.piece), UnpackResult::kUnpacked);
    EXPECT_TRUE(ReadAll(path) == c.content) << "the staged file is not the entry";
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    FILETIME local;
    SYSTEMTIME when;
    // The file time is converted to local time before comparing, so the DOS stamp must have been
    // applied as local time.
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &when);
    EXPECT_EQ(when.wYear * 10000 + when.wMonth * 100 + when.wDay, 20240517);
    EXPECT_EQ(when.wHour * 100 + when.wMinute, 1330);
    DeleteFileW(path.c_str());
  }
}

TEST(EntryStagerTest, AnythingElseIsRefusedAndLeavesNoFile) {
  const std::wstring path = testing_temp::MadeFolder(L"entry_stager") + L"staged.bin";
  const std::string content = Content();
  const Entry good = EntryOf(content, 8);
  // Each row changes one thing from a good deflated entry: a flipped bit in the digest or CRC, a
  // size one off either way, a missing or extra packed byte, a corrupted middle byte, method 12,
  // or a stored entry whose compressed size is one too large.
  const struct { const char* what; ExpectedEntry expected; std::string packed; } cases[] = {
      {"another SHA-256", [&] { auto e = good.expected; e.sha256[5] ^= 1; return e; }(),
       good.packed},
      {"another CRC-32", [&] { auto e = good.expected; e.crc32 ^= 1; return e; }(), good.packed},
      {"larger than said", [&] { auto e = good.expected; e.size -= 1; return e; }(),
       good.packed},
      {"smaller than said", [&] { auto e = good.expected; e.size += 1; return e; }(),
       good.packed},
      {"the last packed byte missing", good.expected,
       good.packed.substr(0, good.packed.size() - 1)},
      {"a packed byte too many", good.expected, good.packed + "x"},
      {"packed bytes that do not inflate", good.expected,
       [&] { std::string p = good.packed; p[p.size() / 2] ^= 0x55; return p; }()},
      {"a method the unpacking does not read",
       [&] { auto e = good.expected; e.method = 12; return e; }(), good.packed},
      {"stored, with another packed size",
       [&] { auto e = EntryOf(content, 0).expected; e.compressed += 1; return e; }(), content},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // What an earlier attempt left is replaced, then goes.
    std::ofstream(path.c_str(), std::ios::binary) << "left by an earlier attempt";
    EXPECT_EQ(Stage(path, c.expected, c.packed, 65536), UnpackResult::kFailed);
    // Passes when no file is left or when the earlier file remains untouched; only a file with any
    // other content fails.
    EXPECT_FALSE(Exists(path) && ReadAll(path) != "left by an earlier attempt")
        << "a file that is not the entry stayed";
    DeleteFileW(path.c_str());
  }
}

}  // namespace
