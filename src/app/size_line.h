// The download panel's size line: what has arrived of the package, the
// speed and the time left, in the system's language, for example
// "1.21 GB / 4.20 GB  ·  12.3 MB/s  ·  4 min left".
//
// Thread affinity: none (pure functions).

#ifndef APP_SIZE_LINE_H_
#define APP_SIZE_LINE_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>

#include "app/download_meter.h"

// Binary multiples with three significant digits, as Windows writes file
// sizes: "999 B", "0.98 KB", "12.3 MB", "1.21 GB".
std::wstring FormatByteSize(int64_t bytes);
// "12.3 MB/s".
std::wstring FormatSpeed(double bytes_per_second);
// Rounded as a person reads it: seconds below a minute, then minutes, then
// hours and minutes ("45 s left", "4 min left", "2 h 5 min left").
std::wstring FormatTimeLeft(int64_t seconds, bool chinese);
// The whole line; "—" for a speed and a time not known yet, and the
// connection's wait instead of both once the download has stalled.
std::wstring SizeLineText(const DownloadReading& reading, bool chinese);

#endif  // APP_SIZE_LINE_H_
