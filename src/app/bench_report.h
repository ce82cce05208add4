#ifndef ORV_BENCH_REPORT_H_
#define ORV_BENCH_REPORT_H_

#include "app/app_layer.h"

#include <string>

// Milestones for the benchmarks and the end-to-end tests. Only when the
// environment variable ORV_BENCH_REPORT names a file, each call appends one
// line to it:
//   <event> <milliseconds since the process was created> <peak private bytes>
// and, with a detail, a space and the detail in UTF-8 (one line: line breaks
// become spaces). Otherwise it costs one cached look-up.
//
// Thread affinity: any thread.
void BenchReport(const char* event);
void BenchReport(const char* event, const std::wstring& detail);

#endif  // ORV_BENCH_REPORT_H_
