/*
 * Platform-free string rules for continuing a kept part: picking the validator, reading
 * Accept-Ranges, building the Range and If-Range request headers, and checking a 206 answer
 * against the part. ContinuesPart relies on ParseContentRange, which is built from the two small
 * readers below.
 */
#include "net/kept_part.h"

#include <cctype>

#include "sys/decimal.h"

namespace net {

namespace {

// Reads the decimal count at |*p| and moves past it; false when there are
// no digits or the count passes INT64_MAX.
bool ReadCount(const char** p, int64_t* value) {
  LeadingDecimal count = ReadLeadingDecimal(*p);
  if (!count.FitsIn(INT64_MAX)) return false;
  *p += count.digits;
  *value = static_cast<int64_t>(count.value);
  return true;
}

bool ReadChar(const char** p, char c) {
  if (**p != c) return false;
  ++*p;
  return true;
}

}  // namespace

std::string ValidatorOf(const std::string& etag, const std::string& last_modified) {
  // compare(0, 2, …) looks only at the first two characters, so a weak tag such as W/"x" falls
  // back to Last-Modified, while a strong "x" is returned as it is.
  if (!etag.empty() && etag.compare(0, 2, "W/") != 0) return etag;
  return last_modified;
}

bool AcceptsByteRanges(const std::string& accept_ranges) {
  std::string lower;
  for (char c : accept_ranges) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // A substring search after lowering: "Bytes" and "none, bytes" both count, "none" does not.
  return lower.find("bytes") != std::string::npos;
}

std::string RestOfPartHeaders(const KeptPart& part) {
  return "Range: bytes=" + std::to_string(part.bytes) + "-\r\nIf-Range: " + part.validator +
         "\r\n";
}

bool ParseContentRange(const std::string& content_range, int64_t* first, int64_t* last,
                       int64_t* total) {
  const char* p = content_range.c_str();
  if (content_range.compare(0, 6, "bytes ") != 0) return false;
  // "bytes 100-199/200" gives 100, 199 and 200; any trailing character fails the *p == '\0' test.
  p += 6;
  return ReadCount(&p, first) && ReadChar(&p, '-') && ReadCount(&p, last) &&
         ReadChar(&p, '/') && ReadCount(&p, total) && *p == '\0' && *first <= *last &&
         *last < *total;
}

bool ContinuesPart(const KeptPart& part, const std::string& content_range,
                   int64_t content_length, const std::string& validator) {
  int64_t first = 0, last = 0, total = 0;
  if (!ParseContentRange(content_range, &first, &last, &total)) return false;
  // For a kept part of 100 bytes out of 300, only "bytes 100-299/300" continues it, and only with
  // a Content-Length of 200.
  if (first != part.bytes || total != part.total || last != total - 1) return false;
  if (content_length != total - first) return false;
  return validator.empty() || validator == part.validator;
}

}  // namespace net
