/*
 * Formats the download status line: the bytes that have arrived, the total, the speed and the time
 * left, in English or Chinese. SizeLineText chooses between a stalled notice, dashes for an
 * unknown speed, and a time left computed as the remaining bytes over the measured speed.
 */
#include "app/size_line.h"

#include <cmath>
#include <cwchar>

namespace {

constexpr wchar_t kSeparator[] = L"  \u00B7  ";
constexpr wchar_t kUnknown[] = L"\u2014";

std::wstring Number(double value, int decimals) {
  wchar_t text[32];
  swprintf(text, 32, L"%.*f", decimals, value);
  return text;
}

}  // namespace

std::wstring FormatByteSize(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes < 1000) return std::to_wstring(bytes) + L" B";
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
  constexpr size_t kLast = sizeof(kUnits) / sizeof(kUnits[0]) - 1;
  // Example: 1,536,000 bytes is 1500 KB, which is at least 999.5, so it becomes 1.46 MB with two
  // decimals.
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Up a unit before the figure would need a fourth digit.
  while (value >= 999.5 && unit < kLast) {
    value /= 1024.0;
    ++unit;
  }
  // These thresholds keep about three significant digits: 9.99, 99.9, 999.
  int decimals = value < 9.995 ? 2 : (value < 99.95 ? 1 : 0);
  return Number(value, decimals) + L" " + kUnits[unit];
}

std::wstring FormatSpeed(double bytes_per_second) {
  if (!(bytes_per_second > 0)) bytes_per_second = 0;
  return FormatByteSize(static_cast<int64_t>(std::llround(bytes_per_second))) + L"/s";
}

std::wstring FormatTimeLeft(int64_t seconds, bool chinese) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) {
    std::wstring n = std::to_wstring(seconds);
    return chinese ? L"剩余 " + n + L" 秒" : n + L" s left";
  }
  // Minutes are rounded to the nearest whole minute: 89 s gives 119 / 60 = 1 min. 3599 s gives 60
  // min, which goes to the hour branch and prints "1 h left".
  int64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) {
    std::wstring n = std::to_wstring(minutes);
    return chinese ? L"剩余 " + n + L" 分钟" : n + L" min left";
  }
  std::wstring h = std::to_wstring(minutes / 60);
  int64_t rest = minutes % 60;
  if (rest == 0) return chinese ? L"剩余 " + h + L" 小时" : h + L" h left";
  std::wstring m = std::to_wstring(rest);
  return chinese ? L"剩余 " + h + L" 小时 " + m + L" 分钟" : h + L" h " + m + L" min left";
}

std::wstring SizeLineText(const DownloadReading& reading, bool chinese) {
  std::wstring line = FormatByteSize(reading.arrived);
  if (reading.total > 0) line += L" / " + FormatByteSize(reading.total);
  if (reading.stalled)
    return line + kSeparator +
           (chinese ? L"正在等待网络连接..." : L"Waiting for the connection...");
  if (reading.bytes_per_second < 0) return line + kSeparator + kUnknown + kSeparator + kUnknown;
  line += kSeparator + FormatSpeed(reading.bytes_per_second) + kSeparator;
  // An unknown total, or a speed below 1 B/s, shows a dash instead of a huge time.
  if (reading.total <= 0 || reading.bytes_per_second < 1) return line + kUnknown;
  double left = static_cast<double>(reading.total - reading.arrived) / reading.bytes_per_second;
  // Rounded up, so a fraction of a second left still shows 1 s.
  return line + FormatTimeLeft(static_cast<int64_t>(std::ceil(left)), chinese);
}
