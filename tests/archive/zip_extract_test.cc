// Unpacking real archives made by Python's zipfile and Info-ZIP (see
// make_zip_fixtures.py) into fresh folders of the Wine prefix.

#include "archive/zip_extract.h"
#include "base/scoped_handle.h"
#include "archive/zip_entry_writer.h"
#include "tests/archive/file_snapshot.h"
#include "tests/temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An unset ORV_ZIP_FIXTURES gives an empty path, which SetUp asserts against, so no test quietly
// resolves fixture names against the current directory.
fs::path FixtureDir() {
  const char* dir = getenv("ORV_ZIP_FIXTURES");
  return dir ? fs::path(dir) : fs::path();
}

std::string ReadAll(const fs::path& path) {
  // Opening at the end lets tellg give the size. A file that cannot be opened reads as an empty
  // string, so a missing file and an empty file compare equal here.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(&bytes[0], bytes.size());
  return bytes;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  // Parent folders are made first, so tests can seed nested old files into a destination that does
  // not exist yet.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// |path| as found by iterating |root|, without |root|. fs::relative would
// resolve both paths on disk for every one of thousands of entries.
fs::path RelativeTo(const fs::path& path, const fs::path& root) {
  // Assumes |path| begins with |root| and one separator. For example, root C:\s\game and path
  // C:\s\game\data\big.bin give data\big.bin.
  return path.wstring().substr(root.wstring().size() + 1);
}

// Folders get a trailing backslash, so an empty folder and a file of the same name differ, and
// empty folders count in the comparison.
std::set<std::wstring> RelativeEntries(const fs::path& root) {
  std::set<std::wstring> entries;
  for (const auto& item : fs::recursive_directory_iterator(root))
    entries.insert(RelativeTo(item.path(), root).wstring() +
                   (item.is_directory() ? L"\\" : L""));
  return entries;
}

class ZipExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(FixtureDir().empty()) << "ORV_ZIP_FIXTURES is not set";
    // The sandbox is the parent of the folder FolderPath names. It is removed whole, so each test
    // starts without leftovers, and dest_ lives inside it.
    sandbox_ = fs::path(testing_temp::FolderPath(L"orv_zip")).parent_path();
    fs::remove_all(sandbox_);
    dest_ = sandbox_ / L"game";
    fs::create_directories(dest_);
  }
  void TearDown() override {
    // Error-code overloads keep teardown from throwing when the sandbox is already gone or partly
    // unremovable.
    std::error_code ignored;
    for (const auto& item : fs::recursive_directory_iterator(sandbox_, ignored))
      SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(sandbox_, ignored);
  }
  bool Extract(const wchar_t* archive) {
    // Only kUnpacked counts as success; kFailed and kNoSpace both make this false.
    return ExtractZip((FixtureDir() / archive).wstring(), dest_.wstring()) ==
           UnpackResult::kUnpacked;
  }
  void ExpectSameAsTree(const wchar_t* tree_name = L"tree") {
    fs::path tree = FixtureDir() / tree_name;
    // Names are compared first. The loop then checks the bytes of every file in the reference
    // tree, skipping folders, whose presence the name sets already cover.
    EXPECT_EQ(RelativeEntries(dest_), RelativeEntries(tree));
    for (const auto& item : fs::recursive_directory_iterator(tree)) {
      if (item.is_directory()) continue;
      fs::path copy = dest_ / RelativeTo(item.path(), tree);
      EXPECT_TRUE(ReadAll(copy) == ReadAll(item.path())) << copy;
    }
  }

  fs::path sandbox_;
  fs::path dest_;
};

TEST_F(ZipExtractTest, ArchivesUnpackByteForByte) {
  const wchar_t* archives[] = {L"python.zip", L"python_zip64.zip", L"infozip.zip",
                               L"infozip_zip64.zip"};
  wchar_t cwd_before[MAX_PATH], cwd_after[MAX_PATH];
  // The working directory is recorded, so the test can show that unpacking leaves the process's
  // current directory unchanged.
  GetCurrentDirectoryW(MAX_PATH, cwd_before);
  for (const wchar_t* archive : archives) {
    SCOPED_TRACE(fs::path(archive).string());
    fs::remove_all(dest_);
    ASSERT_TRUE(Extract(archive));
    ExpectSameAsTree();
    EXPECT_TRUE(fs::is_directory(dest_ / L"empty" / L"inner"));
    EXPECT_EQ(fs::file_size(dest_ / L"zero.bin"), 0u);
    EXPECT_TRUE(fs::exists(dest_ / L"data" / L"\u4e2d\u6587\u76ee\u5f55" / L"\u8bf4\u660e.txt"));
    // ZIP's DOS times have two-second resolution, hence the tolerance of 2 around the expected
    // modification time.
    EXPECT_NEAR(file_snapshot::LastWriteSeconds(dest_ / L"readme.txt"), 1600000000, 2);
  }
  GetCurrentDirectoryW(MAX_PATH, cwd_after);
  EXPECT_STREQ(cwd_before, cwd_after);
}

TEST_F(ZipExtractTest, OverwritesOlderFilesWithoutAsking) {
  // The old readme is longer than the new one, so a write that overlays without truncating would
  // leave old bytes at the end.
  WriteAll(dest_ / L"readme.txt", "old readme, longer than the new one\r\n");
  WriteAll(dest_ / L"data" / L"big.bin", "old");
  // This file is not in the archive; the last check shows files outside the package are left
  // alone.
  WriteAll(dest_ / L"saves" / L"slot1.sav", "player data");
  // A read-only target must still be replaced without asking.
  SetFileAttributesW((dest_ / L"readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  ASSERT_TRUE(Extract(L"python.zip"));
  EXPECT_EQ(ReadAll(dest_ / L"readme.txt"), ReadAll(FixtureDir() / L"tree" / L"readme.txt"));
  // The replaced file must not keep the old read-only attribute.
  EXPECT_FALSE(GetFileAttributesW((dest_ / L"readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(fs::file_size(dest_ / L"data" / L"big.bin"),
            fs::file_size(FixtureDir() / L"tree" / L"data" / L"big.bin"));
  EXPECT_EQ(ReadAll(dest_ / L"saves" / L"slot1.sav"), "player data");
}

std::wstring ManyEntryName(int index) {
  wchar_t name[64];
  // For example, index 51 gives many\f11\s0\entry_0051.txt and index 799 gives
  // many\f39\s1\entry_0799.txt. Neighbouring indexes land in different folders.
  swprintf(name, 64, L"many\\f%02d\\s%d\\entry_%04d.txt", index % 40, index % 3, index);
  return name;
}

// many.zip: 800 entries hopping between nested folders, some large ones
// between them, and a central directory longer than the archive reader's
// window.
TEST_F(ZipExtractTest, ManyEntriesSharingFolders) {
  const struct {
    const char* label;
    std::vector<int> old_read_only;  // entries already there, read-only
  } cases[] = {
      {"into an empty folder", {}},
      {"over read-only old files in nested folders", {0, 50, 51, 799}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dest_);
    // The old files sit at exactly the names entries will be written to, read-only, inside folders
    // that must also exist beforehand.
    for (int index : c.old_read_only) {
      fs::path old = dest_ / ManyEntryName(index);
      WriteAll(old, "old");
      ASSERT_TRUE(SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    ASSERT_TRUE(Extract(L"many.zip"));
    ExpectSameAsTree(L"many_tree");
    // Each seeded file has been replaced, and so must have lost its read-only attribute.
    for (int index : c.old_read_only)
      EXPECT_FALSE(GetFileAttributesW((dest_ / ManyEntryName(index)).c_str()) &
                   FILE_ATTRIBUTE_READONLY)
          << index;
  }
}

TEST_F(ZipExtractTest, CreatesAMissingDestination) {
  // Neither level exists. Extract reads dest_, so it must create both, and TearDown still removes
  // them with the sandbox.
  dest_ = sandbox_ / L"new" / L"deeper";
  ASSERT_TRUE(Extract(L"python.zip"));
  ExpectSameAsTree();
}

TEST_F(ZipExtractTest, EscapingEntriesFailBeforeAnythingIsWritten) {
  const wchar_t* archives[] = {L"evil_parent.zip", L"evil_drive.zip", L"evil_absolute.zip"};
  for (const wchar_t* archive : archives) {
    SCOPED_TRACE(fs::path(archive).string());
    EXPECT_FALSE(Extract(archive));
    // An empty destination shows the name check refused the archive before any entry, even a safe
    // one, was written.
    EXPECT_TRUE(fs::is_empty(dest_));
    // These are the places each escape could land: the sandbox above dest_, the root of drive C:,
    // and the root of the current drive.
    EXPECT_FALSE(fs::exists(sandbox_ / L"evil.txt"));
    EXPECT_FALSE(fs::exists(L"C:\\evil.txt"));
    EXPECT_FALSE(fs::exists(L"\\evil.txt"));
  }
}

// The table the release tool refuses packages by (refused_archives.py):
// each one fails here too, before anything is written.
TEST_F(ZipExtractTest, EveryArchiveTheReleaseToolRefusesFails) {
  // One archive name per line; blank lines are skipped.
  std::ifstream list(FixtureDir() / L"refused.txt");
  ASSERT_TRUE(list.good()) << "no refused.txt among the fixtures";
  int rows = 0;
  for (std::string name; std::getline(list, name);) {
    if (name.empty()) continue;
    ++rows;
    SCOPED_TRACE(name);
    fs::remove_all(dest_);
    // The folder is recreated because fs::is_empty throws on a missing path.
    fs::create_directories(dest_);
    EXPECT_FALSE(Extract(fs::path(name).wstring().c_str()));
    EXPECT_TRUE(fs::is_empty(dest_));
  }
  // This keeps an empty or unreadable list from passing with no archive tried.
  EXPECT_GT(rows, 0) << "refused.txt lists nothing";
}

TEST_F(ZipExtractTest, BrokenArchivesFail) {
  // The first two have no entry worth checking, because they fail before any entry's data is read.
  const struct { const wchar_t* archive; const wchar_t* broken_entry; } cases[] = {
      {L"missing.zip", nullptr},
      {L"truncated.zip", nullptr},
      {L"crc_stored.zip", L"stored.txt"},
      {L"crc_deflated.zip", L"data\\big.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.archive).string());
    fs::remove_all(dest_);
    EXPECT_FALSE(Extract(c.archive));
    // The entry with bad data is not left behind half-written.
    if (c.broken_entry) {
      EXPECT_FALSE(fs::exists(dest_ / c.broken_entry));
    }
  }
}

// The bytes make_zip_fixtures.py's counted_lines makes.
std::string CountedLines(uint64_t size) {
  // Each line is 20 bytes, an 8-digit zero-padded counter, " entry line" and a newline. The loop
  // overshoots and resize cuts the last line; for example, size 50 builds three lines (60 bytes)
  // and keeps 50.
  std::string lines;
  char line[32];
  for (int i = 0; lines.size() < size; ++i) {
    snprintf(line, sizeof(line), "%08d entry line\n", i);
    lines += line;
  }
  lines.resize(size);
  return lines;
}

// A deflated entry just inside the size inflated whole in memory and one
// just outside it, streamed: the same bytes, and every lie in the headers
// or the data refused, with nothing left behind.
TEST_F(ZipExtractTest, EntriesEitherSideOfTheWholeInflateLimit) {
  const struct { const wchar_t* kind; uint64_t size; } sizes[] = {
      {L"whole", kWholeEntryBytes},
      {L"streamed", kWholeEntryBytes + 1},
  };
  // Each fault names an archive such as around_streamed_crc.zip, made from the same entry.
  const wchar_t* const faults[] = {L"crc", L"short", L"long", L"flipped"};
  for (const auto& s : sizes) {
    SCOPED_TRACE(fs::path(s.kind).string());
    fs::remove_all(dest_);
    std::wstring prefix = std::wstring(L"around_") + s.kind + L"_";
    ASSERT_TRUE(Extract((prefix + L"intact.zip").c_str()));
    EXPECT_TRUE(ReadAll(dest_ / L"entry.bin") == CountedLines(s.size));
    for (const wchar_t* fault : faults) {
      SCOPED_TRACE(fs::path(fault).string());
      fs::remove_all(dest_);
      EXPECT_FALSE(Extract((prefix + fault + L".zip").c_str()));
      // A refused entry leaves no partial entry.bin on either path.
      EXPECT_FALSE(fs::exists(dest_ / L"entry.bin"));
    }
  }
}

TEST_F(ZipExtractTest, TargetHeldOpenFails) {
  ASSERT_TRUE(Extract(L"python.zip"));
  // Share mode 0 keeps the unpacker from opening or replacing big.bin while this handle is open.
  HANDLE held = CreateFileW((dest_ / L"data" / L"big.bin").c_str(), GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Extract(L"python.zip"));
  CloseHandle(held);
  // After the handle closes, the same archive unpacks again, so the failed run left nothing that
  // blocks a retry.
  EXPECT_TRUE(Extract(L"python.zip"));
}

TEST_F(ZipExtractTest, EntriesBeyondFourGigabytes) {
  fs::path archive = FixtureDir() / L"sparse_zip64.zip";
  if (!fs::exists(archive)) GTEST_SKIP() << "file system keeps no sparse files";
  // The archive must really pass 2^32 bytes, or no offset would need 64 bits.
  ASSERT_GT(fs::file_size(archive), 0x100000000ULL);
  ASSERT_TRUE(Extract(L"sparse_zip64.zip"));
  EXPECT_EQ(ReadAll(dest_ / L"near.txt"), "near\n");
  EXPECT_EQ(ReadAll(dest_ / L"far" / L"beyond.txt"), "beyond 4 GiB\n");
}

TEST_F(ZipExtractTest, NamesWithoutUtf8FlagFromWindowsAreOem) {
  // The expected name holds only for code page 437; other OEM code pages map the same byte to
  // another character.
  if (GetOEMCP() != 437) GTEST_SKIP() << "OEM code page " << GetOEMCP();
  ASSERT_TRUE(Extract(L"oem_name.zip"));
  EXPECT_TRUE(fs::exists(dest_ / L"\u00dcber.txt"));
}

// Every file under |root| with its bytes and time, keyed by relative path.
std::map<std::wstring, std::pair<std::string, int64_t>> Contents(const fs::path& root) {
  std::map<std::wstring, std::pair<std::string, int64_t>> files;
  // A missing root gives an empty map. The parallel test relies on this: a failed run that removed
  // its own folder reads as nothing.
  if (!fs::exists(root)) return files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::wstring name = RelativeTo(item.path(), root).wstring();
    if (item.is_directory())
      files[name + L"\\"] = {};
    else
      files[name] = {ReadAll(item.path()), file_snapshot::LastWriteSeconds(item.path())};
  }
  return files;
}

// One thread and several write the same: every fixture, whole or broken.
// A broken archive fails either way and leaves nothing.
TEST_F(ZipExtractTest, ParallelAndSingleThreadedAgree) {
  const struct { const wchar_t* archive; bool ok; } cases[] = {
      {L"python.zip", true},       {L"python_zip64.zip", true}, {L"infozip.zip", true},
      {L"infozip_zip64.zip", true}, {L"many.zip", true},        {L"oem_name.zip", true},
      {L"repeated.zip", true},     {L"crc_stored.zip", false},  {L"crc_deflated.zip", false},
      {L"truncated.zip", false},   {L"evil_parent.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.archive).string());
    std::map<std::wstring, std::pair<std::string, int64_t>> results[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
      // Each thread count unpacks into its own folder, so neither run can see the other's files.
      fs::path dest = sandbox_ / (L"threads" + std::to_wstring(threads[i]));
      fs::remove_all(dest);
      // This checks success against c.ok, so a broken archive must fail with either thread count.
      EXPECT_EQ(ExtractZipWithThreads((FixtureDir() / c.archive).wstring(), dest.wstring(),
                                      threads[i]) == UnpackResult::kUnpacked,
                c.ok)
          << threads[i] << " threads";
      results[i] = Contents(dest);
    }
    // gtest builds the failure message only when the check fails, so result.begin() is read only
    // for a non-empty map.
    if (c.ok) {
      // The comparison covers bytes and last-write seconds, so the four-thread path must set the
      // same times as the single-threaded one.
      EXPECT_TRUE(results[0] == results[1]) << "one thread and four wrote different files";
      continue;
    }
    // All or nothing: not even the folder it made is left.
    for (const auto& result : results)
      EXPECT_TRUE(result.empty()) << result.size() << " entries left, the first "
                                  << fs::path(result.begin()->first).string();
  }
}

TEST_F(ZipExtractTest, ANameGivenTwiceEndsWithItsLastCopy) {
  // repeated.zip holds data\same.bin more than once, and repeated.zip.last holds the bytes of its
  // last copy. With several writers, an earlier copy must still never win.
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    fs::remove_all(dest_);
    ASSERT_EQ(ExtractZipWithThreads((FixtureDir() / L"repeated.zip").wstring(),
                                    dest_.wstring(), threads),
              UnpackResult::kUnpacked);
    EXPECT_TRUE(ReadAll(dest_ / L"data" / L"same.bin") ==
                ReadAll(FixtureDir() / L"repeated.zip.last"));
  }
}

// An earlier installation with a read-only and a hidden file, a folder where
// the package has a file, and a file of the player's.
class EarlierInstallationTest : public ZipExtractTest {
 protected:
  void SetUp() override {
    ZipExtractTest::SetUp();
    // All seeded files use names that python.zip also writes, except slot1.sav.
    WriteAll(dest_ / L"readme.txt", "older readme");
    WriteAll(dest_ / L"data" / L"big.bin", "older big");
    WriteAll(dest_ / L"data" / L"a" / L"b" / L"c" / L"deep.txt", "older deep");
    WriteAll(dest_ / L"saves" / L"slot1.sav", "the player's");
    // Set times and attributes are part of what the failure test's snapshots compare.
    ASSERT_TRUE(file_snapshot::SetTimeAndAttributes(dest_ / L"readme.txt", 1500000000,
                                                    FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(file_snapshot::SetTimeAndAttributes(dest_ / L"data" / L"big.bin", 1500000002,
                                                    FILE_ATTRIBUTE_HIDDEN));
  }
  UnpackResult ExtractWith(const wchar_t* archive, int threads) {
    // This returns the raw result, so kNoSpace can be told apart from kFailed.
    return ExtractZipWithThreads((FixtureDir() / archive).wstring(), dest_.wstring(), threads);
  }
};

// Whatever stops an unpacking, the earlier installation stays byte for byte
// with its times and attributes, and nothing new or of the unpacking's own
// is left.
TEST_F(EarlierInstallationTest, AFailedUnpackingLeavesItAsItWas) {
  const struct {
    const char* name;
    const wchar_t* archive;
    const wchar_t* held;  // held open without sharing, relative to the folder
    const wchar_t* folder_in_the_way;
    UnpackResult result;
  } cases[] = {
      {"corrupt entry", L"crc_deflated.zip", nullptr, nullptr, UnpackResult::kFailed},
      {"corrupt stored entry", L"crc_stored.zip", nullptr, nullptr, UnpackResult::kFailed},
      {"a name Windows refuses, last", L"bad_name_last.zip", nullptr, nullptr,
       UnpackResult::kFailed},
      {"a file and a folder of one name", L"file_and_folder.zip", nullptr, nullptr,
       UnpackResult::kFailed},
      {"more declared than the volume holds", L"declares_more.zip", nullptr, nullptr,
       UnpackResult::kNoSpace},
      {"a small file held open", L"python.zip", L"readme.txt", nullptr, UnpackResult::kFailed},
      {"the hidden file held open", L"python.zip", L"data\\big.bin", nullptr,
       UnpackResult::kFailed},
      {"a folder where a file goes", L"python.zip", nullptr, L"zero.bin", UnpackResult::kFailed},
  };
  // No case resets dest_, so each case depends on the previous failed run having left the earlier
  // installation untouched.
  for (int threads : {1, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      // The folder is made before the snapshot, so it belongs to the state that must survive.
      if (c.folder_in_the_way) fs::create_directories(dest_ / c.folder_in_the_way / L"inside");
      auto before = file_snapshot::Snapshot(dest_);
      base::ScopedHandle held;
      if (c.held) {
        // Share mode 0 makes any attempt by the unpacker to open or replace the file fail.
        held.Set(CreateFileW((dest_ / c.held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             0, nullptr));
        ASSERT_TRUE(held.IsValid());
      }

      EXPECT_EQ(ExtractWith(c.archive, threads), c.result);

      // The handle closes before the second snapshot, so that snapshot can read the file it held.
      held.Close();
      auto after = file_snapshot::Snapshot(dest_);
      EXPECT_TRUE(after == before) << "entries before " << before.size() << ", after "
                                   << after.size();
      for (const auto& entry : after)
        EXPECT_EQ(entry.first.find(L"~orv"), std::wstring::npos) << fs::path(entry.first);
      // The folder is removed after the comparison, so it is not in the way for the next case.
      if (c.folder_in_the_way) fs::remove_all(dest_ / c.folder_in_the_way);
    }
  }
}

TEST_F(EarlierInstallationTest, ASuccessfulOneReplacesReadOnlyAndHiddenFiles) {
  // Four threads replace the read-only readme and the hidden big.bin.
  ASSERT_EQ(ExtractWith(L"python.zip", 4), UnpackResult::kUnpacked);
  EXPECT_EQ(ReadAll(dest_ / L"readme.txt"), "Velmora\r\n");
  EXPECT_TRUE(ReadAll(dest_ / L"data" / L"big.bin") ==
              ReadAll(FixtureDir() / L"tree" / L"data" / L"big.bin"));
  EXPECT_EQ(GetFileAttributesW((dest_ / L"readme.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(ReadAll(dest_ / L"saves" / L"slot1.sav"), "the player's");
  // A successful run also leaves no ~orv-unpack folder behind.
  EXPECT_FALSE(fs::exists(dest_ / L"~orv-unpack"));
}

}  // namespace
