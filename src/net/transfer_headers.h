// The rules a transfer applies to what a server sends back before the body:
// the status of a redirect and where it may lead, and the length. The ranges
// and validators of a continued download are in net/kept_part.h. The
// headers are read through WinINet; the rules need no platform, so that
// they can be fuzzed on their own.
//
// Thread affinity: none; plain functions.

#ifndef NET_TRANSFER_HEADERS_H_
#define NET_TRANSFER_HEADERS_H_

#include <cstdint>
#include <string>

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool IsRedirectStatus(const std::string& status);

// Where a transfer goes on after a redirect from |current| to |target| (made
// absolute): |target| when it is https, or http reached from http; empty
// for a downgrade from https or any other scheme. Schemes in any case.
std::string FollowedRedirect(const std::string& current, const std::string& target);

// The Content-Length as a 64-bit count (packages may pass 4 GiB): its
// leading digits; 0 when it has none or they pass INT64_MAX.
int64_t ParseContentLength(const std::string& text);

#endif  // NET_TRANSFER_HEADERS_H_
