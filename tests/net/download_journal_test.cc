/*
 * Checks the text form of a download journal: formatting then parsing gives back the same package,
 * validator, total and durable count, with or without a digest. Any text the formatter would not
 * produce whole and consistent is refused, and the output is left untouched. It also checks that a
 * package address is the URL cut at its query or fragment.
 */
#include "net/download_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The sample's total of 4200000000 is past the 32-bit signed limit of 2147483647, so total and
// size only round-trip through 64-bit counts. Durable is half the total, which the refusal cases
// below push past the total.
net::DownloadJournal Sample() {
  net::DownloadJournal journal;
  journal.package.address = "https://cdn.test/pkg/AppPack.zip";
  journal.package.zip_size = 4200000000;
  journal.package.sha256 = std::string(64, 'c');
  journal.validator = "\"5f3a-fa56ea00\"";
  journal.total = 4200000000;
  journal.durable = 2100000000;
  return journal;
}

TEST(DownloadJournalTest, ReadsBackWhatItWrote) {
  // The second round trip drops the digest and uses a date-shaped validator instead of a quoted
  // entity tag, so parsing must accept both shapes and an absent digest.
  net::DownloadJournal without_digest = Sample();
  without_digest.package.sha256.clear();
  without_digest.validator = "Tue, 15 Nov 1994 12:45:26 GMT";
  for (const net::DownloadJournal& journal : {Sample(), without_digest}) {
    net::DownloadJournal read;
    ASSERT_TRUE(net::ParseDownloadJournal(net::FormatDownloadJournal(journal), &read));
    // The package is compared whole with its operator==, so the address, zip size and digest must
    // all survive the round trip.
    EXPECT_TRUE(read.package == journal.package);
    EXPECT_EQ(read.validator, journal.validator);
    EXPECT_EQ(read.total, journal.total);
    EXPECT_EQ(read.durable, journal.durable);
  }
}

// Only a whole journal whose numbers hold together is acted on; anything
// else means the download starts over.
TEST(DownloadJournalTest, RefusesWhatItDidNotWriteWhole) {
  const std::string whole = net::FormatDownloadJournal(Sample());
  // Each bad case is the good text with one substring replaced. If the substring is not found, the
  // expectation fails instead of quietly testing the unchanged, valid text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const struct { const char* name; std::string text; } cases[] = {
      {"empty", ""},
      {"torn before the end line", whole.substr(0, whole.find("end"))},
      {"torn inside a number", whole.substr(0, whole.find("durable ") + 10)},
      {"zeros where a crash left a hole", std::string(whole.size(), '\0')},
      {"another version", with("journal 1", "journal 2")},
      {"more bytes than the total", with("durable 2100000000", "durable 4200000001")},
      {"no total", with("total 4200000000", "total 0")},
      {"a negative count", with("durable 2100000000", "durable -1")},
      {"a count too long", with("durable 2100000000", "durable 1234567890123456789")},
      {"no validator", with("validator \"5f3a-fa56ea00\"", "validator ")},
      {"no address", with("address https://cdn.test/pkg/AppPack.zip", "address ")},
      {"a digest of the wrong length", with(std::string(64, 'c'), std::string(63, 'c'))},
      {"an upper-case digest", with(std::string(64, 'c'), std::string(64, 'C'))},
      {"a line out of order", with("size 4200000000\nsha256", "sha256")},
      {"bytes after the end", whole + "x\n"},
      {"a control character", with("AppPack.zip", "App\rPack.zip")},
  };
  for (const auto& c : cases) {
    net::DownloadJournal read;
    // Durable starts at 7 so that a parser which fills fields before finding the fault is caught:
    // a refused journal must leave the output exactly as it was.
    read.durable = 7;
    EXPECT_FALSE(net::ParseDownloadJournal(c.text, &read)) << c.name;
    EXPECT_EQ(read.durable, 7) << c.name << ": changed though refused";
  }
}

TEST(DownloadJournalTest, TheAddressWithoutItsQueryNamesThePackage) {
  const struct { const char* url; const char* address; } cases[] = {
      {"https://cdn.test/p.zip?sign=ab&t=1", "https://cdn.test/p.zip"},
      {"https://cdn.test/p.zip", "https://cdn.test/p.zip"},
      {"https://cdn.test/p.zip#part", "https://cdn.test/p.zip"},
      {"http://h:8600/a/b.zip?x=1?y=2", "http://h:8600/a/b.zip"},
  };
  // The fourth case shows the cut is at the first '?', so a second '?' goes with the query. A '#'
  // fragment is cut the same way, and a URL with neither comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(net::AddressWithoutQuery(c.url), c.address) << c.url;
}

}  // namespace
