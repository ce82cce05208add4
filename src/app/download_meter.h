// Measures a download as the user sees it: what has arrived, the speed as a
// moving average over the last few seconds and whether nothing has arrived
// for a while. It counts only what arrives while it watches, so a part kept
// from an earlier run (or attempt) starts "arrived" without adding to the
// speed.
//
// Thread affinity: none (plain data). Times are monotonic milliseconds from
// the caller's clock.

#ifndef APP_DOWNLOAD_METER_H_
#define APP_DOWNLOAD_METER_H_

#include "app/app_layer.h"

#include <cstdint>
#include <deque>

// What the meter reads at one moment.
struct DownloadReading {
  int64_t arrived = 0;
  int64_t total = 0;           // 0: not known
  double bytes_per_second = -1;  // below 0: not known yet
  bool stalled = false;        // nothing arrived for kStallMs
};

class DownloadMeter {
 public:
  // The moving average's span.
  static constexpr int64_t kWindowMs = 5000;
  // A speed is shown once this much time has been measured.
  static constexpr int64_t kFirstSpeedMs = 1000;
  // Nothing arrived for this long: the connection is waiting.
  static constexpr int64_t kStallMs = 10000;

  // The file holds |arrived| of |total| bytes at |now_ms|. Fewer bytes than
  // before mean a new attempt started over: the speed is measured afresh.
  void Add(int64_t now_ms, int64_t arrived, int64_t total);
  DownloadReading Read(int64_t now_ms) const;
  bool started() const { return !samples_.empty(); }

 private:
  struct Sample {
    int64_t ms;
    int64_t arrived;
  };
  // Oldest first; the first is at or before the window's start once the
  // meter has watched longer than the window.
  std::deque<Sample> samples_;
  int64_t total_ = 0;
  int64_t last_growth_ms_ = 0;  // when bytes last arrived (or the watch began)
};

#endif  // APP_DOWNLOAD_METER_H_
