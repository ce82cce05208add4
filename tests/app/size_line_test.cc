// The download panel's size line: sizes at every unit boundary, speeds,
// times left in both languages, and what the meter reads from a download's
// progress over time (a kept part, a new attempt, a pause, a stall).

#include "app/size_line.h"

#include <gtest/gtest.h>

#include "app/download_meter.h"

namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;
constexpr int64_t kGiB = 1024 * kMiB;

TEST(SizeLineTest, SizesKeepThreeDigitsInBinaryUnits) {
  const struct {
    int64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {-5, L"0 B"},
      {0, L"0 B"},
      {999, L"999 B"},
      {1000, L"0.98 KB"},  // up before a fourth digit
      {1023, L"1.00 KB"},
      {kKiB, L"1.00 KB"},
      {10 * kKiB - 6, L"9.99 KB"},
      {10 * kKiB - 5, L"10.0 KB"},
      {100 * kKiB - 52, L"99.9 KB"},
      {100 * kKiB, L"100 KB"},
      {999 * kKiB, L"999 KB"},
      {1000 * kKiB, L"0.98 MB"},
      {kMiB, L"1.00 MB"},
      {12 * kMiB + 300 * kKiB, L"12.3 MB"},
      {kGiB - 1, L"1.00 GB"},
      {1299227607, L"1.21 GB"},
      {4509715660, L"4.20 GB"},
      {1000 * kGiB, L"0.98 TB"},
      {INT64_MAX, L"8.00 EB"},  // the last unit takes whatever is left
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(SizeLineTest, SpeedsAreSizesASecond) {
  EXPECT_EQ(FormatSpeed(12.3 * kMiB), L"12.3 MB/s");
  EXPECT_EQ(FormatSpeed(999.4), L"999 B/s");
  EXPECT_EQ(FormatSpeed(0), L"0 B/s");
  EXPECT_EQ(FormatSpeed(-1), L"0 B/s");
  EXPECT_EQ(FormatSpeed(125000000), L"119 MB/s");
}

TEST(SizeLineTest, TimesLeftAreRoundedAsAPersonReadsThem) {
  const struct {
    int64_t seconds;
    const wchar_t* english;
    const wchar_t* chinese;
  } cases[] = {
      {-3, L"0 s left", L"剩余 0 秒"},
      {1, L"1 s left", L"剩余 1 秒"},
      {59, L"59 s left", L"剩余 59 秒"},
      {60, L"1 min left", L"剩余 1 分钟"},
      {89, L"1 min left", L"剩余 1 分钟"},
      {90, L"2 min left", L"剩余 2 分钟"},
      {3569, L"59 min left", L"剩余 59 分钟"},
      {3570, L"1 h left", L"剩余 1 小时"},  // 59.5 minutes read as an hour
      {3600 + 5 * 60, L"1 h 5 min left", L"剩余 1 小时 5 分钟"},
      {26 * 3600 + 59 * 60 + 40, L"27 h left", L"剩余 27 小时"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTimeLeft(c.seconds, false), c.english) << c.seconds;
    EXPECT_EQ(FormatTimeLeft(c.seconds, true), c.chinese) << c.seconds;
  }
}

TEST(SizeLineTest, TheLineInBothLanguages) {
  const struct {
    DownloadReading reading;
    const wchar_t* english;
    const wchar_t* chinese;
  } cases[] = {
      {{1299227607, 4509715660, 12.3 * kMiB, false},
       L"1.21 GB / 4.20 GB  \u00B7  12.3 MB/s  \u00B7  4 min left",
       L"1.21 GB / 4.20 GB  \u00B7  12.3 MB/s  \u00B7  剩余 4 分钟"},
      // No speed yet.
      {{0, 4509715660, -1, false}, L"0 B / 4.20 GB  \u00B7  \u2014  \u00B7  \u2014",
       L"0 B / 4.20 GB  \u00B7  \u2014  \u00B7  \u2014"},
      // Nothing arrives: no time left at all.
      {{5 * kMiB, 10 * kMiB, 0, false}, L"5.00 MB / 10.0 MB  \u00B7  0 B/s  \u00B7  \u2014",
       L"5.00 MB / 10.0 MB  \u00B7  0 B/s  \u00B7  \u2014"},
      // Stalled: the wait instead of an ever-growing time.
      {{5 * kMiB, 10 * kMiB, 20, true},
       L"5.00 MB / 10.0 MB  \u00B7  Waiting for the connection...",
       L"5.00 MB / 10.0 MB  \u00B7  正在等待网络连接..."},
      // The last bytes: the time rounds up, never to nothing while some are due.
      {{10 * kMiB - 1, 10 * kMiB, kMiB, false}, L"10.0 MB / 10.0 MB  \u00B7  1.00 MB/s  \u00B7  1 s left",
       L"10.0 MB / 10.0 MB  \u00B7  1.00 MB/s  \u00B7  剩余 1 秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SizeLineText(c.reading, false), c.english);
    EXPECT_EQ(SizeLineText(c.reading, true), c.chinese);
  }
}

// A download as the meter sees it: (ms, arrived) samples, then a reading.
struct Step {
  int64_t ms;
  int64_t arrived;
};

DownloadReading ReadAfter(const std::vector<Step>& steps, int64_t read_ms, int64_t total = 100 * kMiB) {
  DownloadMeter meter;
  for (const Step& step : steps) meter.Add(step.ms, step.arrived, total);
  return meter.Read(read_ms);
}

TEST(DownloadMeterTest, SpeedIsTheLastSecondsOfThisRunOnly) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    int64_t read_ms;
    int64_t arrived;
    double speed;  // bytes a second; below 0: not known
    bool stalled;
  } cases[] = {
      {"nothing measured for a second yet", {{0, 0}, {500, kMiB}}, 900, kMiB, -1, false},
      {"steady 1 MiB/s", {{0, 0}, {1000, kMiB}, {2000, 2 * kMiB}}, 2000, 2 * kMiB, kMiB, false},
      {"a kept part arrives at once and adds nothing to the speed",
       {{0, 40 * kMiB}, {1000, 41 * kMiB}, {2000, 42 * kMiB}}, 2000, 42 * kMiB, kMiB, false},
      {"only the window's last five seconds count",
       {{0, 0}, {1000, 50 * kMiB}, {6000, 50 * kMiB + kMiB}, {11000, 50 * kMiB + 6 * kMiB}},
       11000, 56 * kMiB, kMiB, false},
      {"a pause slows the average down", {{0, 0}, {1000, 2 * kMiB}}, 2000, 2 * kMiB, kMiB, false},
      {"an attempt starting over is measured afresh",
       {{0, 0}, {4000, 60 * kMiB}, {6000, kMiB}, {7000, 3 * kMiB}}, 7000, 3 * kMiB, 2 * kMiB,
       false},
      {"a new attempt gets a second before its speed shows",
       {{0, 0}, {4000, 60 * kMiB}, {6000, kMiB}, {6500, 2 * kMiB}}, 6500, 2 * kMiB, -1, false},
      {"just under ten seconds without a byte", {{0, 0}, {1000, kMiB}}, 10999, kMiB, 0, false},
      {"ten seconds without a byte: stalled", {{0, 0}, {1000, kMiB}}, 11000, kMiB, 0, true},
      {"the same count again is no progress", {{0, 0}, {1000, kMiB}, {9000, kMiB}}, 11000, kMiB,
       0, true},
      {"nothing at all since the start", {{0, 0}}, 10000, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadReading reading = ReadAfter(c.steps, c.read_ms);
    EXPECT_EQ(reading.arrived, c.arrived);
    EXPECT_EQ(reading.total, 100 * kMiB);
    if (c.speed < 0) EXPECT_LT(reading.bytes_per_second, 0);
    else EXPECT_NEAR(reading.bytes_per_second, c.speed, 1.0);
    EXPECT_EQ(reading.stalled, c.stalled);
  }
}

TEST(DownloadMeterTest, ManySamplesKeepTheWindowsAverage) {
  // 600 reports a second, as at gigabit: the reading is still the window's.
  DownloadMeter meter;
  int64_t arrived = 0;
  for (int64_t ms = 0; ms <= 20000; ms += 2) {
    arrived += ms < 10000 ? 2 * 1024 : 1024;  // 1 MiB/s, then half that
    meter.Add(ms, arrived, INT64_MAX);
  }
  EXPECT_NEAR(meter.Read(20000).bytes_per_second, 512000, 1000);
  EXPECT_FALSE(meter.Read(20000).stalled);
  EXPECT_EQ(DownloadMeter().Read(0).bytes_per_second < 0, true) << "nothing added: nothing known";
}

}  // namespace
