/*
 * Wraps one CNG SHA-256 hash object: the constructor opens the provider and the hash, Update feeds
 * bytes in chunks, and Digest finishes the hash once. After that, or after any failure, the
 * failed_ flag makes every later Update and Digest fail.
 */
#include "sys/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>

namespace {

constexpr ULONG kDigestBytes = 32;
// BCryptHashData takes a ULONG count.
constexpr size_t kMaxUpdate = 1u << 30;

}  // namespace

Sha256::Sha256() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // On any failure hash_ stays null, so IsValid is false; a provider that did open is kept in
  // algorithm_ for the destructor to close.
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return;
  algorithm_ = algorithm;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) return;
  hash_ = hash;
}

Sha256::~Sha256() {
  if (hash_) BCryptDestroyHash(hash_);
  if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
}

bool Sha256::Update(const void* bytes, size_t length) {
  if (!hash_ || failed_) return false;
  auto* p = static_cast<UCHAR*>(const_cast<void*>(bytes));
  while (length > 0) {
    // A 3 GiB buffer goes in as three 1 GiB calls, each within the ULONG count.
    size_t step = length < kMaxUpdate ? length : kMaxUpdate;
    if (BCryptHashData(hash_, p, static_cast<ULONG>(step), 0) != 0) {
      failed_ = true;
      return false;
    }
    p += step;
    length -= step;
  }
  return true;
}

std::string Sha256::Digest() {
  UCHAR digest[kDigestBytes];
  if (!hash_ || failed_ || BCryptFinishHash(hash_, digest, kDigestBytes, 0) != 0) {
    failed_ = true;
    return std::string();
  }
  failed_ = true;  // a finished hash takes no more input
  return std::string(reinterpret_cast<const char*>(digest), kDigestBytes);
}

std::string Sha256::HexDigest() {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : Digest()) {
    auto byte = static_cast<unsigned char>(c);
    // High nibble first: byte 0xA5 gives "a5".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}
