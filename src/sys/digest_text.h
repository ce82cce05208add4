// A digest as the service writes it: the text rules, apart from the hashing
// itself, so that they build on any platform.
//
// Thread affinity: none; plain functions.

#ifndef SYS_DIGEST_TEXT_H_
#define SYS_DIGEST_TEXT_H_

#include <string>

// True for exactly 64 hexadecimal characters, either case.
bool IsSha256Hex(const std::string& text);
// The same text with A-F in lower case.
std::string LowerHex(const std::string& text);

#endif  // SYS_DIGEST_TEXT_H_
