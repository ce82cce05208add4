// Times ExtractZip on one archive.
//   bench_unzip.exe [--threads N] Z:\archive.zip Z:\folder
// Without --threads, ExtractZip's own choice (the machine's processors).
// Prints "seconds=S threads=N ok=1".

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_clock.h"
#include "sys/string_util.h"
#include "sys/zip_extract.h"

int main(int argc, char** argv) {
  int threads = DefaultUnpackThreads();
  int arg = 1;
  if (argc == 5 && strcmp(argv[1], "--threads") == 0) {
    threads = atoi(argv[2]);
    arg = 3;
  }
  if (argc - arg != 2 || threads < 1) {
    fprintf(stderr, "usage: bench_unzip [--threads N] ARCHIVE FOLDER\n");
    return 2;
  }
  double start = BenchSeconds();
  bool ok = ExtractZipWithThreads(Utf8ToWide(argv[arg]), Utf8ToWide(argv[arg + 1]), threads);
  printf("seconds=%.6f threads=%d ok=%d\n", BenchSeconds() - start, threads, ok ? 1 : 0);
  return ok ? 0 : 1;
}
