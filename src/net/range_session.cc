/*
 * Asks one server for byte ranges over a lazily opened WinINet session and sorts each answer into
 * a RangeOutcome; the string overload collects the streaming one. The validator stays empty until
 * an answer passes the total and range checks. After that it is sent as If-Range and demanded of
 * every later answer. FetchSmallBody opens its own session on each call and shares only the
 * request flags and helpers.
 */
#include "net/range_session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "net/kept_part.h"
#include "net/url_fetcher.h"

namespace net {

namespace {

// Nothing goes into the user's browser cache, nothing is read back from it.
constexpr DWORD kRequestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD;

ScopedInternet OpenSession() {
  ScopedInternet internet(
      InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  // A session whose timeouts could not be applied is closed and reported as null.
  if (!internet || !ApplyTransferTimeouts(internet.get(), kFetchTimeoutMs)) return nullptr;
  return internet;
}

}  // namespace

RangeSession::RangeSession(std::function<std::string()> address, int64_t total,
                           const std::atomic<bool>& cancelled)
    : address_(std::move(address)), total_(total), cancelled_(cancelled) {}

RangeOutcome RangeSession::Read(int64_t first, int64_t last, std::string* body) {
  body->clear();
  RangeOutcome outcome = Read(first, last, [body](const char* bytes, size_t length) {
    body->append(bytes, length);
    return true;
  });
  // Bytes from a read that did not end in kRead are cleared, so the caller never holds an
  // unvouched body.
  if (outcome != RangeOutcome::kRead) body->clear();
  return outcome;
}

RangeOutcome RangeSession::Read(int64_t first, int64_t last, const RangeSink& sink) {
  // Checked before any request: with a total of 1000, 0-999 is asked, while 0-1000 fails at once.
  if (cancelled_ || first < 0 || last < first || last >= total_) return RangeOutcome::kFailed;
  // The session opens on the first Read and is kept, so later requests reuse its connections; if
  // opening fails, the next Read tries again.
  if (!internet_) internet_ = OpenSession();
  if (!internet_) return RangeOutcome::kFailed;
  std::string range = std::to_string(first) + "-" + std::to_string(last);
  std::string headers = "Range: bytes=" + range + "\r\n";
  if (!validator_.empty()) headers += "If-Range: " + validator_ + "\r\n";
  // Counted before the request is sent, so failed and refused requests count too.
  ++requests_;
  std::string status;
  ScopedInternet request =
      OpenFollowingRedirects(internet_.get(), address_(), kRequestFlags, headers, true, &status);
  if (!request) {
    // A 416 comes back as a failed open with its status kept.
    if (status == "416") return RangeOutcome::kUnsatisfiable;
    return RangeOutcome::kFailed;
  }
  // The whole body would follow a 200; this session does not read it.
  if (status == "200") return RangeOutcome::kWholeFile;
  int64_t got_first = 0, got_last = 0, got_total = 0;
  if (!ParseContentRange(HeaderText(request.get(), HTTP_QUERY_CONTENT_RANGE), &got_first,
                         &got_last, &got_total))
    return RangeOutcome::kWrongRange;
  std::string validator = ResponseValidator(request.get());
  // The validator is stored only further down, after the range checks, so an answer with the wrong
  // range never sets it.
  if (got_total != total_ || validator.empty() ||
      (!validator_.empty() && validator != validator_))
    return RangeOutcome::kChanged;
  // Content-Length must equal the span: 100-199 needs exactly 100.
  if (got_first != first || got_last != last || ContentLength(request.get()) != last - first + 1)
    return RangeOutcome::kWrongRange;
  validator_ = validator;
  std::vector<char> buffer(kBodyReadBytes);
  int64_t left = last - first + 1;
  for (;;) {
    if (cancelled_) return RangeOutcome::kFailed;
    DWORD read = 0;
    // Once the range is in, one more read must find its end.
    DWORD want = static_cast<DWORD>(std::min<int64_t>(kBodyReadBytes, std::max<int64_t>(left, 1)));
    if (!InternetReadFile(request.get(), buffer.data(), want, &read))
      return RangeOutcome::kFailed;
    // A zero read marks the body's end: kRead only when the whole range has arrived.
    if (read == 0) return left == 0 ? RangeOutcome::kRead : RangeOutcome::kWrongRange;
    // More than is left means the server sends past the range.
    if (static_cast<int64_t>(read) > left) return RangeOutcome::kWrongRange;
    if (!sink(buffer.data(), read)) return RangeOutcome::kFailed;
    left -= read;
  }
}

bool FetchSmallBody(const std::string& url, size_t max_bytes,
                    const std::atomic<bool>& cancelled, std::string* body) {
  body->clear();
  ScopedInternet internet = OpenSession();
  if (!internet || cancelled) return false;
  std::string status;
  ScopedInternet request =
      OpenFollowingRedirects(internet.get(), url, kRequestFlags, "", false, &status);
  if (!request) return false;
  // A positive length must fit |max_bytes| before any byte is read.
  int64_t length = ContentLength(request.get());
  if (length > 0) {
    return static_cast<uint64_t>(length) <= max_bytes &&
           ReadExactBody(request.get(), length, cancelled, body);
  }
  // Without a length (chunked): read to the end, never past the limit.
  char buffer[64 * 1024];
  while (!cancelled) {
    DWORD read = 0;
    if (!InternetReadFile(request.get(), buffer, sizeof(buffer), &read)) return false;
    if (read == 0) return true;
    // Checked before appending, so |body| never grows past |max_bytes|.
    if (body->size() + read > max_bytes) return false;
    body->append(buffer, read);
  }
  // Reached only when |cancelled| is set between reads.
  return false;
}

}  // namespace net
