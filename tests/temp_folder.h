// A folder of the test process's own under the prefix's temporary folder:
// tests running side by side (or a rerun after a crash) never share one.

#ifndef TESTS_TEMP_FOLDER_H_
#define TESTS_TEMP_FOLDER_H_

#include <windows.h>

#include <string>

namespace testing_temp {

// "<temporary folder><name>_<process id>\", not made.
inline std::wstring FolderPath(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
}

// The same, made if it is missing (its parent, the temporary folder, exists).
inline std::wstring MadeFolder(const std::wstring& name) {
  std::wstring folder = FolderPath(name);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace testing_temp

#endif  // TESTS_TEMP_FOLDER_H_
