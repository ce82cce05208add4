// Where an unpacking stages each name when folders of the installation are
// links: under the deepest such folder it lies in, inside that folder.

#include "archive/staging_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StagingLayoutTest, NamesUnderALinkedFolderAreStagedInsideIt) {
  const StagingLayout layout(L"D:\\Games\\ORVChina", {L"data", L"Data\\Movies", L"maps"});
  const struct {
    const wchar_t* relative;
    const wchar_t* staged;
    const wchar_t* staging;
  } cases[] = {
      // Outside every root: the install folder's staging.
      {L"readme.txt", L"D:\\Games\\ORVChina\\~orv-unpack\\t\\readme.txt",
       L"D:\\Games\\ORVChina\\~orv-unpack"},
      {L"database\\x.bin", L"D:\\Games\\ORVChina\\~orv-unpack\\t\\database\\x.bin",
       L"D:\\Games\\ORVChina\\~orv-unpack"},
      // A root itself is its staging's tree; what is under it keeps its case.
      {L"data", L"D:\\Games\\ORVChina\\data\\~orv-unpack\\t", L"D:\\Games\\ORVChina\\data\\~orv-unpack"},
      {L"DATA\\Big.bin", L"D:\\Games\\ORVChina\\data\\~orv-unpack\\t\\Big.bin",
       L"D:\\Games\\ORVChina\\data\\~orv-unpack"},
      // The deepest root wins, whatever the case it is named in.
      {L"data\\movies\\intro.bk2",
       L"D:\\Games\\ORVChina\\Data\\Movies\\~orv-unpack\\t\\intro.bk2",
       L"D:\\Games\\ORVChina\\Data\\Movies\\~orv-unpack"},
      {L"data\\moviesx\\a.txt", L"D:\\Games\\ORVChina\\data\\~orv-unpack\\t\\moviesx\\a.txt",
       L"D:\\Games\\ORVChina\\data\\~orv-unpack"},
      {L"maps\\a\\b\\c.map", L"D:\\Games\\ORVChina\\maps\\~orv-unpack\\t\\a\\b\\c.map",
       L"D:\\Games\\ORVChina\\maps\\~orv-unpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.relative, c.relative + wcslen(c.relative)));
    EXPECT_EQ(layout.StagedPathOf(c.relative), c.staged);
    EXPECT_EQ(layout.StagingFolderFor(c.relative), c.staging);
  }
  EXPECT_EQ(layout.StagingFolders(),
            (std::vector<std::wstring>{L"D:\\Games\\ORVChina\\~orv-unpack",
                                       L"D:\\Games\\ORVChina\\data\\~orv-unpack",
                                       L"D:\\Games\\ORVChina\\Data\\Movies\\~orv-unpack",
                                       L"D:\\Games\\ORVChina\\maps\\~orv-unpack"}));
}

TEST(StagingLayoutTest, WithoutRootsEverythingIsStagedInTheInstallFolder) {
  const StagingLayout layout(L"C:\\ORVChina");
  EXPECT_EQ(layout.StagedPathOf(L"data\\a.bin"), StagedPathOf(L"C:\\ORVChina", L"data\\a.bin"));
  EXPECT_EQ(layout.StagingFolders(), std::vector<std::wstring>{L"C:\\ORVChina\\~orv-unpack"});
}

}  // namespace
