// Ranges of a package read one request at a time on one session: exactly
// the bytes asked, and every way a server can answer something else (the
// whole file, another size, another version, a range cut short) told apart
// from a good read and never handed over as one.

#include "net/range_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "tests/net/net_test_util.h"

namespace {

using namespace net_test;
using net::RangeOutcome;

struct Span {
  int64_t first;
  int64_t last;
};

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << bytes;
}

class RangeSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(ServicePort(), 0) << "run under tools/with_service.sh"; }

  net::RangeSession Session(const std::string& name, int64_t total) {
    return net::RangeSession([name] { return SignedPackageUrl(name); }, total, cancelled_);
  }

  std::atomic<bool> cancelled_{false};
};

TEST_F(RangeSessionTest, ReadsExactlyTheSpansAskedOfOneVersion) {
  ASSERT_TRUE(ServeFixture("large.bin"));
  const std::string package = ReadFileBytes(FixtureWinePath("large.bin"));
  const int64_t size = static_cast<int64_t>(package.size());
  net::RangeSession session = Session("large.bin", size);
  // The first byte, a span across read sizes, the last bytes, one byte.
  const Span spans[] = {{0, 99}, {1000, 700000}, {size - 10, size - 1}, {5, 5}};
  for (const Span& span : spans) {
    std::string body;
    ASSERT_EQ(session.Read(span.first, span.last, &body), RangeOutcome::kRead)
        << span.first << "-" << span.last;
    EXPECT_TRUE(body == package.substr(static_cast<size_t>(span.first),
                                       static_cast<size_t>(span.last - span.first + 1)))
        << "not the package's bytes " << span.first << "-" << span.last;
  }
  EXPECT_EQ(session.requests(), 4);
  std::vector<DownloadRecord> pieces;
  ASSERT_TRUE(PieceRecords(&pieces));
  ASSERT_EQ(pieces.size(), 4u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].status, 206) << i;
    EXPECT_EQ(pieces[i].bytes_sent, spans[i].last - spans[i].first + 1) << i;
  }
}

// Each server here answers a read otherwise than asked: the first one, or
// the second after something changed on the server.
TEST_F(RangeSessionTest, AnythingButTheBytesAskedIsToldApart) {
  const int64_t size = static_cast<int64_t>(ReadFileBytes(FixtureWinePath("large.bin")).size());
  const struct {
    const char* what;
    const char* service;  // options of the service from the start
    int64_t total;        // the size the session was told
    const char* between;  // the bytes served after a first good read; "" for none
    RangeOutcome outcome;
  } cases[] = {
      {"no ranges on offer", "ignore_ranges=1", size, "", RangeOutcome::kWholeFile},
      {"ranges advertised, the whole file sent", "range_200=1", size, "",
       RangeOutcome::kWholeFile},
      {"another size than published", "", size + 1, "", RangeOutcome::kChanged},
      {"the package replaced between reads", "", size, "changed.bin", RangeOutcome::kWholeFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, so that its bytes can be replaced under the same address.
    WriteFileBytes(FixtureWinePath("served.bin"), ReadFileBytes(FixtureWinePath("large.bin")));
    ASSERT_TRUE(ServeFixture("served.bin", c.service));
    net::RangeSession session = Session("served.bin", c.total);
    std::string body;
    RangeOutcome outcome = session.Read(0, 9, &body);
    if (*c.between) {
      ASSERT_EQ(outcome, RangeOutcome::kRead);
      WriteFileBytes(FixtureWinePath("served.bin"), ReadFileBytes(FixtureWinePath(c.between)));
      outcome = session.Read(10, 20, &body);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(body.empty()) << "bytes handed over from a wrong answer";
  }
}

TEST_F(RangeSessionTest, ASpanOutsideTheFileIsNeverAsked) {
  ASSERT_TRUE(ServeFixture("large.bin"));
  net::RangeSession session = Session("large.bin", 1000);
  std::string body;
  EXPECT_EQ(session.Read(990, 1000, &body), RangeOutcome::kFailed);
  EXPECT_EQ(session.Read(-1, 5, &body), RangeOutcome::kFailed);
  EXPECT_EQ(session.Read(20, 10, &body), RangeOutcome::kFailed);
  EXPECT_EQ(session.requests(), 0);
}

TEST_F(RangeSessionTest, ASmallBodyIsReadWholeOrNotAtAll) {
  ASSERT_TRUE(ServeFixture("large.bin"));
  const std::string package = ReadFileBytes(FixtureWinePath("large.bin"));
  std::atomic<bool> cancelled{false};
  std::string body;
  EXPECT_TRUE(net::FetchSmallBody(SignedPackageUrl("large.bin"), package.size(), cancelled, &body));
  EXPECT_TRUE(body == package) << "not the whole file";
  EXPECT_FALSE(
      net::FetchSmallBody(SignedPackageUrl("large.bin"), package.size() - 1, cancelled, &body));
  EXPECT_FALSE(net::FetchSmallBody(ServiceUrl("/no/such/file"), 1 << 20, cancelled, &body));
}

}  // namespace
