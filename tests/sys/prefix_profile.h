// The user profile folder of the test prefix, for tests that expect shell
// folders at a known place instead of asking the shell where they are. Wine
// makes every profile C:\users\<user name>, with the name it also puts in
// USERNAME.

#ifndef TESTS_SYS_PREFIX_PROFILE_H_
#define TESTS_SYS_PREFIX_PROFILE_H_

#include <cstdlib>
#include <string>

namespace testing_prefix {

inline std::wstring ProfileFolder() {
  const wchar_t* user = _wgetenv(L"USERNAME");
  return std::wstring(L"C:\\users\\") + (user ? user : L"<USERNAME is not set>");
}

}  // namespace testing_prefix

#endif  // TESTS_SYS_PREFIX_PROFILE_H_
