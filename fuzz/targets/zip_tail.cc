// The archive's last bytes as a hostile server sends them ahead of the body,
// with the range it claims for them: FindCentralDirectory on its own, every
// argument from the input, so that offsets and sizes near the ends of their
// types are reached, not only those of tails cut from a real file.
//
// Input: one byte of how, tail_start and one more value (int64, little
// endian), then the tail. The server's tail usually agrees with its range,
// so most ways keep total - tail_start equal to the tail's length.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/targets/check.h"
#include "archive/zip_tail.h"

namespace {

constexpr size_t kHeaderBytes = 17;
constexpr size_t kEndBytes = 22;
constexpr size_t kLocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kMaxComment = 0xFFFF;

uint64_t Field(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool Signature(const std::string& bytes, size_t at, const char* four) {
  return at <= bytes.size() && bytes.size() - at >= 4 && memcmp(&bytes[at], four, 4) == 0;
}

// Where the last end record lies in |tail|, looked for as unpacking does.
bool LastEndRecord(const std::string& tail, size_t* at) {
  if (tail.size() < kEndBytes) return false;
  size_t lowest = tail.size() > kEndBytes + kMaxComment ? tail.size() - kEndBytes - kMaxComment : 0;
  for (size_t i = tail.size() - kEndBytes + 1; i-- > lowest;) {
    if (Signature(tail, i, "PK\x05\x06")) {
      *at = i;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const uint8_t how = data[0];
  int64_t tail_start = 0, other = 0;
  memcpy(&tail_start, data + 1, 8);
  memcpy(&other, data + 9, 8);
  std::string tail(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  // A long tail, for the end record's search window: cheaper than inputs
  // of 64 KiB.
  if (how & 4) tail.insert(0, kMaxComment + 1, 'x');
  const int64_t length = static_cast<int64_t>(tail.size());

  int64_t total = other;
  switch (how & 3) {
    case 0:  // tail and range agree
      if (__builtin_add_overflow(tail_start, length, &total)) total = other;
      break;
    case 1:  // total as sent
      break;
    case 2:  // agree but for a little
      if (__builtin_add_overflow(tail_start, length, &total) ||
          __builtin_add_overflow(total, static_cast<int8_t>(other), &total))
        total = other;
      break;
    case 3:  // total as sent, the tail ending there
      if (__builtin_sub_overflow(other, length, &tail_start)) tail_start = 0;
      break;
  }

  int64_t start = -1;
  if (!FindCentralDirectory(tail, tail_start, total, &start)) return 0;

  // Only a tail that is the range it claims, from a file's first byte on.
  FUZZ_CHECK(tail_start >= 0 && total >= tail_start && total - tail_start == length);
  FUZZ_CHECK(0 <= start && start < total);
  size_t end = 0;
  FUZZ_CHECK(LastEndRecord(tail, &end));
  // The records used lie inside the tail, and the directory before them.
  size_t used = end;
  if (end >= kLocatorBytes && Signature(tail, end - kLocatorBytes, "PK\x06\x07")) {
    uint64_t zip64_end = Field(tail, end - kLocatorBytes + 8, 8);
    FUZZ_CHECK(zip64_end >= static_cast<uint64_t>(tail_start));
    FUZZ_CHECK(zip64_end - static_cast<uint64_t>(tail_start) <= tail.size() &&
               tail.size() - (zip64_end - static_cast<uint64_t>(tail_start)) >= kZip64EndBytes);
    size_t at = static_cast<size_t>(zip64_end - static_cast<uint64_t>(tail_start));
    FUZZ_CHECK(Signature(tail, at, "PK\x06\x06"));
    FUZZ_CHECK(start <= static_cast<int64_t>(zip64_end));
    used = at < end - kLocatorBytes ? at : end - kLocatorBytes;
  } else {
    FUZZ_CHECK(start <= tail_start + static_cast<int64_t>(end));
  }

  // A tail starting later, still holding those records, finds the same.
  if (used > 0) {
    int64_t again = -1;
    FUZZ_CHECK(FindCentralDirectory(tail.substr(used), tail_start + static_cast<int64_t>(used),
                                    total, &again));
    FUZZ_CHECK(again == start);
  }
  return 0;
}
