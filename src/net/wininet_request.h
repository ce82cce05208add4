// One WinINet request and what its answer says: the redirects followed
// here (never from https to http), the status, headers and a body of an
// announced length.
//
// Thread affinity: any thread that may block; plain functions over handles
// the caller owns.

#ifndef NET_WININET_REQUEST_H_
#define NET_WININET_REQUEST_H_

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace net {

// Redirects followed before a request fails.
constexpr int kMaxRedirects = 10;
// Bytes asked of each InternetReadFile by ReadExactBody.
constexpr DWORD kBodyReadBytes = 256 * 1024;

struct InternetCloser {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using ScopedInternet = std::unique_ptr<void, InternetCloser>;

// A transfer's send and receive timeouts (twice |timeout_ms|), its connect
// timeout and retries, on |handle| and what is opened through it.
bool ApplyTransferTimeouts(HINTERNET handle, DWORD timeout_ms);

// The status line's code as text, empty when it cannot be read.
std::string StatusText(HINTERNET request);

// The request for |url| once the redirects are followed, holding a final
// status of "200" (or "206" when |partial_ok|); null otherwise, with the
// last status seen in |*status| (empty when no answer came). |headers| go
// with every hop. Only http and https targets are followed, and never from
// https to http.
ScopedInternet OpenFollowingRedirects(HINTERNET internet, std::string url, DWORD flags,
                                      const std::string& headers, bool partial_ok,
                                      std::string* status);

// A response header as text, empty when it is missing.
std::string HeaderText(HINTERNET request, DWORD query);

// The answer's validator (ValidatorOf its ETag and Last-Modified).
std::string ResponseValidator(HINTERNET request);

// The answer's Content-Length, 0 when it is missing or not a number.
int64_t ContentLength(HINTERNET request);

// Reads exactly |length| body bytes into |body|; false when fewer arrive,
// more follow, or |cancelled| is set.
bool ReadExactBody(HINTERNET request, int64_t length, const std::atomic<bool>& cancelled,
                   std::string* body);

}  // namespace net

#endif  // NET_WININET_REQUEST_H_
