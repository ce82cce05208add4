// The uninstaller's command lines; anything else leaves the installer as it
// always was.

#include "app/uninstall_command.h"

#include <gtest/gtest.h>

namespace {

using Kind = UninstallCommand::Kind;

// /uninstall, alone or with /quiet and in any letter case, selects kFromInstallFolder.
// /uninstall-for with a decimal id from 1 to 4294967295, optionally followed by /quiet, selects
// kFromCopy. /repair alone selects kRepair. Any other order, an extra argument, a bare word, an id
// of 0, an id past 32 bits, a signed id or an id with letters gives kNone with quiet false and
// parent 0.
TEST(UninstallCommandTest, OnlyTheUninstallersCommandLines) {
  const struct {
    std::vector<std::wstring> arguments;
    Kind kind;
    bool quiet;
    uint32_t parent;
  } cases[] = {
      {{}, Kind::kNone, false, 0},
      {{L"/uninstall"}, Kind::kFromInstallFolder, false, 0},
      {{L"/UNINSTALL", L"/Quiet"}, Kind::kFromInstallFolder, true, 0},
      {{L"/uninstall-for", L"4242"}, Kind::kFromCopy, false, 4242},
      {{L"/uninstall-for", L"4294967295", L"/quiet"}, Kind::kFromCopy, true, 4294967295u},
      // Anything else is ignored, so the installer runs.
      {{L"/quiet"}, Kind::kNone, false, 0},
      {{L"/quiet", L"/uninstall"}, Kind::kNone, false, 0},
      {{L"/uninstall", L"/quiet", L"/x"}, Kind::kNone, false, 0},
      {{L"/uninstall", L"D:\\Games"}, Kind::kNone, false, 0},
      {{L"uninstall"}, Kind::kNone, false, 0},
      {{L"/uninstall-for"}, Kind::kNone, false, 0},
      {{L"/uninstall-for", L"0"}, Kind::kNone, false, 0},
      {{L"/uninstall-for", L"4294967296"}, Kind::kNone, false, 0},  // past 32 bits
      {{L"/uninstall-for", L"-5"}, Kind::kNone, false, 0},
      {{L"/uninstall-for", L"12a"}, Kind::kNone, false, 0},
      {{L"/repair"}, Kind::kRepair, false, 0},
      {{L"/REPAIR"}, Kind::kRepair, false, 0},
      {{L"/repair", L"/quiet"}, Kind::kNone, false, 0},
      {{L"/repair", L"/uninstall"}, Kind::kNone, false, 0},
  };
  for (const auto& c : cases) {
    std::wstring line;
    // The joined line only labels the trace; the parser receives the vector itself.
    for (const auto& a : c.arguments) line += a + L" ";
    SCOPED_TRACE(line);
    UninstallCommand command = ParseUninstallCommand(c.arguments);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.quiet, c.quiet);
    EXPECT_EQ(command.parent_id, c.parent);
  }
}

// A round trip: CopyArguments's text is split on single spaces, the way the copy's command line
// would be split, and must parse back to kFromCopy with the same id and quiet flag.
TEST(UninstallCommandTest, TheCopysArgumentsParseBack) {
  for (bool quiet : {false, true}) {
    std::wstring text = CopyArguments(77, quiet);
    std::vector<std::wstring> arguments;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(L' ', start);
      if (end == std::wstring::npos) end = text.size();
      arguments.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    UninstallCommand command = ParseUninstallCommand(arguments);
    EXPECT_EQ(command.kind, Kind::kFromCopy) << text;
    EXPECT_EQ(command.parent_id, 77u);
    EXPECT_EQ(command.quiet, quiet);
  }
}

}  // namespace
