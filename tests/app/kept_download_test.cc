// What a run finds of earlier runs' downloads in the package folder, on
// real files of the Wine prefix: the part it continues, and the rest gone.

#include "app/kept_download.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "net/journal_keeper.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The identity every case is checked against; its zip_size of 1000 matches the 1000-byte files and
// journal totals the cases leave.
net::PackageIdentity ThePackage() {
  net::PackageIdentity package;
  package.address = "https://cdn.test/pkg/p.zip";
  package.zip_size = 1000;
  package.sha256 = std::string(64, 'a');
  return package;
}

// A file of |size| bytes (the download pre-sizes to the total) with a
// journal of |durable| bytes for |package|; no journal when |durable| < 0.
struct LeftFile {
  const wchar_t* name;
  int64_t size;
  // Compared against size by the cases: 400 durable in a 300-byte file is expected to be rejected,
  // and so is 0.
  int64_t durable;
  net::PackageIdentity package;
  int64_t age_seconds;  // older files were written earlier
};

// Backdates only the last-write time (creation and access are passed as null) so the cases can
// order files by age.
void SetWriteTime(const fs::path& path, int64_t seconds_ago) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  // FILETIME counts 100-nanosecond ticks, so 60 seconds ago subtracts 60 × 10,000,000 =
  // 600,000,000 ticks.
  t.QuadPart -= static_cast<uint64_t>(seconds_ago) * 10000000ULL;
  FILETIME then = {t.LowPart, t.HighPart};
  SetFileTime(file, nullptr, nullptr, &then);
  CloseHandle(file);
}

class KeptDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing_temp::FolderPath(L"orv_kept")).parent_path();
    // Clearing first keeps leftovers of an earlier aborted run out of Names().
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Writes |size| bytes of 'p', backdates them, then writes a journal beside the file at
  // DownloadJournalPathOf; the validator "v1" and total 1000 written here are what a kept part is
  // expected to report.
  void Leave(const LeftFile& left) {
    fs::path path = folder_ / left.name;
    std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(left.size), 'p');
    SetWriteTime(path, left.age_seconds);
    if (left.durable < 0) return;
    net::DownloadJournal journal;
    journal.package = left.package;
    journal.validator = "\"v1\"";
    journal.total = 1000;
    journal.durable = left.durable;
    // ASSERT in a void helper returns only from Leave, so the test goes on after a failed journal
    // write.
    ASSERT_TRUE(net::WriteDownloadJournal(net::DownloadJournalPathOf(path.wstring()), journal));
  }
  // Only the folder's top-level entries are listed, so the expected set must name every file that
  // should remain.
  std::set<std::wstring> Names() {
    std::set<std::wstring> names;
    for (const auto& item : fs::directory_iterator(folder_))
      names.insert(item.path().filename().wstring());
    return names;
  }

  fs::path folder_;
};

TEST_F(KeptDownloadTest, TheNewestPartOfThisPackageStaysAndTheRestGoes) {
  net::PackageIdentity other_address = ThePackage();
  other_address.address = "https://cdn.test/pkg/q.zip";
  net::PackageIdentity other_digest = ThePackage();
  other_digest.sha256 = std::string(64, 'b');
  // 400 of 1000 bytes durable, written 60 seconds ago.
  const LeftFile kPart = {L"AppPackZip100.zip", 1000, 400, ThePackage(), 60};
  // Age picks among valid parts: AppPackZip200 at 5 s beats kPart at 60 s, but against 200 at 600
  // s kPart wins; AppPackZip300 at 1 s is newest yet has no journal, so it is not chosen.
  const struct {
    const char* name;
    std::vector<LeftFile> left;
    const wchar_t* kept;  // null: none
  } cases[] = {
      {"a part of this package", {kPart}, L"AppPackZip100.zip"},
      {"a bare package file", {{L"AppPackZip100.zip", 1000, -1, ThePackage(), 60}}, nullptr},
      {"another package", {{L"AppPackZip100.zip", 1000, 400, other_address, 60}}, nullptr},
      {"another digest", {{L"AppPackZip100.zip", 1000, 400, other_digest, 60}}, nullptr},
      {"a journal counting more than the file holds",
       {{L"AppPackZip100.zip", 300, 400, ThePackage(), 60}}, nullptr},
      {"nothing durable yet", {{L"AppPackZip100.zip", 1000, 0, ThePackage(), 60}}, nullptr},
      {"two killed runs: the newer", {kPart, {L"AppPackZip200.zip", 1000, 300, ThePackage(), 5}},
       L"AppPackZip200.zip"},
      {"two killed runs and a bare file",
       {{L"AppPackZip300.zip", 1000, -1, ThePackage(), 1}, kPart,
        {L"AppPackZip200.zip", 1000, 300, ThePackage(), 600}},
       L"AppPackZip100.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder so no earlier case's files are counted.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const LeftFile& left : c.left) Leave(left);
    // Files of the game and the installer's own are never the download's.
    std::ofstream(folder_ / L"AppPackZip.txt") << "the game's";
    std::ofstream(folder_ / L"readme.zip") << "the game's";
    std::ofstream(folder_ / L"AppPackZip9.zip.journal.new") << "a draft a kill left";
    std::ofstream(folder_ / L"AppPackZip8.zip.journal") << "an orphan";

    net::KeptPart kept = TakeKeptDownload(folder_.wstring(), ThePackage());

    // The journal draft and the orphan journal are absent here, so the call is expected to remove
    // them, while the .txt and readme.zip stay.
    std::set<std::wstring> expected = {L"AppPackZip.txt", L"readme.zip"};
    if (c.kept) {
      fs::path path = folder_ / c.kept;
      EXPECT_EQ(kept.path, path.wstring());
      EXPECT_EQ(kept.total, 1000);
      EXPECT_EQ(kept.validator, "\"v1\"");
      // Cut to the journaled bytes: the reserved rest was never written.
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), kept.bytes);
      expected.insert(c.kept);
      // The kept part's journal is expected to remain beside it.
      expected.insert(net::DownloadJournalPathOf(c.kept));
    } else {
      // On failure the stray path is printed.
      EXPECT_TRUE(kept.empty()) << fs::path(kept.path);
    }
    EXPECT_EQ(Names(), expected);
  }
}

// An empty PackageIdentity matches no journal, so the part and its journal are expected to go
// while game.dat stays.
TEST_F(KeptDownloadTest, WithoutAPackageEverythingOfTheDownloadGoes) {
  Leave({L"AppPackZip100.zip", 1000, 400, ThePackage(), 60});
  std::ofstream(folder_ / L"game.dat") << "the game's";
  EXPECT_TRUE(TakeKeptDownload(folder_.wstring(), net::PackageIdentity()).empty());
  EXPECT_EQ(Names(), std::set<std::wstring>{L"game.dat"});
}

}  // namespace
