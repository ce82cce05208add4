#include "archive/zip_tail.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kMaxComment = 0xFFFF;

uint64_t LittleEndian(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool FindCentralDirectory(const std::string& tail, int64_t tail_start, int64_t total,
                          int64_t* start) {
  // total < tail_start first: the difference of two hostile values may
  // not fit otherwise.
  if (tail_start < 0 || total < tail_start ||
      static_cast<uint64_t>(total - tail_start) != tail.size() || tail.size() < kEndBytes)
    return false;
  size_t lowest = tail.size() >= kEndBytes + kMaxComment ? tail.size() - kEndBytes - kMaxComment
                                                         : 0;
  size_t end = tail.size() - kEndBytes + 1;
  bool found = false;
  while (end-- > lowest) {
    if (LittleEndian(tail, end, 4) == kEndSignature) {
      found = true;
      break;
    }
  }
  if (!found) return false;

  uint64_t directory_bytes = LittleEndian(tail, end + 12, 4);
  int64_t record = tail_start + static_cast<int64_t>(end);
  if (end >= kZip64LocatorBytes &&
      LittleEndian(tail, end - kZip64LocatorBytes, 4) == kZip64LocatorSignature) {
    uint64_t zip64_end = LittleEndian(tail, end - kZip64LocatorBytes + 8, 8);
    // Nothing added to the hostile offset: near 2^64 the sum wraps, and the
    // record would be read from before the tail.
    if (zip64_end < static_cast<uint64_t>(tail_start) || tail.size() < kZip64EndBytes ||
        zip64_end - static_cast<uint64_t>(tail_start) > tail.size() - kZip64EndBytes)
      return false;
    size_t at = static_cast<size_t>(zip64_end - static_cast<uint64_t>(tail_start));
    if (LittleEndian(tail, at, 4) != kZip64EndSignature) return false;
    directory_bytes = LittleEndian(tail, at + 40, 8);
    record = static_cast<int64_t>(zip64_end);
  }
  // The directory sits right before its end record, whatever offset the
  // record names (an archive may have bytes in front of it).
  if (directory_bytes > static_cast<uint64_t>(record)) return false;
  *start = record - static_cast<int64_t>(directory_bytes);
  return true;
}
