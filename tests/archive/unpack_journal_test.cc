/*
 * Tests that a journal's text reads back to the same four lists, and that the parser refuses any
 * text that is not a whole, well-formed journal without writing to its output. The hand-built
 * texts show the format: a header line, then records tagged L, M, R and D in that order, each
 * holding a relative path, then an "end" line giving the record count.
 */
#include "archive/unpack_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every list holds at least one name, so a round trip covers each record kind; the names include
// escaped high bytes, a space and nested backslashes.
UnpackJournal Sample() {
  UnpackJournal journal;
  journal.roots = {"movies"};
  journal.moved = {"data", "data\\\xe4\xb8\xad\xe6\x96\x87"};
  journal.replaced = {"readme.txt", "data\\\xe4\xb8\xad\xe6\x96\x87\\a b.txt"};
  journal.removed = {"data\\old.pak"};
  return journal;
}

TEST(UnpackJournalTest, ReadsBackWhatItWrote) {
  // The empty journal must also parse back, as four empty lists.
  for (const UnpackJournal& journal : {Sample(), UnpackJournal()}) {
    UnpackJournal read;
    ASSERT_TRUE(ParseUnpackJournal(FormatUnpackJournal(journal), &read));
    EXPECT_EQ(read.roots, journal.roots);
    EXPECT_EQ(read.moved, journal.moved);
    EXPECT_EQ(read.replaced, journal.replaced);
    EXPECT_EQ(read.removed, journal.removed);
  }
}

// Anything but a whole journal of ours is refused, so that no file is
// moved on a guess.
TEST(UnpackJournalTest, RefusesWhatItDidNotWriteWhole) {
  // The truncated and trailing cases are cut from this real text, so each one differs from a
  // journal that parses.
  const std::string whole = FormatUnpackJournal(Sample());
  const struct { const char* name; std::string text; } cases[] = {
      {"empty", ""},
      {"cut before the end line", whole.substr(0, whole.find("end "))},
      {"cut inside the end line", whole.substr(0, whole.size() - 2)},
      {"cut inside a line", whole.substr(0, 30)},
      {"another header", "orv unpack journal 1" + whole.substr(whole.find('\n'))},
      {"a record lost", "orv unpack journal 2\nM data\nend 1\n"
                        "R readme.txt\nend 2\n"},
      {"count off", "orv unpack journal 2\nR readme.txt\nend 2\n"},
      {"count not a number", "orv unpack journal 2\nR readme.txt\nend 1x\n"},
      {"bytes after the end", whole + "F more.txt\n"},
      {"unknown record", "orv unpack journal 2\nX readme.txt\nend 1\n"},
      {"a move after the replacements", "orv unpack journal 2\nR a.txt\nM b\nend 2\n"},
      {"a root after a move", "orv unpack journal 2\nM b\nL data\nend 2\n"},
      {"a replacement after a removal", "orv unpack journal 2\nD a.txt\nR b\nend 2\n"},
      {"a removal outside", "orv unpack journal 2\nD ..\\save.dat\nend 1\n"},
      {"a root outside", "orv unpack journal 2\nL ..\\data\nend 1\n"},
      {"a parent step", "orv unpack journal 2\nR ..\\evil.txt\nend 1\n"},
      {"absolute", "orv unpack journal 2\nR \\evil.txt\nend 1\n"},
      {"a drive", "orv unpack journal 2\nR C:\\evil.txt\nend 1\n"},
      {"an empty component", "orv unpack journal 2\nR a\\\\b.txt\nend 1\n"},
      {"a control character", "orv unpack journal 2\nR a\rb.txt\nend 1\n"},
  };
  for (const auto& c : cases) {
    UnpackJournal read;
    // Preset so that the test can see that a refused parse leaves its output unchanged.
    read.replaced = {"untouched"};
    EXPECT_FALSE(ParseUnpackJournal(c.text, &read)) << c.name;
    EXPECT_EQ(read.replaced, std::vector<std::string>{"untouched"}) << c.name;
  }
}

}  // namespace
