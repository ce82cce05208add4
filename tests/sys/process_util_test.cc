// Finding, ending and starting the launcher fixture (orvlauncher.exe), copied
// into a folder whose name has a blank, as an installed game would be.

#include "sys/process_util.h"
#include "tests/temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kLauncher[] = L"orvlauncher.exe";

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = getenv("ORV_LAUNCHER_EXE");
    ASSERT_TRUE(exe) << "ORV_LAUNCHER_EXE is not set";
    folder_ = fs::path(testing_temp::FolderPath(L"Velmora Game")).parent_path();
    fs::create_directories(folder_);
    fs::copy_file(exe, folder_ / kLauncher, fs::copy_options::overwrite_existing);
    log_ = folder_ / L"starts.log";
    SetEnvironmentVariableW(L"ORV_LAUNCHER_LOG", log_.c_str());
    EndAll();
  }
  void TearDown() override {
    EndAll();
    SetEnvironmentVariableW(L"ORV_LAUNCHER_LOG", nullptr);
    SetEnvironmentVariableW(L"ORV_LAUNCHER_STAY", nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Starts a launcher that stays running, under |name| (a copy of the
  // launcher); the handle is the test's to close.
  HANDLE StartStaying(const wchar_t* name = kLauncher) {
    if (wcscmp(name, kLauncher) != 0 && !fs::exists(folder_ / name))
      fs::copy_file(folder_ / kLauncher, folder_ / name);
    SetEnvironmentVariableW(L"ORV_LAUNCHER_STAY", L"1");
    std::wstring command = L"\"" + (folder_ / name).wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    CloseHandle(process.hThread);
    SetEnvironmentVariableW(L"ORV_LAUNCHER_STAY", nullptr);
    return process.hProcess;
  }

  static void EndAll() {
    for (DWORD pid; (pid = FindProcessByExeName(kLauncher)) != 0;) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
      ASSERT_TRUE(process);
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }

  // The lines the launcher wrote, waiting up to 10 s for |count| of them.
  std::vector<std::string> WaitForStarts(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200 && lines.size() < count; ++i) {
      Sleep(50);
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  fs::path folder_;
  fs::path log_;
};

TEST_F(LauncherTest, FindMatchesTheFileNameInAnyCase) {
  EXPECT_EQ(FindProcessByExeName(L"ORVLAUNCHER.EXE"), 0u);
  HANDLE launcher = StartStaying();
  DWORD pid = GetProcessId(launcher);
  const wchar_t* names[] = {kLauncher, L"ORVLAUNCHER.EXE", L"OrvLauncher.Exe"};
  for (const wchar_t* name : names) EXPECT_EQ(FindProcessByExeName(name), pid);
  EXPECT_EQ(FindProcessByExeName(L"orvlauncher"), 0u);
  EXPECT_EQ(FindProcessByExeName(L"no_such_program.exe"), 0u);
  CloseHandle(launcher);
}

// Only the launchers started from the install folder end: the game of
// another installation keeps running.
TEST_F(LauncherTest, KillEndsTheLaunchersOfThatFolderOnly) {
  HANDLE first = StartStaying();
  HANDLE second = StartStaying();
  fs::create_directories(folder_ / L"other game");
  fs::copy_file(folder_ / kLauncher, folder_ / L"other game" / kLauncher);
  HANDLE other = StartStaying((fs::path(L"other game") / kLauncher).c_str());
  ASSERT_EQ(WaitForStarts(3).size(), 3u);

  KillLauncher(L"C:\\any\\folder\\" + std::wstring(kLauncher));
  for (HANDLE process : {first, second, other})
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  KillLauncher((folder_ / L"ORVLAUNCHER.EXE").wstring());
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(FindProcessByExeName(kLauncher), GetProcessId(other));
  for (HANDLE process : {first, second, other}) CloseHandle(process);
}

// With no launcher running, a program whose name only begins like the
// launcher's is left alone.
TEST_F(LauncherTest, KillWithNoLauncherRunningEndsNothing) {
  const wchar_t kOther[] = L"orvlauncher_old.exe";
  HANDLE other = StartStaying(kOther);
  struct Ender {
    HANDLE process;
    ~Ender() {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  } end_other{other};
  ASSERT_EQ(WaitForStarts(1).size(), 1u);

  KillLauncher((folder_ / kLauncher).wstring());
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "KillLauncher ended " << fs::path(kOther);
  EXPECT_EQ(FindProcessByExeName(kOther), GetProcessId(other));
}

TEST_F(LauncherTest, LaunchGameStartsInTheInstallFolder) {
  ASSERT_TRUE(LaunchGame(folder_.wstring(), kLauncher));

  std::vector<std::string> lines = WaitForStarts(1);
  ASSERT_EQ(lines.size(), 1u);
  std::string folder = folder_.string();
  std::string expected_cmd = "\tcmd=\"" + folder + "\\orvlauncher.exe\"\t";
  EXPECT_NE(lines[0].find(expected_cmd), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\tcwd=" + folder), std::string::npos) << lines[0];
}

// Both ways of starting it fail: the caller hears so.
TEST_F(LauncherTest, LaunchGameFailsForAMissingLauncher) {
  EXPECT_FALSE(LaunchGame(folder_.wstring(), L"missing.exe"));
  EXPECT_FALSE(fs::exists(log_)) << "something started";
}

// An elevated installer must not hand the game its rights: the game starts
// as a child of the desktop shell, as if the user had started it there.
TEST_F(LauncherTest, LaunchUnelevatedStartsTheGameAsAChildOfTheShell) {
  // Wine starts its shell process with the first window on the desktop.
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(window);
  DWORD shell = 0;
  for (int i = 0; i < 200 && (shell = FindShellProcess()) == 0; ++i) Sleep(50);
  DestroyWindow(window);
  ASSERT_NE(shell, 0u) << "no shell window and no explorer.exe in this session";

  std::wstring command = L"\"" + (folder_ / kLauncher).wstring() + L"\"";
  ASSERT_TRUE(LaunchUnelevated(command, folder_.wstring())) << GetLastError();
  std::vector<std::string> lines = WaitForStarts(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tppid=" + std::to_string(shell) + "\t"), std::string::npos)
      << lines[0] << " (shell pid " << shell << ")";
  EXPECT_NE(lines[0].find("\tcwd=" + folder_.string()), std::string::npos) << lines[0];

  SetLastError(0);
  EXPECT_FALSE(LaunchUnelevated(L"\"" + (folder_ / L"missing.exe").wstring() + L"\"",
                                std::wstring()));
  EXPECT_NE(GetLastError(), 0u);
}

}  // namespace
