#include "app/download_meter.h"

void DownloadMeter::Add(int64_t now_ms, int64_t arrived, int64_t total) {
  total_ = total;
  if (samples_.empty() || arrived < samples_.back().arrived) {
    // A start, or an attempt that could not continue the file.
    samples_.clear();
    samples_.push_back({now_ms, arrived});
    last_growth_ms_ = now_ms;
    return;
  }
  if (arrived == samples_.back().arrived) return;
  samples_.push_back({now_ms, arrived});
  last_growth_ms_ = now_ms;
  // Keep one sample at or before the window's start as the average's base.
  while (samples_.size() > 2 && samples_[1].ms <= now_ms - kWindowMs) samples_.pop_front();
}

DownloadReading DownloadMeter::Read(int64_t now_ms) const {
  DownloadReading reading;
  if (samples_.empty()) return reading;
  reading.arrived = samples_.back().arrived;
  reading.total = total_;
  reading.stalled = now_ms - last_growth_ms_ >= kStallMs;
  // The base: the latest sample at or before the window's start, else the
  // first; the average runs from it to now, so a pause slows it down.
  const Sample* base = &samples_.front();
  for (const Sample& sample : samples_) {
    if (sample.ms > now_ms - kWindowMs) break;
    base = &sample;
  }
  int64_t span_ms = now_ms - base->ms;
  if (now_ms - samples_.front().ms >= kFirstSpeedMs && span_ms > 0)
    reading.bytes_per_second =
        static_cast<double>(reading.arrived - base->arrived) * 1000.0 / static_cast<double>(span_ms);
  return reading;
}
