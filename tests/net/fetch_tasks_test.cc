// The fetch tasks over the fetcher, against the reference service.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/fetch_file.h"
#include "net/fetch_url.h"
#include "tests/net/net_test_util.h"

namespace {

using namespace net_test;

// Serves both task kinds. Each completion records its result and quits the current loop so
// RunUiLoop returns, while progress reports only accumulate and let the loop run on.
class Receiver : public FetchURLDelegate, public FetchFileDelegate {
 public:
  void OnFetchUrlDone(std::string text) override {
    bodies.push_back(text);
    base::MessageLoop::Current()->Quit();
  }
  void OnFetchFileDone(bool ok, const FetchResult& result) override {
    ++file_results;
    succeeded = ok;
    code = result.code;
    base::MessageLoop::Current()->Quit();
  }
  void OnFetchFileProgress(const FetchProgress& report) override {
    progress.push_back(report.fraction);
    reports.push_back(report);
  }

  std::vector<std::string> bodies;
  int file_results = 0;
  bool succeeded = false;
  int code = -1;
  // Progress keeps just the fractions for quick checks; reports keeps the whole reports so the
  // byte counts behind each fraction can be checked.
  std::vector<double> progress;
  std::vector<FetchProgress> reports;
};

class FetchTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(ServicePort(), 0) << "run under tools/with_service.sh";
    folder_ = TempFolder(L"tasks");
  }
  Receiver receiver_;
  std::wstring folder_;
};

TEST_F(FetchTasksTest, UrlTaskHandsOverTheBodyOrAnEmptyString) {
  // The control call resets the service and makes it answer the next request with body.txt; the
  // query below is shaped like an update check.
  ASSERT_TRUE(Control("reset=1&answer_file=" + FixtureUnixPath("body.txt")));
  CFetchUrl task(&receiver_);
  task.Start(ServiceUrl("/quill/orv/download?version=1.0.0.1&mac_address=&platform=Windows7"));
  ASSERT_TRUE(RunUiLoop(30000));

  task.Start(ServiceUrl("/missing"));  // 404: no error object, just ""
  ASSERT_TRUE(RunUiLoop(30000));

  ASSERT_EQ(receiver_.bodies.size(), 2u);
  EXPECT_EQ(receiver_.bodies[0], ReadFileBytes(FixtureWinePath("body.txt")));
  EXPECT_EQ(receiver_.bodies[1], "");
}

TEST_F(FetchTasksTest, FileTaskForwardsProgressThenTheResult) {
  ASSERT_TRUE(ServeFixture("large.bin"));
  CFetchFile task(&receiver_);
  // The elapsed time bounds how many progress reports the throttling may let through, checked at
  // the end against kProgressIntervalMs.
  ULONGLONG started = GetTickCount64();
  task.Start(net::FetchRequest(SignedPackageUrl("large.bin"), folder_ + L"task.zip"));
  ASSERT_TRUE(RunUiLoop(30000));
  ULONGLONG elapsed = GetTickCount64() - started;
  EXPECT_EQ(receiver_.file_results, 1);
  EXPECT_TRUE(receiver_.succeeded);
  EXPECT_EQ(receiver_.code, 0);
  ASSERT_GT(receiver_.progress.size(), 1u);
  // Exact equality holds because the final fraction is received divided by total with both equal,
  // which is exactly 1.0.
  EXPECT_EQ(receiver_.progress.back(), 1.0);
  // The bytes behind each fraction: growing, against the file's whole size.
  int64_t size = static_cast<int64_t>(ReadFileBytes(FixtureWinePath("large.bin")).size());
  // Last starts at 0, so a first report with no bytes received still passes the growing check.
  int64_t last = 0;
  for (const FetchProgress& report : receiver_.reports) {
    EXPECT_EQ(report.total, size);
    EXPECT_GE(report.received, last);
    EXPECT_DOUBLE_EQ(report.fraction, static_cast<double>(report.received) / static_cast<double>(size));
    last = report.received;
  }
  EXPECT_EQ(last, size);
  // 15 steps of the file, yet no more than one report in each interval
  // and the final one: a fast transfer does not flood the UI thread.
  EXPECT_LE(receiver_.reports.size(), elapsed / net::kProgressIntervalMs + 2)
      << "in " << elapsed << " ms";
}

TEST_F(FetchTasksTest, FileTaskWithoutSpaceGivesCodeOneAndNoProgress) {
  // The service announces a Content-Length of 8796093022208 bytes (2^43), so reserving the file
  // fails. The task ends with kFetchErrorReserve before any body byte is counted, which is why no
  // progress may be reported.
  ASSERT_TRUE(ServeFixture("small.bin", "content_length=8796093022208"));
  CFetchFile task(&receiver_);
  task.Start(net::FetchRequest(SignedPackageUrl("small.bin"), folder_ + L"huge.zip"));
  ASSERT_TRUE(RunUiLoop(30000));
  EXPECT_FALSE(receiver_.succeeded);
  EXPECT_EQ(receiver_.code, net::kFetchErrorReserve);
  EXPECT_TRUE(receiver_.progress.empty());
}

TEST_F(FetchTasksTest, DestroyedTaskHearsNothingMore) {
  // The rate switch slows the transfer so the task can be destroyed while the body is still
  // arriving.
  ASSERT_TRUE(ServeFixture("large.bin", "rate=2000000"));
  std::wstring path = folder_ + L"gone.zip";
  auto task = std::make_unique<CFetchFile>(&receiver_);
  task->Start(net::FetchRequest(SignedPackageUrl("large.bin"), path));
  // Waiting for the first progress report shows the transfer is under way before the task is
  // reset.
  ASSERT_TRUE(RunUiLoopUntil([&] { return !receiver_.progress.empty(); }, 20000));
  task.reset();
  size_t progress_seen = receiver_.progress.size();
  // The partial file disappears some time after the reset, so the loop keeps running until it is
  // gone. A running loop is also what would deliver any late callback, so the counts below are
  // checked after it.
  EXPECT_TRUE(RunUiLoopUntil([&] { return !FileExists(path); }, 10000));
  EXPECT_EQ(receiver_.file_results, 0);
  EXPECT_EQ(receiver_.progress.size(), progress_seen);
}

}  // namespace
