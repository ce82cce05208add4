/*
 * Low-level WinINet steps for the fetcher: opening a URL while following redirects here rather
 * than in WinINet, reading response headers as strings, setting transfer timeouts, and reading a
 * body of exact length. OpenFollowingRedirects sends each hop with INTERNET_FLAG_NO_AUTO_REDIRECT,
 * reads the status with StatusText and the next address with RedirectTarget. HeaderText serves
 * ResponseValidator and callers' Content-Range checks. ReadExactBody polls the caller's cancel
 * flag between reads.
 */
#include "net/wininet_request.h"

#include <algorithm>
#include <vector>

#include "net/kept_part.h"
#include "net/transfer_headers.h"

namespace net {

namespace {

// The Location of a redirect, made absolute against |base|; empty when it
// is missing or cannot be combined.
std::string RedirectTarget(HINTERNET request, const std::string& base) {
  std::vector<char> location(2048);
  DWORD length = static_cast<DWORD>(location.size());
  if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location.data(), &length, nullptr)) {
    // When 2048 bytes are too small, |length| now holds the size needed; a Location needing more
    // than 64 KiB is refused rather than retried.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length > 64 * 1024) return "";
    location.assign(length + 1, '\0');
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location.data(), &length, nullptr))
      return "";
  }
  std::vector<char> combined(location.size() + base.size() + 16);
  DWORD combined_length = static_cast<DWORD>(combined.size());
  if (!InternetCombineUrlA(base.c_str(), location.data(), combined.data(), &combined_length,
                           ICU_NO_ENCODE))
    return "";
  return std::string(combined.data(), combined_length);
}

}  // namespace

bool ApplyTransferTimeouts(HINTERNET handle, DWORD timeout_ms) {
  // For example, 20000 ms gives 40 s to send and to receive but 20 s to connect.
  const struct { DWORD option; DWORD value; } options[] = {
      {INTERNET_OPTION_SEND_TIMEOUT, 2 * timeout_ms},
      {INTERNET_OPTION_RECEIVE_TIMEOUT, 2 * timeout_ms},
      {INTERNET_OPTION_CONNECT_TIMEOUT, timeout_ms},
      {INTERNET_OPTION_CONNECT_RETRIES, 2},
  };
  for (const auto& o : options) {
    DWORD value = o.value;
    // Stops at the first refused option, so the options after it stay unset.
    if (!InternetSetOptionA(handle, o.option, &value, sizeof(value))) return false;
  }
  return true;
}

std::string StatusText(HINTERNET request) {
  char status[512] = {};
  // Only half the zeroed buffer is offered, so the returned text always ends in a zero byte.
  DWORD length = 256;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr)) return "";
  return status;
}

ScopedInternet OpenFollowingRedirects(HINTERNET internet, std::string url, DWORD flags,
                                      const std::string& headers, bool partial_ok,
                                      std::string* status) {
  status->clear();
  // Hop 0 is the request itself, so at most kMaxRedirects redirects are followed; a redirect on
  // the last hop ends with null while |*status| keeps its code.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    ScopedInternet request(InternetOpenUrlA(
        internet, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
        static_cast<DWORD>(headers.size()), flags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0));
    if (!request) return nullptr;
    *status = StatusText(request.get());
    // Any other non-redirect status returns null with |*status| set, which callers take as an
    // answer that refused the request.
    if (*status == "200" || (partial_ok && *status == "206")) return request;
    if (!IsRedirectStatus(*status)) return nullptr;
    url = FollowedRedirect(url, RedirectTarget(request.get(), url));
    if (url.empty()) return nullptr;  // a downgrade, or a scheme we never fetch
  }
  return nullptr;
}

std::string HeaderText(HINTERNET request, DWORD query) {
  std::vector<char> text(256);
  DWORD length = static_cast<DWORD>(text.size());
  if (!HttpQueryInfoA(request, query, text.data(), &length, nullptr)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length > 16 * 1024) return "";
    text.assign(length + 1, '\0');
    if (!HttpQueryInfoA(request, query, text.data(), &length, nullptr)) return "";
  }
  return std::string(text.data(), length);
}

std::string ResponseValidator(HINTERNET request) {
  return ValidatorOf(HeaderText(request, HTTP_QUERY_ETAG),
                     HeaderText(request, HTTP_QUERY_LAST_MODIFIED));
}

int64_t ContentLength(HINTERNET request) {
  char text[64] = {};
  DWORD length = sizeof(text) - 1;
  // A missing Content-Length gives 0, which a file run treats as no length.
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr)) return 0;
  return ParseContentLength(text);
}


bool ReadExactBody(HINTERNET request, int64_t length, const std::atomic<bool>& cancelled,
                   std::string* body) {
  body->assign(static_cast<size_t>(length), '\0');
  int64_t done = 0;
  while (!cancelled) {
    DWORD read = 0;
    DWORD want = static_cast<DWORD>(std::min<int64_t>(kBodyReadBytes, length - done));
    // Every announced byte is in: one more read must find the end, so a longer body fails.
    if (want == 0) {
      char probe;  // nothing may follow the announced range
      return InternetReadFile(request, &probe, 1, &read) && read == 0;
    }
    // A zero-byte read before |length| means the answer ended early.
    if (!InternetReadFile(request, &(*body)[static_cast<size_t>(done)], want, &read) ||
        read == 0)
      return false;
    done += read;
  }
  return false;
}

}  // namespace net
