// Unpacking an archive while it is still being written, as the installer
// does while its package downloads. A writer thread stands in for the
// transfer: it hands over the tail first, then writes the file in chunks,
// and ends by completing or failing it; the owner then commits or abandons.

#include "archive/arriving_file.h"
#include "archive/zip_extract.h"
#include "archive/zip_tail.h"
#include "tests/temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kChunk = 64 * 1024;

fs::path FixtureDir() {
  const char* dir = getenv("ORV_ZIP_FIXTURES");
  return dir ? fs::path(dir) : fs::path();
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file and folder under |root| with the bytes of the files.
std::map<std::wstring, std::string> Contents(const fs::path& root) {
  std::map<std::wstring, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::wstring name = item.path().wstring().substr(root.wstring().size() + 1);
    if (item.is_directory())
      files[name + L"\\"] = "";
    else
      files[name] = ReadAll(item.path());
  }
  return files;
}

// How the transfer and the owner end.
enum class End {
  kCommit,        // whole, then the installation goes on
  kFailHalfway,   // the transfer breaks at half the file
  kAbandon,       // whole, then the user quits
  kTamperedTail,  // whole, but its tail no longer the one handed over
};

// The transfer's side, on a thread of its own.
void Transfer(ArrivingFile* file, const std::string& zip, End end) {
  int64_t total = static_cast<int64_t>(zip.size());
  int64_t tail_start = std::max<int64_t>(0, total - kZipTailBytes), start = 0;
  if (FindCentralDirectory(zip.substr(tail_start), tail_start, total, &start))
    tail_start = std::min(tail_start, start);
  file->SetTail(total, tail_start, zip.substr(tail_start));

  HANDLE out = CreateFileW(file->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = total;
  SetFilePointerEx(out, size, nullptr, FILE_BEGIN);  // sized ahead, as the transfer does
  SetEndOfFile(out);
  size.QuadPart = 0;
  SetFilePointerEx(out, size, nullptr, FILE_BEGIN);
  for (int64_t at = 0; at < total; at += kChunk) {
    if (end == End::kFailHalfway && at >= total / 2) {
      CloseHandle(out);
      file->Fail();
      return;
    }
    DWORD count = static_cast<DWORD>(std::min(kChunk, total - at)), done = 0;
    WriteFile(out, zip.data() + at, count, &done, nullptr);
    file->Advance(at + done);
  }
  if (end == End::kTamperedTail) {
    size.QuadPart = total - 30;  // inside the end record's neighbourhood
    SetFilePointerEx(out, size, nullptr, FILE_BEGIN);
    DWORD done = 0;
    WriteFile(out, "\x7f", 1, &done, nullptr);
  }
  CloseHandle(out);
  file->Complete();
  if (end == End::kAbandon)
    file->Abandon();
  else
    file->Commit();
}

class ZipExtractArrivingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(FixtureDir().empty()) << "ORV_ZIP_FIXTURES is not set";
    sandbox_ = fs::path(testing_temp::FolderPath(L"orv_arriving")).parent_path();
    fs::remove_all(sandbox_);
    dest_ = sandbox_ / L"game";
    fs::create_directories(dest_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(sandbox_, ignored);
  }

  // Unpacks |archive| while Transfer writes it; the result of the unpacking.
  bool Unpack(const wchar_t* archive, End end, int threads) {
    std::string zip = ReadAll(FixtureDir() / archive);
    base::scoped_refptr<ArrivingFile> file(
        new ArrivingFile((sandbox_ / L"package.zip").wstring()));
    std::thread transfer(Transfer, file.get(), zip, end);
    UnpackResult unpacked = ExtractArrivingZipWithThreads(file.get(), dest_.wstring(), threads);
    transfer.join();
    return unpacked == UnpackResult::kUnpacked;
  }

  fs::path sandbox_;
  fs::path dest_;
};

// Each archive and each ending, on one thread and on several. A file that
// was there before (an older readme.txt, a file of the player's) stays as
// it was unless the installation goes on; nothing new stays unless it is
// complete.
TEST_F(ZipExtractArrivingTest, LeavesTheWholeArchiveOrNothingNew) {
  const struct {
    const wchar_t* archive;
    const wchar_t* tree;  // the files the archive holds; null: none expected
    End end;
    bool ok;
  } cases[] = {
      {L"python.zip", L"tree", End::kCommit, true},
      {L"infozip_zip64.zip", L"tree", End::kCommit, true},
      // Its directory lies before the usual tail.
      {L"many.zip", L"many_tree", End::kCommit, true},
      {L"python.zip", nullptr, End::kFailHalfway, false},
      {L"many.zip", nullptr, End::kFailHalfway, false},
      {L"python.zip", nullptr, End::kAbandon, false},
      {L"python.zip", nullptr, End::kTamperedTail, false},
      // A broken entry fails the unpacking though the file is whole.
      {L"crc_deflated.zip", nullptr, End::kCommit, false},
      {L"bad_name_last.zip", nullptr, End::kCommit, false},
  };
  for (int threads : {1, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fs::path(c.archive).string() + " ending " +
                   std::to_string(static_cast<int>(c.end)) + ", threads " +
                   std::to_string(threads));
      fs::remove_all(dest_);
      WriteAll(dest_ / L"readme.txt", "older readme");
      WriteAll(dest_ / L"saves" / L"slot1.sav", "the player's");
      auto before = Contents(dest_);

      EXPECT_EQ(Unpack(c.archive, c.end, threads), c.ok);

      auto after = Contents(dest_);
      if (!c.tree) {
        EXPECT_TRUE(after == before) << "files left: " << after.size() << ", before "
                                     << before.size();
        continue;
      }
      // The archive's files over what was there.
      auto expected = before;
      for (const auto& file : Contents(FixtureDir() / c.tree)) expected[file.first] = file.second;
      EXPECT_TRUE(after == expected) << "files: " << after.size() << ", expected "
                                     << expected.size();
    }
  }
}

// Nothing in the install folder changes before the commit, even while every
// new file is already written.
TEST_F(ZipExtractArrivingTest, NothingIsPlacedBeforeTheCommit) {
  std::string zip = ReadAll(FixtureDir() / L"python.zip");
  WriteAll(dest_ / L"readme.txt", "older readme");
  base::scoped_refptr<ArrivingFile> file(
      new ArrivingFile((sandbox_ / L"package.zip").wstring()));
  std::thread writer([&] {
    // The whole file, but no commit yet.
    base::scoped_refptr<ArrivingFile> held(file);
    std::string copy = zip;
    int64_t total = static_cast<int64_t>(copy.size());
    file->SetTail(total, 0, copy);
    WriteAll(file->path(), copy);
    file->Advance(total);
    file->Complete();
  });
  UnpackResult unpacked = UnpackResult::kFailed;
  std::thread unpacking([&] {
    unpacked = ExtractArrivingZipWithThreads(file.get(), dest_.wstring(), 2);
  });
  writer.join();
  // Polled: every file is staged first (the largest is over 9 MiB), then
  // the unpacking waits.
  auto staged_bytes = [&] {
    uintmax_t bytes = 0;
    std::error_code missing;
    for (const auto& item : fs::recursive_directory_iterator(dest_ / L"~orv-unpack", missing))
      if (item.is_regular_file(missing)) bytes += fs::file_size(item.path(), missing);
    return bytes;
  };
  uintmax_t total = 0;
  for (const auto& file : Contents(FixtureDir() / L"tree")) total += file.second.size();
  for (int i = 0; i < 2000 && staged_bytes() < total; ++i) Sleep(10);
  EXPECT_EQ(staged_bytes(), total) << "the new files were not all staged before the commit";
  EXPECT_EQ(ReadAll(dest_ / L"readme.txt"), "older readme");
  EXPECT_FALSE(fs::exists(dest_ / L"data"));
  file->Commit();
  unpacking.join();
  EXPECT_EQ(unpacked, UnpackResult::kUnpacked);
  EXPECT_EQ(ReadAll(dest_ / L"readme.txt"), "Velmora\r\n");
  EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
}

TEST_F(ZipExtractArrivingTest, ANameGivenTwiceEndsWithItsLastCopy) {
  ASSERT_TRUE(Unpack(L"repeated.zip", End::kCommit, 4));
  EXPECT_TRUE(ReadAll(dest_ / L"data" / L"same.bin") ==
              ReadAll(FixtureDir() / L"repeated.zip.last"));
}

}  // namespace
