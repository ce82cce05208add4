/*
 * Checks and normalizes SHA-256 digests written as hex, so the two letter cases of one digest
 * compare equal after LowerHex.
 */
#include "sys/digest_text.h"

namespace {

constexpr size_t kSha256HexChars = 64;

}  // namespace

bool IsSha256Hex(const std::string& text) {
  if (text.size() != kSha256HexChars) return false;
  for (char ch : text) {
    bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string LowerHex(const std::string& text) {
  std::string lower = text;
  for (char& ch : lower) {
    // Only A-F change; other characters pass through as they are.
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}
