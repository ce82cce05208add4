// Byte ranges of one file on a server, asked one request at a time on one
// WinINet session (its connections kept alive between requests), each
// answer held to be exactly the bytes asked of the same version of the
// file: what an update fetches of a package instead of the whole of it.
//
// Thread affinity: one thread at a time, which blocks in Read; |cancelled|
// may be set from any thread and ends a Read at its next check.

#ifndef NET_RANGE_SESSION_H_
#define NET_RANGE_SESSION_H_

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "net/wininet_request.h"

namespace net {

enum class RangeOutcome {
  kRead,           // exactly the bytes asked, of the version first answered
  kFailed,         // no answer, a network fault, another status, or cancelled
  kWholeFile,      // 200: the server ignored the range (or the If-Range)
  kUnsatisfiable,  // 416
  kWrongRange,     // another Content-Range or length, or a body short or long
  kChanged,        // another total, or a validator other than the first one
};

// Takes a read's bytes in order as they arrive; false stops the read.
using RangeSink = std::function<bool(const char* bytes, size_t length)>;

class RangeSession {
 public:
  // |address| gives the file's address anew for each request (a signed
  // address expires); |total| is the file's size as published.
  RangeSession(std::function<std::string()> address, int64_t total,
               const std::atomic<bool>& cancelled);

  // Bytes |first|..|last| (inclusive) into |body|. The first answer's
  // validator (its ETag, or Last-Modified) is asked for with If-Range by
  // every later request and must come back with each.
  RangeOutcome Read(int64_t first, int64_t last, std::string* body);
  // The same, the body streamed to |sink| once the answer's headers held:
  // only kRead vouches for the bytes it took (a body cut short, too long or
  // refused by the sink is kWrongRange or kFailed).
  RangeOutcome Read(int64_t first, int64_t last, const RangeSink& sink);

  // Requests sent so far, redirects not counted.
  int requests() const { return requests_; }

 private:
  std::function<std::string()> address_;
  const int64_t total_;
  const std::atomic<bool>& cancelled_;
  ScopedInternet internet_;
  std::string validator_;
  int requests_ = 0;
};

// The whole body of |url| into |body| when it answers 200 with at most
// |max_bytes| (a manifest); false otherwise or when |cancelled| is set.
bool FetchSmallBody(const std::string& url, size_t max_bytes,
                    const std::atomic<bool>& cancelled, std::string* body);

}  // namespace net

#endif  // NET_RANGE_SESSION_H_
