// A dropped file transfer continues where it stopped, against the reference
// service: the right byte each time, a whole file at the end, and a fresh
// start or a clean failure whenever the server cannot continue the part.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/journal_keeper.h"
#include "net/url_fetcher.h"
#include "tests/net/net_test_util.h"

namespace {

using namespace net_test;

constexpr int64_t kReadBytes = 256 * 1024;

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(ServicePort(), 0) << "run under tools/with_service.sh";
    folder_ = TempFolder(L"resume");
    package_ = ReadFileBytes(FixtureWinePath("large.bin"));
    ASSERT_FALSE(package_.empty());
  }

  base::scoped_refptr<net::URLFetcher> NewFetcher(const std::string& sha256 = std::string()) {
    return new net::URLFetcher(
        net::FetchRequest(SignedPackageUrl("large.bin"), PathOf(0), sha256), &listener_);
  }

  std::wstring PathOf(int attempt) const {
    return folder_ + L"attempt" + std::to_wstring(attempt) + L".zip";
  }

  // One more run of |fetcher| under the next file name, as the installer
  // retries; false when it did not complete in time.
  bool Attempt(net::URLFetcher* fetcher, int attempt, const std::string& url = std::string()) {
    fetcher->set_url(url.empty() ? SignedPackageUrl("large.bin") : url);
    fetcher->set_path(PathOf(attempt));
    listener_ = FetchListener();
    fetcher->Start();
    bool done = RunUiLoop(30000);
    if (!done) ADD_FAILURE() << "attempt " << attempt << " did not complete";
    return done;
  }

  // The service's record of the last download (it records once done).
  DownloadRecord LastDownload(size_t count) {
    std::vector<DownloadRecord> downloads;
    bool seen = RunUiLoopUntil(
        [&] { return DownloadRecords(&downloads) && downloads.size() >= count; }, 10000);
    if (!seen) {
      ADD_FAILURE() << "the service recorded " << downloads.size() << " downloads, not " << count;
      return DownloadRecord();
    }
    return downloads[count - 1];
  }

  int64_t BytesSentInAll() {
    std::vector<DownloadRecord> downloads;
    EXPECT_TRUE(DownloadRecords(&downloads));
    int64_t sent = 0;
    for (const DownloadRecord& d : downloads) sent += d.bytes_sent;
    return sent;
  }

  static std::string RangeFrom(int64_t offset) { return "bytes=" + std::to_string(offset) + "-"; }

  FetchListener listener_;
  std::wstring folder_;
  std::string package_;
};

// Seeded drop offsets, ascending: each attempt is cut off at the next one.
std::vector<int64_t> DropPoints(int64_t size, int count) {
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int64_t> offset(1, size - 1);
  std::set<int64_t> points;
  while (static_cast<int>(points.size()) < count) points.insert(offset(random));
  return std::vector<int64_t>(points.begin(), points.end());
}

std::string Joined(const std::vector<int64_t>& points) {
  std::string text;
  for (int64_t p : points) text += (text.empty() ? "" : ",") + std::to_string(p);
  return text;
}

TEST_F(ResumeTest, DroppedTransfersContinueFromTheRightByte) {
  const int64_t size = static_cast<int64_t>(package_.size());
  const std::vector<int64_t> points = DropPoints(size, 6);
  // Without and with a SHA-256: the hash of the kept part must carry over.
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "with a SHA-256" : "without a SHA-256");
    ASSERT_TRUE(ServeFixture("large.bin", "drop_points=" + Joined(points)));
    auto fetcher = NewFetcher(hashed ? ReadFileBytes(FixtureWinePath("large.bin.sha256")) : "");
    int64_t kept = 0;
    for (size_t i = 0; i <= points.size(); ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i));
      ASSERT_TRUE(Attempt(fetcher.get(), static_cast<int>(i)));
      DownloadRecord record = LastDownload(i + 1);
      EXPECT_EQ(record.range, i == 0 ? "" : RangeFrom(kept));
      EXPECT_EQ(record.start, kept);
      EXPECT_EQ(record.status, i == 0 ? 200 : 206);
      if (!listener_.progress.empty() && i > 0) {
        EXPECT_GE(listener_.progress.front(), static_cast<double>(kept) / size)
            << "the progress went back";
      }
      if (i == points.size()) break;
      EXPECT_FALSE(listener_.succeeded);
      // Never more than arrived, never less than was kept before.
      EXPECT_LE(fetcher->kept_bytes(), points[i]);
      EXPECT_GE(fetcher->kept_bytes(), kept);
      kept = fetcher->kept_bytes();
      ASSERT_GT(kept, 0) << "nothing kept after a drop at " << points[i];
      EXPECT_TRUE(ReadFileBytes(PathOf(static_cast<int>(i))) == package_.substr(0, kept))
          << "the kept part is not the package's first " << kept << " bytes";
    }
    EXPECT_TRUE(listener_.succeeded);
    EXPECT_EQ(listener_.code, net::kFetchErrorNone);
    EXPECT_TRUE(ReadFileBytes(PathOf(static_cast<int>(points.size()))) == package_)
        << "the continued file differs from the package";
    for (size_t i = 0; i < points.size(); ++i) EXPECT_FALSE(FileExists(PathOf(static_cast<int>(i))));
    const int64_t sent = BytesSentInAll();
    EXPECT_LE(sent, size + static_cast<int64_t>(points.size()) * kReadBytes)
        << "sent " << sent << " bytes for a package of " << size;
  }
}

// The part cannot be continued: the next attempt takes the whole body, from
// its first byte, and nothing of the old part survives in it.
TEST_F(ResumeTest, StartingOverTakesTheWholeBody) {
  const struct {
    const char* options;
    const char* expected_file;
    bool kept;  // whether the dropped attempt kept its part
  } cases[] = {
      {"change_after=1&change_package=", "changed.bin", true},  // a new package
      {"range_200=1", "large.bin", true},       // ranges offered, a range refused
      {"ignore_ranges=1", "large.bin", false},  // a server without ranges
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string options = c.options;
    if (options.back() == '=') options += FixtureUnixPath("changed.bin");
    ASSERT_TRUE(ServeFixture("large.bin", "drop_points=1000000&" + options));
    auto fetcher = NewFetcher();
    ASSERT_TRUE(Attempt(fetcher.get(), 0));
    ASSERT_FALSE(listener_.succeeded);
    const int64_t kept = fetcher->kept_bytes();
    EXPECT_EQ(kept > 0, c.kept) << kept << " bytes kept";
    EXPECT_EQ(FileExists(PathOf(0)), c.kept);

    ASSERT_TRUE(Attempt(fetcher.get(), 1));
    DownloadRecord record = LastDownload(2);
    EXPECT_EQ(record.range, c.kept ? RangeFrom(kept) : "");
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.start, 0);
    EXPECT_TRUE(listener_.succeeded);
    EXPECT_TRUE(ReadFileBytes(PathOf(1)) == ReadFileBytes(FixtureWinePath(c.expected_file)))
        << "the file is not " << c.expected_file << " byte for byte";
    EXPECT_FALSE(FileExists(PathOf(0)));
  }
}

// An answer that does not continue the part fails the attempt and deletes
// the part; the attempt after it starts from the first byte.
TEST_F(ResumeTest, RefusedContinuationsFailAndDeleteThePart) {
  const std::string digest = ReadFileBytes(FixtureWinePath("large.bin.sha256"));
  std::string wrong_digest = digest;
  wrong_digest[0] = wrong_digest[0] == '0' ? '1' : '0';
  const std::string size = std::to_string(package_.size());
  const struct {
    std::string second;  // options for the resumed attempt
    std::string sha256;  // the fetcher's expected digest
    int code;
  } cases[] = {
      {"content_range=bytes 0-" + std::to_string(package_.size() - 1) + "/" + size, "",
       net::kFetchErrorRange},
      {"content_range=bytes 1000000-3145744/3145999", "", net::kFetchErrorRange},
      {"fail_first=1&fail_mode=206", "", net::kFetchErrorRange},  // the whole file as 206
      {"fail_first=1&fail_mode=500", "", net::kFetchErrorNone},
      {"", wrong_digest, net::kFetchErrorDigest},  // kept and new bytes hash wrong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second + " " + c.sha256);
    ASSERT_TRUE(ServeFixture("large.bin", "drop_points=1000000"));
    auto fetcher = NewFetcher(c.sha256);
    ASSERT_TRUE(Attempt(fetcher.get(), 0));
    const int64_t kept = fetcher->kept_bytes();
    ASSERT_GT(kept, 0);

    // Setting options re-arms the drop points: clear them.
    ASSERT_TRUE(Control("drop_points=" + (c.second.empty() ? "" : "&" + c.second)));
    ASSERT_TRUE(Attempt(fetcher.get(), 1));
    EXPECT_FALSE(listener_.succeeded);
    EXPECT_EQ(listener_.code, c.code);
    EXPECT_EQ(LastDownload(2).range, RangeFrom(kept));
    EXPECT_EQ(fetcher->kept_bytes(), 0);
    EXPECT_FALSE(FileExists(PathOf(0)));
    EXPECT_FALSE(FileExists(PathOf(1))) << "the refused part stayed";

    ASSERT_TRUE(Control("reset=1&package=" + FixtureUnixPath("large.bin")));
    fetcher->set_sha256(digest);
    ASSERT_TRUE(Attempt(fetcher.get(), 2));
    EXPECT_EQ(LastDownload(1).range, "") << "the third attempt asked for a range";
    EXPECT_TRUE(listener_.succeeded);
    EXPECT_TRUE(ReadFileBytes(PathOf(2)) == package_);
  }
}

// No answer at all (the service unreachable for a while) says nothing
// against the part: the attempt after it still continues it.
TEST_F(ResumeTest, AnAttemptWithoutAnswerKeepsThePart) {
  ASSERT_TRUE(ServeFixture("large.bin", "drop_points=2000000"));
  auto fetcher = NewFetcher();
  ASSERT_TRUE(Attempt(fetcher.get(), 0));
  const int64_t kept = fetcher->kept_bytes();
  ASSERT_GT(kept, 0);

  ASSERT_TRUE(Attempt(fetcher.get(), 1, "http://127.0.0.1:1/pkg/large.bin"));
  EXPECT_FALSE(listener_.succeeded);
  EXPECT_EQ(fetcher->kept_bytes(), kept);

  ASSERT_TRUE(Attempt(fetcher.get(), 2));
  EXPECT_EQ(LastDownload(2).range, RangeFrom(kept));
  EXPECT_TRUE(listener_.succeeded);
  EXPECT_TRUE(ReadFileBytes(PathOf(2)) == package_);
  for (int i : {0, 1}) EXPECT_FALSE(FileExists(PathOf(i)));
}

// A kept part goes with its fetcher, also when the fetcher was already
// re-targeted to the next name and never started again.
TEST_F(ResumeTest, TheKeptPartGoesWithTheFetcher) {
  ASSERT_TRUE(ServeFixture("large.bin", "drop_points=1500000"));
  auto fetcher = NewFetcher();
  ASSERT_TRUE(Attempt(fetcher.get(), 0));
  ASSERT_GT(fetcher->kept_bytes(), 0);
  ASSERT_TRUE(FileExists(PathOf(0)));
  fetcher->set_path(PathOf(1));
  fetcher = nullptr;
  EXPECT_TRUE(RunUiLoopUntil([&] { return !FileExists(PathOf(0)); }, 10000))
      << "the kept part stayed after its fetcher went";
}

// A part and its journal as a killed run leaves them (copied aside before
// its fetcher goes, as a kill would leave them) let a fetcher of the next
// run continue: only the rest is sent and nothing of the journal is left
// once the file is whole. The part is hashed from the disk: one damaged
// after its journal was written fails the digest instead of installing.
TEST_F(ResumeTest, AJournalLetsTheNextRunContinue) {
  const std::string sha256 = ReadFileBytes(FixtureWinePath("large.bin.sha256"));
  net::PackageIdentity package;
  package.address = "https://cdn.test/pkg/large.bin";
  package.zip_size = static_cast<int64_t>(package_.size());
  package.sha256 = sha256;
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged part" : "an intact part");
    ASSERT_TRUE(ServeFixture("large.bin", "drop_points=1700000"));
    net::FetchRequest first(SignedPackageUrl("large.bin"), PathOf(0), sha256);
    first.package = package;
    base::scoped_refptr<net::URLFetcher> fetcher = new net::URLFetcher(first, &listener_);
    ASSERT_TRUE(Attempt(fetcher.get(), 0));
    const int64_t kept = fetcher->kept_bytes();
    ASSERT_GT(kept, 0);
    net::DownloadJournal journal;
    ASSERT_TRUE(net::ReadDownloadJournal(net::DownloadJournalPathOf(PathOf(0)), &journal));
    EXPECT_TRUE(journal.package == package);
    EXPECT_EQ(journal.durable, kept);
    EXPECT_EQ(journal.total, static_cast<int64_t>(package_.size()));
    EXPECT_FALSE(journal.validator.empty());
    ASSERT_TRUE(CopyFileW(PathOf(0).c_str(), PathOf(1).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(net::DownloadJournalPathOf(PathOf(0)).c_str(),
                          net::DownloadJournalPathOf(PathOf(1)).c_str(), FALSE));
    fetcher = nullptr;
    EXPECT_TRUE(RunUiLoopUntil([&] { return !FileExists(PathOf(0)); }, 10000));
    EXPECT_FALSE(FileExists(net::DownloadJournalPathOf(PathOf(0))))
        << "the journal stayed after its fetcher went";
    if (damaged) {
      HANDLE file = CreateFileW(PathOf(1).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      DWORD done = 0;
      WriteFile(file, "\x5a", 1, &done, nullptr);
      CloseHandle(file);
    }

    net::FetchRequest next(SignedPackageUrl("large.bin"), PathOf(1), sha256);
    next.package = package;
    next.kept.path = PathOf(1);
    next.kept.bytes = journal.durable;
    next.kept.total = journal.total;
    next.kept.validator = journal.validator;
    fetcher = new net::URLFetcher(next, &listener_);
    ASSERT_TRUE(Attempt(fetcher.get(), 1));
    DownloadRecord record = LastDownload(2);
    EXPECT_EQ(record.range, RangeFrom(kept));
    EXPECT_EQ(record.status, 206);
    EXPECT_FALSE(FileExists(net::DownloadJournalPathOf(PathOf(1))));
    if (damaged) {
      EXPECT_FALSE(listener_.succeeded);
      EXPECT_EQ(listener_.code, net::kFetchErrorDigest);
      EXPECT_FALSE(FileExists(PathOf(1)));
    } else {
      EXPECT_TRUE(listener_.succeeded) << "error " << listener_.code;
      EXPECT_TRUE(ReadFileBytes(PathOf(1)) == package_);
      ASSERT_FALSE(listener_.progress.empty());
      EXPECT_GE(listener_.progress.front(), static_cast<double>(kept) / package_.size());
    }
    fetcher = nullptr;
    RunUiLoopUntil([&] { return !FileExists(PathOf(1)); }, 10000);
  }
}

}  // namespace
