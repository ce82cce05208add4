// Times one file transfer through net::URLFetcher, set up as the installer
// sets it up: ui_thread runs the UI loop, io_thread the completion port.
//   bench_fetch.exe [--retries N] [--journal ADDRESS] [--continue] URL Z:\path\file [SHA256]
// With SHA256 the transfer is verified against it, as a package the
// service vouched for is.
// Prints one line: "seconds=S bytes=B ok=1 private=P peak_private=Q peak_ws=W"
// (memory figures in bytes, read after the transfer).
// --journal ADDRESS: as the installer does for a package, the transfer keeps
// a journal beside PATH naming ADDRESS. --continue: a part and journal an
// earlier (killed) run left at PATH are continued, as the installer's next
// run does.
// --retries N: as the installer does, a failed run is started again after
// 1 s with the same fetcher under a new name (PATH.1, PATH.2, ...), up to N
// times; seconds then run from the first Start to the last completion, bytes
// is the last file's size, and "attempts=K kept=B" (bytes the first failed
// run kept, -1 when none failed) end the line.

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/message_loop.h"
#include "bench_clock.h"
#include "base/ref_counted.h"
#include "base/thread.h"
#include "base/thread_table.h"
#include "net/journal_keeper.h"
#include "net/url_fetcher.h"
#include "sys/string_util.h"

namespace {

class Listener : public net::URLFetcher::URLFetcherDelegate {
 public:
  void OnFetchComplete(const net::URLFetcher* source) override {
    end = BenchSeconds();
    succeeded = source->succeeded();
    base::MessageLoop::Current()->Quit();
  }
  void OnFetchProgress(const net::URLFetcher* source, double fraction) override {
    (void)source;
    last_fraction = fraction;
    ++progress_calls;
  }
  double end = 0;
  double last_fraction = 0;
  int progress_calls = 0;
  bool succeeded = false;
};

// The part a killed run left, cut to its journaled bytes; empty if none.
net::KeptPart KeptPartAt(const std::wstring& path) {
  net::KeptPart kept;
  net::DownloadJournal journal;
  if (!net::ReadDownloadJournal(net::DownloadJournalPathOf(path), &journal) ||
      journal.durable <= 0)
    return kept;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kept;
  LARGE_INTEGER end;
  end.QuadPart = journal.durable;
  bool cut = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  if (!cut) return kept;
  kept.path = path;
  kept.bytes = journal.durable;
  kept.total = journal.total;
  kept.validator = journal.validator;
  return kept;
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int main(int argc, char** argv) {
  int retries = -1;  // -1: no retry mode, the original output
  std::string journal_address;
  bool continue_part = false;
  for (;;) {
    if (argc >= 3 && std::string(argv[1]) == "--retries") {
      retries = atoi(argv[2]);
    } else if (argc >= 3 && std::string(argv[1]) == "--journal") {
      journal_address = argv[2];
    } else if (argc >= 2 && std::string(argv[1]) == "--continue") {
      continue_part = true;
      argc -= 1;
      argv += 1;
      continue;
    } else {
      break;
    }
    argc -= 2;
    argv += 2;
  }
  if ((argc != 3 && argc != 4) || retries < -1) {
    fprintf(stderr, "usage: bench_fetch [--retries N] [--journal ADDRESS] [--continue] URL PATH [SHA256]\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::wstring path = Utf8ToWide(argv[2]);
  const std::string sha256 = argc == 4 ? argv[3] : "";

  auto ui_loop = std::make_unique<base::MessageLoop>(base::MessageLoop::kLoopUi);
  base::RegisterThreadLoop(base::kThreadUi, ui_loop.get());
  base::Thread io_thread;
  io_thread.SetName("io_thread");
  base::ThreadOptions options;
  options.loop_kind = base::MessageLoop::kLoopIo;
  if (!io_thread.Start(options)) return 3;
  base::RegisterThreadLoop(base::kThreadIo, io_thread.loop());

  Listener listener;
  int64_t bytes = -1;
  double start = 0;
  int attempts = 0;
  int64_t kept = -1;  // -1: no run failed
  {
    net::FetchRequest request(url, path, sha256);
    request.package.address = journal_address;
    if (continue_part) request.kept = KeptPartAt(path);
    if (continue_part) printf("continued=%lld ", static_cast<long long>(request.kept.bytes));
    base::scoped_refptr<net::URLFetcher> fetcher(new net::URLFetcher(request, &listener));
    start = BenchSeconds();
    fetcher->Start();
    ++attempts;
    ui_loop->Run();
    while (!listener.succeeded && attempts <= retries) {
      if (kept < 0) kept = fetcher->kept_bytes();
      // The installer's delay before a retry, counted in the time.
      Sleep(1000);
      fetcher->set_path(path + L"." + std::to_wstring(attempts));
      fetcher->Start();
      ++attempts;
      ui_loop->Run();
    }
    // The fetcher deletes its file when released: check it first.
    bytes = FileSize(fetcher->path());
  }

  PROCESS_MEMORY_COUNTERS_EX memory = {};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(),
                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
  bool ok = listener.succeeded && listener.last_fraction == 1.0;
  printf("seconds=%.6f bytes=%lld ok=%d progress_calls=%d private=%llu peak_private=%llu "
         "peak_ws=%llu",
         listener.end - start, static_cast<long long>(bytes), ok ? 1 : 0,
         listener.progress_calls, static_cast<unsigned long long>(memory.PrivateUsage),
         static_cast<unsigned long long>(memory.PeakPagefileUsage),
         static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  if (retries >= 0) printf(" attempts=%d kept=%lld", attempts, static_cast<long long>(kept));
  printf("\n");
  fflush(stdout);

  io_thread.Stop();
  ui_loop.reset();
  return ok ? 0 : 1;
}
