// The platform's text conversions for the native build: portable stand-ins
// with the same contracts, so that the rules around them can be fuzzed.
// wchar_t holds a whole code point here (no surrogate pairs).

#include "sys/text_platform.h"

#include <cstdint>

std::wstring DecodeUtf8Strict(const std::string& bytes) {
  std::wstring text;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int more;
    uint32_t code;
    uint32_t least;
    if (lead < 0x80) {
      more = 0, code = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return std::wstring();
    }
    if (bytes.size() - i - 1 < static_cast<size_t>(more)) return std::wstring();  // cut short
    for (int k = 1; k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::wstring();
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are malformed.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return std::wstring();
    text += static_cast<wchar_t>(code);
    i += 1 + more;
  }
  return text;
}

std::wstring DecodeOemCodePage(const std::string& bytes) {
  // Latin-1 stands in for the OEM code page: every byte is some character.
  std::wstring text;
  for (char byte : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
  return text;
}

std::wstring LowerCase(const std::wstring& text) {
  std::wstring lower = text;
  for (wchar_t& ch : lower) {
    if ((ch >= L'A' && ch <= L'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) ch += 32;
  }
  return lower;
}
