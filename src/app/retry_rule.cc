/*
 * Decides, after each failed download, whether to retry, using counters the caller keeps across
 * attempts.
 */
#include "app/retry_rule.h"

#include "net/url_fetcher.h"

AfterFailure CountFailure(int fetch_error, DownloadFailures* failures) {
  // A disk-space failure ends the installation at once and is not counted as an attempt.
  if (fetch_error == net::kFetchErrorReserve) return AfterFailure::kNoDiskSpace;
  ++failures->attempts;
  if (fetch_error == net::kFetchErrorDigest &&
      ++failures->mismatches >= kMaxDigestMismatches)
    return AfterFailure::kCannotConnect;
  return failures->attempts > kMaxRetries ? AfterFailure::kCannotConnect : AfterFailure::kRetry;
}
