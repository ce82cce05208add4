// Times ExtractZip on one archive.
//   bench_unzip.exe [--threads N] [--over] Z:\archive.zip Z:\folder
// Without --threads, ExtractZip's own choice (the machine's processors).
// With --over, the archive is first unpacked untimed, so that the timed
// run replaces an earlier installation.
// Prints "seconds=S commit_seconds=C threads=N ok=1": C is the part from
// the last file staged to the end (the commit's renames and clean-up).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_clock.h"
#include "sys/string_util.h"
#include "archive/zip_extract.h"

int main(int argc, char** argv) {
  int threads = DefaultUnpackThreads();
  bool over = false;
  int arg = 1;
  for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (strcmp(argv[arg], "--threads") == 0 && arg + 1 < argc)
      threads = atoi(argv[++arg]);
    else if (strcmp(argv[arg], "--over") == 0)
      over = true;
    else
      threads = 0;
  }
  if (argc - arg != 2 || threads < 1) {
    fprintf(stderr, "usage: bench_unzip [--threads N] [--over] ARCHIVE FOLDER\n");
    return 2;
  }
  std::wstring archive = Utf8ToWide(argv[arg]);
  std::wstring folder = Utf8ToWide(argv[arg + 1]);
  if (over && ExtractZipWithThreads(archive, folder, threads) != UnpackResult::kUnpacked) return 1;
  double start = BenchSeconds();
  double staged = 0;
  bool ok = ExtractZipWithThreads(archive, folder, threads, [&staged] {
              staged = BenchSeconds();
              return true;
            }) == UnpackResult::kUnpacked;
  double end = BenchSeconds();
  printf("seconds=%.6f commit_seconds=%.6f threads=%d ok=%d\n", end - start,
         staged > 0 ? end - staged : 0.0, threads, ok ? 1 : 0);
  return ok ? 0 : 1;
}
