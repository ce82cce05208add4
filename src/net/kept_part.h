// What a dropped package transfer keeps for the next attempt, and the rules
// a range answer must meet to continue it.
//
// Thread affinity: none; plain values and functions.

#ifndef NET_KEPT_PART_H_
#define NET_KEPT_PART_H_

#include <cstdint>
#include <string>

namespace net {

// The first |bytes| of a |total|-byte body, written to |path| by an attempt
// whose answer allowed ranges and named |validator|.
struct KeptPart {
  std::wstring path;  // empty: nothing kept
  int64_t bytes = 0;
  int64_t total = 0;
  std::string validator;  // a strong ETag or a Last-Modified date, as sent

  bool empty() const { return path.empty(); }
};

// The validator an answer offers for a later If-Range: its ETag unless weak
// (W/ ones never match an If-Range), else its Last-Modified; empty if none.
std::string ValidatorOf(const std::string& etag, const std::string& last_modified);

// True when an answer's Accept-Ranges value promises byte ranges.
bool AcceptsByteRanges(const std::string& accept_ranges);

// The request headers that ask for the rest of |part|, CRLF-terminated.
std::string RestOfPartHeaders(const KeptPart& part);

// Reads a Content-Range of the form "bytes FIRST-LAST/TOTAL" with
// FIRST <= LAST < TOTAL; false for anything else.
bool ParseContentRange(const std::string& content_range, int64_t* first, int64_t* last,
                       int64_t* total);

// True when a 206 answer continues |part|: its Content-Range is exactly
// "bytes <part.bytes>-<total - 1>/<total>" with the kept total, its
// Content-Length covers that range, and any validator it names is the kept
// one.
bool ContinuesPart(const KeptPart& part, const std::string& content_range,
                   int64_t content_length, const std::string& validator);

}  // namespace net

#endif  // NET_KEPT_PART_H_
