// What a server sends before the body: the status and redirect target, the
// length, the range and the validators. The input is one header value per
// line, in the order below; missing lines are empty.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/targets/check.h"
#include "net/kept_part.h"
#include "net/transfer_headers.h"

namespace {

std::vector<std::string> Lines(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> lines(count);
  size_t line = 0;
  for (size_t i = 0; i < size && line < count; ++i) {
    if (data[i] == '\n') {
      ++line;
      continue;
    }
    lines[line] += static_cast<char>(data[i]);
  }
  return lines;
}

bool IsHttps(const std::string& url) {
  const char prefix[] = "https://";
  if (url.size() < sizeof(prefix) - 1) return false;
  for (size_t i = 0; i + 1 < sizeof(prefix); ++i) {
    if (tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enum { kStatus, kFrom, kLocation, kLength, kRange, kEtag, kModified, kRanges, kKept, kCount };
  std::vector<std::string> h = Lines(data, size, kCount);

  IsRedirectStatus(h[kStatus]);
  std::string next = FollowedRedirect(h[kFrom], h[kLocation]);
  FUZZ_CHECK(next.empty() || next == h[kLocation]);
  // Never from https to anything but https.
  if (IsHttps(h[kFrom]) && !next.empty()) FUZZ_CHECK(IsHttps(next));

  int64_t length = ParseContentLength(h[kLength]);
  FUZZ_CHECK(length >= 0);

  int64_t first = 0, last = 0, total = 0;
  if (net::ParseContentRange(h[kRange], &first, &last, &total))
    FUZZ_CHECK(0 <= first && first <= last && last < total);

  std::string validator = net::ValidatorOf(h[kEtag], h[kModified]);
  net::AcceptsByteRanges(h[kRanges]);

  // A part kept from an earlier attempt, its size read from the last line.
  net::KeptPart part;
  part.path = L"C:\\Games\\ORVChina\\AppPackZip1.zip";
  part.bytes = ParseContentLength(h[kKept]);
  part.total = total > 0 ? total : part.bytes;
  // A part is kept only under a validator; a 206 may leave it out.
  part.validator = validator.empty() ? "\"kept\"" : validator;
  net::RestOfPartHeaders(part);
  if (net::ContinuesPart(part, h[kRange], length, validator)) {
    FUZZ_CHECK(validator.empty() || validator == part.validator);
    FUZZ_CHECK(first == part.bytes && last == part.total - 1 && length == total - first);
  }
  return 0;
}
