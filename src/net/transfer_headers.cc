/*
 * Platform-free checks on a server's status, redirect target and Content-Length, each independent
 * of the others.
 */
#include "net/transfer_headers.h"

#include <cstring>

#include "sys/decimal.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char ch = text[i];
    // Only |text| is lowered; |prefix| must already be lower-case, as every caller here passes it.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsRedirectStatus(const std::string& status) {
  return status == "301" || status == "302" || status == "303" || status == "307" ||
         status == "308";
}

std::string FollowedRedirect(const std::string& current, const std::string& target) {
  // An https target is followed from any scheme; an http target only from a current address that
  // is not https, so https to http yields empty.
  if (StartsWithNoCase(target, "https://")) return target;
  if (!StartsWithNoCase(current, "https://") && StartsWithNoCase(target, "http://"))
    return target;
  return std::string();
}

int64_t ParseContentLength(const std::string& text) {
  LeadingDecimal value = ReadLeadingDecimal(text);
  // Digits beyond INT64_MAX give 0, the same as no digits.
  return value.FitsIn(INT64_MAX) ? static_cast<int64_t>(value.value) : 0;
}
