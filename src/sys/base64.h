// Base64 as a signature arrives in an answer: the standard alphabet only.
//
// Thread affinity: none; plain functions.

#ifndef SYS_BASE64_H_
#define SYS_BASE64_H_

#include <string>

// True when |text| is standard base64 (A-Z a-z 0-9 + /), padded with "="
// to a multiple of four or left unpadded, with no spaces, line breaks or
// URL-safe characters, and bits past the last byte are zero; |bytes| then
// holds what it encodes. Any other text is refused, so one signature has
// exactly one accepted spelling.
bool DecodeBase64(const std::string& text, std::string* bytes);

#endif  // SYS_BASE64_H_
