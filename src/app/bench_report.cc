/*
 * Appends benchmark milestones to the file named by ORV_BENCH_REPORT and can end the process at a
 * chosen milestone for crash tests. Both environment variables are read once and cached, so a
 * disabled report costs one comparison. BenchThreadInterval measures one thread's processor time
 * and the wall time between Start and Report, and hands them to BenchReport as its detail.
 */
#include "app/bench_report.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "base/scoped_file.h"
#include "sys/string_util.h"

namespace {

const std::wstring& ReportPath() {
  static const std::wstring path = [] {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"ORV_BENCH_REPORT", buffer, MAX_PATH);
    // An unset variable gives 0, and one that does not fit gives MAX_PATH or more. Either way the
    // path is empty, which disables all reporting.
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
  }();
  return path;
}

// Empty unless a crash row asked for a kill at one milestone.
const std::string& KillEvent() {
  static const std::string event = [] {
    char buffer[64] = {};
    DWORD length = GetEnvironmentVariableA("ORV_TEST_KILL_AT", buffer, sizeof(buffer));
    return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
  }();
  return event;
}

constexpr UINT kKilledExitCode = 99;

uint64_t Ticks(const FILETIME& time) {
  // FILETIME counts 100 ns units, so dividing by 10000 gives milliseconds: 25,000,000 ticks is
  // 2500.0 ms.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The calling thread's kernel + user time; 0 when it cannot be had.
uint64_t ThreadProcessorTicks() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  return Ticks(kernel) + Ticks(user);
}

uint64_t WallTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

}  // namespace

void BenchReport(const char* event) { BenchReport(event, std::wstring()); }

void BenchReport(const char* event, const std::wstring& detail) {
  const std::wstring& path = ReportPath();
  if (path.empty()) return;
  FILETIME created, exited, kernel, user, now;
  GetSystemTimeAsFileTime(&now);
  double ms = 0;
  // If the process times cannot be read, the line reports 0 ms.
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
    ms = static_cast<double>(Ticks(now) - Ticks(created)) / 10000.0;
  // Straight from kernel32: no psapi.dll import for a bench-only figure.
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  // Each call opens the file in append mode and closes it again, so lines from different threads
  // or runs are added rather than overwritten.
  base::ScopedFile file(_wfopen(path.c_str(), L"a"));
  if (!file) return;
  std::string text = WideToUtf8(detail);
  for (char& ch : text)
    if (ch == '\r' || ch == '\n') ch = ' ';
  fprintf(file.get(), "%s %.1f %llu%s%s\n", event, ms,
          static_cast<unsigned long long>(memory.PeakPagefileUsage), text.empty() ? "" : " ",
          text.c_str());
  if (KillEvent() == event) {
    // The flush is needed because TerminateProcess does not run the ScopedFile destructor, and
    // without it the killing milestone's line could be lost.
    fflush(file.get());
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);
  }
}

void BenchThreadInterval::Start() {
  // Without a report path the interval never starts, so Report does nothing and no clock is read.
  if (started_ || ReportPath().empty()) return;
  started_ = true;
  processor_start_ = ThreadProcessorTicks();
  wall_start_ = WallTicks();
}

void BenchThreadInterval::Report(const char* event) {
  if (!started_) return;
  // Report clears the flag, so a second Report without a new Start is ignored.
  started_ = false;
  double processor_ms = static_cast<double>(ThreadProcessorTicks() - processor_start_) / 10000.0;
  double wall_ms = static_cast<double>(WallTicks() - wall_start_) / 10000.0;
  wchar_t detail[64];
  swprintf(detail, 64, L"%.1f %.1f", processor_ms, wall_ms);
  BenchReport(event, detail);
}
