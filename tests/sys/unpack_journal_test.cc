/*
 * These tests check the text form of the unpack journal. FormatUnpackJournal writes the folder
 * list and then the file list, and ParseUnpackJournal must read that text back unchanged. It must
 * refuse text that is truncated, altered or extended, and any path that could leave the unpack
 * folder. A refused parse must leave the output journal exactly as it was.
 */
#include "sys/unpack_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

UnpackJournal Sample() {
  UnpackJournal journal;
  // The names use non-ASCII bytes, nested folders and a space, so the round trip covers more than
  // plain ASCII.
  journal.folders = {"data", "data\\\xe4\xb8\xad\xe6\x96\x87"};
  journal.files = {"readme.txt", "data\\\xe4\xb8\xad\xe6\x96\x87\\a b.txt"};
  return journal;
}

TEST(UnpackJournalTest, ReadsBackWhatItWrote) {
  // The empty journal must round-trip as well, with no records between the header and the end
  // line.
  for (const UnpackJournal& journal : {Sample(), UnpackJournal()}) {
    UnpackJournal read;
    ASSERT_TRUE(ParseUnpackJournal(FormatUnpackJournal(journal), &read));
    EXPECT_EQ(read.folders, journal.folders);
    EXPECT_EQ(read.files, journal.files);
  }
}

// Anything but a whole journal of ours is refused, so that no file is
// moved on a guess.
TEST(UnpackJournalTest, RefusesWhatItDidNotWriteWhole) {
  const std::string whole = FormatUnpackJournal(Sample());
  // Each case breaks one rule: the header, the record count on the end line, the records' order
  // and kinds, the text after the end line, or the shape of a path.
  const struct { const char* name; std::string text; } cases[] = {
      {"empty", ""},
      {"cut before the end line", whole.substr(0, whole.find("end "))},
      {"cut inside the end line", whole.substr(0, whole.size() - 2)},
      {"cut inside a line", whole.substr(0, 30)},
      {"another header", "orv unpack journal 2" + whole.substr(whole.find('\n'))},
      {"a record lost", "orv unpack journal 1\nD data\nend 1\n"
                        "F readme.txt\nend 2\n"},
      {"count off", "orv unpack journal 1\nF readme.txt\nend 2\n"},
      {"count not a number", "orv unpack journal 1\nF readme.txt\nend 1x\n"},
      {"bytes after the end", whole + "F more.txt\n"},
      {"unknown record", "orv unpack journal 1\nX readme.txt\nend 1\n"},
      {"a folder after the files", "orv unpack journal 1\nF a.txt\nD b\nend 2\n"},
      {"a parent step", "orv unpack journal 1\nF ..\\evil.txt\nend 1\n"},
      {"absolute", "orv unpack journal 1\nF \\evil.txt\nend 1\n"},
      {"a drive", "orv unpack journal 1\nF C:\\evil.txt\nend 1\n"},
      {"an empty component", "orv unpack journal 1\nF a\\\\b.txt\nend 1\n"},
      {"a control character", "orv unpack journal 1\nF a\rb.txt\nend 1\n"},
  };
  for (const auto& c : cases) {
    UnpackJournal read;
    // The preset value shows that a refused parse writes nothing into the output.
    read.files = {"untouched"};
    EXPECT_FALSE(ParseUnpackJournal(c.text, &read)) << c.name;
    EXPECT_EQ(read.files, std::vector<std::string>{"untouched"}) << c.name;
  }
}

}  // namespace
