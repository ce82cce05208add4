// Finding the central directory from an archive's last bytes, on the
// fixture archives, on tails cut too short, and on end records and ranges
// a hostile server makes up.

#include "archive/zip_tail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadArchive(const wchar_t* name) {
  const char* dir = getenv("ORV_ZIP_FIXTURES");
  std::ifstream in(fs::path(dir ? dir : "") / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the directory starts, read the long way: the offset the end record
// names (ZIP64: the ZIP64 end record), for archives with nothing in front.
int64_t NamedDirectoryStart(const std::string& zip) {
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  auto field = [&](size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[at + i]);
    return v;
  };
  uint64_t offset = field(end + 16, 4);
  if (offset == 0xFFFFFFFFu) offset = field(field(end - 20 + 8, 8) + 48, 8);
  return static_cast<int64_t>(offset);
}

std::string LittleEndian(uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

// The end record (no comment), with the size of the directory before it.
std::string EndRecord(uint64_t directory_bytes) {
  return std::string("PK\x05\x06") + LittleEndian(0, 4) + LittleEndian(1, 2) +
         LittleEndian(1, 2) + LittleEndian(directory_bytes, 4) + LittleEndian(0, 4) +
         LittleEndian(0, 2);
}

// The ZIP64 locator, naming where in the file the ZIP64 end record is.
std::string Zip64Locator(uint64_t zip64_end) {
  return std::string("PK\x06\x07") + LittleEndian(0, 4) + LittleEndian(zip64_end, 8) +
         LittleEndian(1, 4);
}

// The ZIP64 end record (56 bytes), with the size of the directory before it.
std::string Zip64End(uint64_t directory_bytes) {
  return std::string("PK\x06\x06") + LittleEndian(44, 8) + LittleEndian(45, 2) +
         LittleEndian(45, 2) + LittleEndian(0, 4) + LittleEndian(0, 4) + LittleEndian(1, 8) +
         LittleEndian(1, 8) + LittleEndian(directory_bytes, 8) + LittleEndian(0, 8);
}

}  // namespace

TEST(ZipTailTest, FindsTheDirectoryOfEveryFixture) {
  for (const wchar_t* name : {L"python.zip", L"python_zip64.zip", L"infozip.zip",
                              L"infozip_zip64.zip", L"many.zip", L"repeated.zip"}) {
    SCOPED_TRACE(fs::path(name).string());
    std::string zip = ReadArchive(name);
    ASSERT_GT(zip.size(), 100u);
    int64_t total = static_cast<int64_t>(zip.size());
    int64_t expected = NamedDirectoryStart(zip);
    // The whole file, the usual 128 KiB tail, and a tail that starts right
    // at the directory: each finds the same place.
    for (int64_t tail_start : {int64_t{0}, std::max<int64_t>(0, total - kZipTailBytes), expected}) {
      int64_t start = -1;
      ASSERT_TRUE(FindCentralDirectory(zip.substr(tail_start), tail_start, total, &start))
          << "tail from " << tail_start;
      EXPECT_EQ(start, expected) << "tail from " << tail_start;
    }
  }
  // many.zip's directory is larger than the usual tail: the caller must read
  // further back, which the start it reports says.
  std::string many = ReadArchive(L"many.zip");
  EXPECT_LT(NamedDirectoryStart(many), static_cast<int64_t>(many.size()) - kZipTailBytes);
}

TEST(ZipTailTest, RefusesTailsWithoutTheEndRecords) {
  std::string zip = ReadArchive(L"infozip_zip64.zip");  // has a ZIP64 end record
  int64_t total = static_cast<int64_t>(zip.size());
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  size_t zip64_end = zip.rfind(std::string("PK\x06\x06", 4));
  ASSERT_NE(zip64_end, std::string::npos);
  const struct { const char* what; std::string tail; int64_t tail_start; } cases[] = {
      {"end record cut", zip.substr(end + 1), static_cast<int64_t>(end + 1)},
      {"ZIP64 end record outside the tail", zip.substr(zip64_end + 4),
       static_cast<int64_t>(zip64_end + 4)},
      {"not an archive", std::string(4096, 'x'), total - 4096},
      {"tail and total disagree", zip.substr(100), 99},
      {"empty", std::string(), total},
  };
  for (const auto& c : cases) {
    int64_t start = -1;
    EXPECT_FALSE(FindCentralDirectory(c.tail, c.tail_start, total, &start)) << c.what;
  }
}

TEST(ZipTailTest, KeepsHostileOffsetsInsideTheTail) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
  constexpr int64_t k5GiB = int64_t{5} << 30;
  const std::string zip64 = Zip64End(100) + Zip64Locator(k5GiB) + EndRecord(0xFFFFFFFF);
  // Room for a ZIP64 end record in the tail: only the offset is wrong.
  const std::string pad(56, 'x');
  const struct {
    const char* what;
    std::string tail;
    int64_t tail_start;
    int64_t total;
    bool found;
    int64_t start;
  } cases[] = {
      {"ZIP64 at 5 GiB", zip64, k5GiB, k5GiB + static_cast<int64_t>(zip64.size()), true,
       k5GiB - 100},
      {"ZIP64 end record 2 bytes below 2^64",
       pad + Zip64Locator(kTop - 1) + EndRecord(0xFFFFFFFF), 0, 98, false, 0},
      {"ZIP64 end record whose end wraps to 0",
       pad + Zip64Locator(kTop) + EndRecord(0xFFFFFFFF), 55, 55 + 98, false, 0},
      {"ZIP64 end record one byte past the tail", pad + Zip64Locator(43) + EndRecord(0), 0, 98,
       false, 0},
      {"total - tail start wrapping to the tail's length", std::string(78, 'x') + EndRecord(0),
       kMax - 99, kMin, false, 0},
  };
  for (const auto& c : cases) {
    int64_t start = -1;
    EXPECT_EQ(FindCentralDirectory(c.tail, c.tail_start, c.total, &start), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(start, c.start) << c.what;
    }
  }
}
