// The FILE* owner: what was written through it is on disk, and the file
// free for an exclusive open, once it goes.

#include "base/scoped_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/scoped_handle.h"
#include "tests/temp_folder.h"

namespace {

TEST(ScopedFileTest, ClosingFlushesAndFreesTheFile) {
  const std::wstring path = testing_temp::MadeFolder(L"scoped_file") + L"out.txt";
  DeleteFileW(path.c_str());
  {
    base::ScopedFile file(_wfopen(path.c_str(), L"w"));
    ASSERT_TRUE(file);
    fputs("written", file.get());
  }
  // No sharing: fails while the stream is still open.
  base::ScopedHandle exclusive(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(exclusive.IsValid());
  char text[16] = {};
  DWORD read = 0;
  ReadFile(exclusive.Get(), text, sizeof(text) - 1, &read, nullptr);
  exclusive.Close();
  EXPECT_EQ(std::string("written"), std::string(text, read));
  DeleteFileW(path.c_str());
}

TEST(ScopedFileTest, FailedOpenHoldsNothing) {
  const std::wstring path = testing_temp::FolderPath(L"scoped_file_missing") + L"out.txt";
  base::ScopedFile file(_wfopen(path.c_str(), L"r"));
  EXPECT_FALSE(file);
}

}  // namespace
