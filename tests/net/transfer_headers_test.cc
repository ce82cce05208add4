// What a transfer takes from the headers before the body, as tables. No
// platform: built natively under the sanitizers as well (fuzz/).

#include "net/transfer_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TransferHeadersTest, RedirectsFollowedNeverDowngraded) {
  const struct { const char* status; bool redirect; } statuses[] = {
      {"301", true}, {"302", true}, {"303", true}, {"307", true}, {"308", true},
      {"200", false}, {"304", false}, {"300", false}, {"3021", false}, {"", false},
  };
  for (const auto& c : statuses) EXPECT_EQ(IsRedirectStatus(c.status), c.redirect) << c.status;

  const struct { const char* from; const char* to; const char* followed; } hops[] = {
      {"https://svc/a", "https://cdn/p.zip", "https://cdn/p.zip"},
      {"https://svc/a", "HTTPS://cdn/p.zip", "HTTPS://cdn/p.zip"},
      {"http://svc/a", "http://cdn/p.zip", "http://cdn/p.zip"},
      {"http://svc/a", "https://cdn/p.zip", "https://cdn/p.zip"},
      {"https://svc/a", "http://cdn/p.zip", ""},   // a downgrade
      {"HTTPS://svc/a", "http://cdn/p.zip", ""},
      {"http://svc/a", "ftp://cdn/p.zip", ""},     // never fetched
      {"http://svc/a", "file:///C:/x", ""},
      {"http://svc/a", "", ""},                    // no Location, or not combinable
      {"http://svc/a", "https:/", ""},
  };
  for (const auto& c : hops)
    EXPECT_EQ(FollowedRedirect(c.from, c.to), c.followed) << c.from << " -> " << c.to;
}

TEST(TransferHeadersTest, ContentLengthIn64Bits) {
  const struct { const char* text; int64_t length; } cases[] = {
      {"0", 0},
      {"1073741824", 1073741824},
      {"5368709120", 5368709120LL},                      // past 4 GiB
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},                        // past INT64_MAX
      {"18446744073709551616", 0},                       // past 64 bits
      {"", 0},
      {"abc", 0},
      {"-5", 0},
      {"12 ", 12},                                       // leading digits count
      {"00000000000000000000000000000042", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.text), c.length) << c.text;
}

}  // namespace
