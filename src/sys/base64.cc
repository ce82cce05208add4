#include "sys/base64.h"

namespace {

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool DecodeBase64(const std::string& text, std::string* bytes) {
  size_t length = text.size();
  size_t padding = 0;
  while (padding < 2 && padding < length && text[length - 1 - padding] == '=') ++padding;
  // Padding, when present, completes the last group of four.
  if (padding > 0 && length % 4 != 0) return false;
  length -= padding;
  // A lone sextet carries no whole byte.
  if (length % 4 == 1) return false;
  std::string out;
  out.reserve(length / 4 * 3 + 2);
  unsigned buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    int sextet = SextetOf(text[i]);
    if (sextet < 0) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Leftover bits are the encoder's filler: anything but zero is another
  // spelling of the same bytes.
  if ((buffer & ((1u << bits) - 1)) != 0) return false;
  if (padding > 0 && (length % 4) + padding != 4) return false;
  bytes->swap(out);
  return true;
}
