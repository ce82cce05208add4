// A file transfer that feeds an unpacking while it arrives: the archive's
// tail read ahead by range requests, every byte reported, the end told;
// and every way the tail or the body cannot be relied on fails the
// arriving file while the download itself goes on as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/url_fetcher.h"
#include "archive/arriving_file.h"
#include "tests/net/net_test_util.h"

namespace {

using namespace net_test;

class ArrivingFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(ServicePort(), 0) << "run under tools/with_service.sh";
    folder_ = TempFolder(L"arriving");
  }

  // One run of a fetcher for |name| that feeds an arriving file; true when
  // it completed in time.
  bool Fetch(const std::string& name, const std::string& sha256 = std::string(),
             bool cancel = false) {
    path_ = folder_ + L"package.zip";
    arrival_ = new ArrivingFile(path_);
    listener_ = FetchListener();
    fetcher_ = new net::URLFetcher(net::FetchRequest(SignedPackageUrl(name), path_, sha256),
                                   &listener_);
    fetcher_->set_arrival(arrival_);
    fetcher_->Start();
    if (cancel) {
      if (!arrival_->WaitForBytes(1)) return false;
      fetcher_->Cancel();
      return true;
    }
    return RunUiLoop(30000);
  }

  // Once the run ended: whether the arriving file was completed (it was
  // failed otherwise); Commit never waits.
  bool ArrivalCompleted() { return arrival_->Commit() && arrival_->WaitForCommit(); }

  size_t PieceReads() {
    std::vector<DownloadRecord> pieces;
    EXPECT_TRUE(PieceRecords(&pieces));
    return pieces.size();
  }

  FetchListener listener_;
  std::wstring folder_;
  std::wstring path_;
  base::scoped_refptr<ArrivingFile> arrival_;
  base::scoped_refptr<net::URLFetcher> fetcher_;
};

TEST_F(ArrivingFetchTest, TheTailComesFirstThenEveryByte) {
  // package, piece reads: one for the last 128 KiB, one more for a
  // directory that begins before them
  const struct { const char* name; size_t pieces; } cases[] = {
      {"archive.zip", 1},
      {"wide.zip", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ServeFixture(c.name));
    std::string package = ReadFileBytes(FixtureWinePath(c.name));
    ASSERT_TRUE(Fetch(c.name, ReadFileBytes(FixtureWinePath(std::string(c.name) + ".sha256"))));
    EXPECT_TRUE(listener_.succeeded);
    EXPECT_TRUE(ReadFileBytes(path_) == package) << "the file is not the package";
    ASSERT_TRUE(ArrivalCompleted());
    int64_t total = static_cast<int64_t>(package.size());
    EXPECT_EQ(arrival_->total(), total);
    EXPECT_TRUE(arrival_->tail() == package.substr(static_cast<size_t>(arrival_->tail_start())))
        << "the tail handed over is not the package's";
    EXPECT_LE(arrival_->tail_start(), total - 100 * 1024);
    EXPECT_EQ(PieceReads(), c.pieces);
    EXPECT_TRUE(arrival_->WaitForBytes(total));
    fetcher_ = nullptr;
  }
}

TEST_F(ArrivingFetchTest, WhatCannotBeReliedOnFailsTheArrivingFileOnly) {
  std::string other = FixtureUnixPath("wide.zip");
  // name, service switches, SHA-256 (empty: none), whether the download
  // succeeds
  const struct { const char* what; const char* name; std::string extra; bool wrong_sha256;
                 bool download_ok; } cases[] = {
      {"a server without ranges", "archive.zip", "ignore_ranges=1", false, true},
      {"ranges answered whole", "archive.zip", "range_200=1", false, true},
      {"not an archive", "large.bin", "", false, true},
      // The body is another file than the tail came from.
      {"another package for the body", "archive.zip",
       "substitute=" + other + "&substitute_first=1", false, true},
      {"a body that is not the vouched one", "archive.zip", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ServeFixture(c.name, c.extra));
    std::string sha256 = c.wrong_sha256 ? std::string(64, '0') : std::string();
    ASSERT_TRUE(Fetch(c.name, sha256));
    EXPECT_EQ(listener_.succeeded, c.download_ok);
    EXPECT_FALSE(ArrivalCompleted());
    fetcher_ = nullptr;
  }
}

TEST_F(ArrivingFetchTest, ACancelledTransferFailsTheArrivingFile) {
  ASSERT_TRUE(ServeFixture("wide.zip", "rate=500000"));
  ASSERT_TRUE(Fetch("wide.zip", std::string(), true));
  EXPECT_FALSE(arrival_->WaitForCommit());  // returns once the worker gives up
  fetcher_ = nullptr;
}

// A resumed run reads nothing ahead: the unpacking of a first run that was
// cut off has been given up.
TEST_F(ArrivingFetchTest, AResumedRunDoesNotReadAhead) {
  std::string package = ReadFileBytes(FixtureWinePath("wide.zip"));
  ASSERT_TRUE(ServeFixture("wide.zip", "drop_points=" + std::to_string(package.size() / 2)));
  ASSERT_TRUE(Fetch("wide.zip"));
  EXPECT_FALSE(listener_.succeeded);
  EXPECT_FALSE(ArrivalCompleted());
  ASSERT_GT(fetcher_->kept_bytes(), 0);
  base::scoped_refptr<ArrivingFile> second(new ArrivingFile(path_));
  fetcher_->set_arrival(second);
  listener_ = FetchListener();
  fetcher_->Start();
  ASSERT_TRUE(RunUiLoop(30000));
  EXPECT_TRUE(listener_.succeeded);
  EXPECT_TRUE(ReadFileBytes(path_) == package);
  EXPECT_FALSE(second->WaitForTail());
  EXPECT_EQ(PieceReads(), 2u);  // the first run's only
  fetcher_ = nullptr;
}

}  // namespace
