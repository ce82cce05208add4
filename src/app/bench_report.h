#ifndef ORV_BENCH_REPORT_H_
#define ORV_BENCH_REPORT_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>

// Milestones for the benchmarks and the end-to-end tests. Only when the
// environment variable ORV_BENCH_REPORT names a file, each call appends one
// line to it:
//   <event> <milliseconds since the process was created> <peak private bytes>
// and, with a detail, a space and the detail in UTF-8 (one line: line breaks
// become spaces). Otherwise it costs one cached look-up.
//
// The crash rows of the tests also set ORV_TEST_KILL_AT to an event: the
// process ends with exit code 99 the moment that event is reported, at a
// step no outside kill could hit reliably.
//
// Thread affinity: any thread.
void BenchReport(const char* event);
void BenchReport(const char* event, const std::wstring& detail);

// The processor time (kernel + user) one thread spends over an interval,
// beside the interval's wall time: Report appends the milestone |event|
// with the detail "<processor ms> <wall ms>". Without ORV_BENCH_REPORT
// neither call reads a clock.
//
// Thread affinity: Start and Report on the same thread, the one measured.
class BenchThreadInterval {
 public:
  // The first call starts the interval; later ones keep it.
  void Start();
  // Nothing unless started; the interval ends here.
  void Report(const char* event);

 private:
  bool started_ = false;
  uint64_t processor_start_ = 0;  // 100 ns units of this thread's time
  uint64_t wall_start_ = 0;       // 100 ns units of the system clock
};

#endif  // ORV_BENCH_REPORT_H_
