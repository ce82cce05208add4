// The few text conversions that are the platform's own: bytes of an archive
// name to a wide string, and case folding as the file system compares
// names. The rules that read untrusted text call only these, so that they
// build anywhere: on Windows they are the system's (text_platform_win.cc);
// the native fuzzing build brings portable ones of its own.
//
// Thread affinity: none; plain functions.

#ifndef SYS_TEXT_PLATFORM_H_
#define SYS_TEXT_PLATFORM_H_

#include <string>

// Strict UTF-8: empty for malformed bytes (or none).
std::wstring DecodeUtf8Strict(const std::string& bytes);
// The OEM code page, as Windows zip tools write names; empty for none.
std::wstring DecodeOemCodePage(const std::string& bytes);
// Lower case, as the system folds file names.
std::wstring LowerCase(const std::wstring& text);

#endif  // SYS_TEXT_PLATFORM_H_
