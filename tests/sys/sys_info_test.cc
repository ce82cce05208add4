// Machine facts: the version table is fed records so every row is covered;
// what a process really sees is checked on copies of a probe program that
// Wine shows other Windows versions, the language under the LC_ALL values
// ctest sets, the MAC address against Linux's own list of interfaces.

#include "sys/sys_info.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

OSVERSIONINFOW Version(DWORD major, DWORD minor, const wchar_t* sp,
                       DWORD platform = VER_PLATFORM_WIN32_NT) {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.dwPlatformId = platform;
  wcsncpy(info.szCSDVersion, sp, 127);
  return info;
}

TEST(OsVersionTest, CodeAndNameForEveryRow) {
  const struct { DWORD major, minor; const wchar_t* sp; int code; const char* name; } cases[] = {
      {5, 0, L"", 1, "Windows2000"},
      {5, 0, L"Service Pack 4", 1, "Windows2000"},
      {5, 1, L"", 2, "WindowsXP"},
      {5, 1, L"Service Pack 1a", 2, "WindowsXP"},
      {5, 1, L"Service Pack 1", 3, "WindowsXP"},
      {5, 1, L"service pack 2", 4, "WindowsXP"},
      {5, 1, L"SERVICE PACK 3", 5, "WindowsXP"},
      {5, 2, L"Service Pack 2", 6, "WindowsServer2003"},
      {5, 3, L"", -1000, "unknown"},
      {6, 0, L"", 7, "WindowsVista"},
      {6, 0, L"Service Pack 3", 7, "WindowsVista"},
      {6, 0, L"Service Pack 1", 8, "WindowsVista"},
      {6, 0, L"Service Pack 2", 8, "WindowsVista"},
      {6, 1, L"Service Pack 1", 9, "Windows7"},
      {6, 2, L"", 10, "Windows8"},
      {6, 3, L"", 11, "Windows8.1"},
      {6, 4, L"", -1000, "unknown"},
      {10, 0, L"", 12, "Windows11"},
      {4, 0, L"", 1000, "unknown"},
      {11, 0, L"", 1000, "unknown"},
  };
  for (const auto& c : cases) {
    OSVERSIONINFOW info = Version(c.major, c.minor, c.sp);
    int code = OsVersionCodeFrom(&info);
    EXPECT_EQ(code, c.code) << c.major << "." << c.minor;
    EXPECT_EQ(OsNameFor(code), c.name) << c.major << "." << c.minor;
  }
}

TEST(OsVersionTest, FailedQueryAndOtherPlatformsAreUnknown) {
  OSVERSIONINFOW nine_x = Version(5, 1, L"", VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(OsVersionCodeFrom(&nine_x), -1000);
  EXPECT_EQ(OsVersionCodeFrom(nullptr), -1000);
}

// Runs a copy of the probe program (ORV_OS_PROBE_EXE) under a name of its
// own, for which Wine reports |wine_version| (HKCU\Software\Wine\AppDefaults
// <name>\Version, read when a process starts); what the probe wrote.
class OsProbe {
 public:
  OsProbe() {
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = fs::path(temp) / (L"os_probe_" + id);
    name_ = L"os_probe_" + id + L".exe";
    key_ = L"Software\\Wine\\AppDefaults\\" + name_;
  }
  ~OsProbe() {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  OsProbe(const OsProbe&) = delete;
  OsProbe& operator=(const OsProbe&) = delete;

  std::string RunAs(const std::string& wine_version) {
    const char* exe = getenv("ORV_OS_PROBE_EXE");
    if (!exe) return "ORV_OS_PROBE_EXE is not set";
    fs::create_directories(folder_);
    const fs::path copy = folder_ / name_;
    fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
    const std::wstring version(wine_version.begin(), wine_version.end());
    const DWORD bytes = static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t));
    if (RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                        bytes) != ERROR_SUCCESS)
      return "cannot set the version for " + copy.string();

    const fs::path out = folder_ / L"facts.txt";
    fs::remove(out);
    std::wstring command = L"\"" + copy.wstring() + L"\" \"" + out.wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return "cannot start the probe: error " + std::to_string(GetLastError());
    CloseHandle(process.hThread);
    // Generous: starting a process under a loaded Wine can take seconds.
    DWORD exit_code = 0;
    bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(process.hProcess, &exit_code);
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    if (!ended) return "the probe did not end within 60 s";
    std::ifstream in(out);
    std::stringstream facts;
    facts << in.rdbuf();
    return exit_code == 0 ? facts.str() : "the probe exited with " + std::to_string(exit_code);
  }

 private:
  fs::path folder_;
  std::wstring name_;
  std::wstring key_;
};

// A process of this program's kind asks GetVersionExW without a manifest, so
// 8.1 and 10 report 6.2 and are named Windows8.
TEST(OsVersionTest, WhatAProcessOfEachWindowsVersionReports) {
  const struct { const char* wine_version; const char* facts; } cases[] = {
      {"win2k", "1 Windows2000"},          // 5.0 SP4
      {"winxp", "5 WindowsXP"},            // 5.1 SP3
      {"win2003", "6 WindowsServer2003"},  // 5.2 SP2
      {"vista", "8 WindowsVista"},         // 6.0 SP2
      {"win7", "9 Windows7"},              // 6.1 SP1
      {"win8", "10 Windows8"},
      {"win81", "10 Windows8"},
      {"win10", "10 Windows8"},
  };
  OsProbe probe;
  for (const auto& c : cases) EXPECT_EQ(probe.RunAs(c.wine_version), c.facts) << c.wine_version;
}

TEST(SystemLanguageTest, OnlySimplifiedChineseSetsTheFlag) {
  const struct { LANGID id; bool chinese; } cases[] = {
      {0x0804, true}, {0x0404, false}, {0x0409, false}, {0x0C04, false},
  };
  for (const auto& c : cases) {
    SetSystemLanguage(c.id);
    EXPECT_EQ(SystemLanguage(), c.id);
    EXPECT_EQ(IsChineseSystem(), c.chinese) << std::hex << c.id;
    EXPECT_EQ(IsChineseLanguage(c.id), c.chinese) << std::hex << c.id;
  }
}

// ctest runs this program under each of these LC_ALL values, from which Wine
// takes the system language (tests/sys/CMakeLists.txt).
TEST(SystemLanguageTest, LoadReadsTheLanguageOfTheLocale) {
  const struct { const char* lc_all; LANGID id; bool chinese; } cases[] = {
      {"C.UTF-8", 0x0409, false},
      {"en_US.UTF-8", 0x0409, false},
      {"zh_CN.UTF-8", 0x0804, true},
  };
  const char* lc_all = getenv("LC_ALL");
  ASSERT_TRUE(lc_all) << "LC_ALL is not set; run through ctest";
  for (const auto& c : cases) {
    if (strcmp(lc_all, c.lc_all) != 0) continue;
    SetSystemLanguage(0x0C04);
    LoadSystemLanguage();
    EXPECT_EQ(SystemLanguage(), c.id) << "LC_ALL=" << lc_all;
    EXPECT_EQ(IsChineseSystem(), c.chinese) << "LC_ALL=" << lc_all;
    return;
  }
  FAIL() << "no expected language for LC_ALL=" << lc_all;
}

// The hardware addresses of the host's network interfaces as Linux lists
// them (Z: is the Unix root in a Wine prefix), upper-case hex without
// separators; the all-zero address of the loopback left out.
std::set<std::string> HostInterfaceAddresses(std::string* seen) {
  std::set<std::string> addresses;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(L"Z:\\sys\\class\\net", error)) {
    std::ifstream in(entry.path() / L"address");
    std::string text;
    std::getline(in, text);
    std::string hex;
    for (char ch : text)
      if (isxdigit(static_cast<unsigned char>(ch))) hex += static_cast<char>(toupper(ch));
    *seen += " " + entry.path().filename().string() + "=" + text;
    if (hex.size() == 12 && hex != std::string(12, '0')) addresses.insert(hex);
  }
  return addresses;
}

// Wine's NetBIOS names the adapters that carry an IPv4 address, with the
// hardware address the kernel gives them; Linux's own list is the check.
TEST(MacAddressTest, IsTheAddressOfAHostInterface) {
  std::string seen;
  std::set<std::string> host = HostInterfaceAddresses(&seen);
  ASSERT_FALSE(host.empty()) << "no interface address under /sys/class/net:" << seen;
  std::string mac = GetMacAddress();
  EXPECT_EQ(host.count(mac), 1u) << "\"" << mac << "\" is none of" << seen;
}

TEST(FreeDiskBytesTest, ReadsAVolumeAndRefusesAMissingOne) {
  uint64_t bytes = 0;
  EXPECT_TRUE(GetFreeDiskBytes(L"C:\\", &bytes));
  EXPECT_GT(bytes, 0u);
  uint64_t untouched = 7;
  EXPECT_FALSE(GetFreeDiskBytes(L"\\\\nohost\\noshare\\", &untouched));
  EXPECT_FALSE(GetFreeDiskBytes(L"", &untouched));
  EXPECT_EQ(untouched, 7u);
}

}  // namespace
