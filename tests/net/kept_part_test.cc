// The rules a range answer must meet to continue a kept part, and the
// validator an answer offers.

#include "net/kept_part.h"

#include <gtest/gtest.h>

namespace {

TEST(KeptPartTest, ValidatorPrefersAStrongETag) {
  const struct { const char* etag; const char* last_modified; const char* validator; } cases[] = {
      {"\"abc\"", "Sat, 12 Dec 2026 10:00:00 GMT", "\"abc\""},
      {"W/\"abc\"", "Sat, 12 Dec 2026 10:00:00 GMT", "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"", "Sat, 12 Dec 2026 10:00:00 GMT", "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"W/\"abc\"", "", ""},  // nothing an If-Range could match
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::ValidatorOf(c.etag, c.last_modified), c.validator)
        << c.etag << " | " << c.last_modified;
  }
  EXPECT_TRUE(net::AcceptsByteRanges("bytes"));
  EXPECT_TRUE(net::AcceptsByteRanges("Bytes"));
  EXPECT_FALSE(net::AcceptsByteRanges("none"));
  EXPECT_FALSE(net::AcceptsByteRanges(""));
}

TEST(KeptPartTest, RestOfPartAsksFromTheFirstMissingByte) {
  net::KeptPart part;
  part.path = L"C:\\p.zip";
  part.bytes = 3145728;
  part.total = 5000000;
  part.validator = "\"v1\"";
  EXPECT_EQ(net::RestOfPartHeaders(part), "Range: bytes=3145728-\r\nIf-Range: \"v1\"\r\n");
}

TEST(KeptPartTest, OnlyAnExactContinuationIsAccepted) {
  net::KeptPart part;
  part.path = L"C:\\p.zip";
  part.bytes = 600;
  part.total = 1000;
  part.validator = "\"v1\"";
  // Content-Range, Content-Length, the answer's validator, accepted
  const struct { const char* range; int64_t length; const char* validator; bool ok; } cases[] = {
      {"bytes 600-999/1000", 400, "\"v1\"", true},
      {"bytes 600-999/1000", 400, "", true},          // no validator named
      {"bytes 600-999/1000", 400, "\"v2\"", false},   // another package
      {"bytes 0-999/1000", 1000, "\"v1\"", false},    // from the start
      {"bytes 599-999/1000", 401, "\"v1\"", false},   // one byte early
      {"bytes 601-999/1000", 399, "\"v1\"", false},   // a gap
      {"bytes 600-899/1000", 300, "\"v1\"", false},   // not to the end
      {"bytes 600-1199/1200", 600, "\"v1\"", false},  // another total
      {"bytes 600-999/*", 400, "\"v1\"", false},      // total unknown
      {"bytes 600-999/1000", 500, "\"v1\"", false},   // length does not fit
      {"bytes */1000", 0, "\"v1\"", false},
      {"bytes 600-999/1000x", 400, "\"v1\"", false},
      {"items 600-999/1000", 400, "\"v1\"", false},
      {"", 400, "\"v1\"", false},
      {"bytes 600-99999999999999999999/1000", 400, "\"v1\"", false},  // overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::ContinuesPart(part, c.range, c.length, c.validator), c.ok)
        << c.range << " length " << c.length << " validator " << c.validator;
  }
}

}  // namespace
