/*
 * Checks ECDSA P-256 signatures through CNG: the message is hashed with Sha256, the P-256 ECDSA
 * provider is opened, the 64-byte X-then-Y key is wrapped in a public-key blob and imported, and
 * the raw r-then-s signature is verified against the digest. ScopedAlgorithm and ScopedKey release
 * their handles on every return path, and key is declared after algorithm, so the key is destroyed
 * before the provider closes.
 */
#include "sys/ecdsa_p256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "sys/sha256.h"

namespace {

constexpr size_t kCoordinateBytes = 32;

// Owns an algorithm provider and closes it when it goes.
class ScopedAlgorithm {
 public:
  ScopedAlgorithm() = default;
  ~ScopedAlgorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  ScopedAlgorithm(const ScopedAlgorithm&) = delete;
  ScopedAlgorithm& operator=(const ScopedAlgorithm&) = delete;
  // The CNG open or import call writes the handle through this address; a failed call leaves it
  // null, and the destructor then has nothing to release.
  BCRYPT_ALG_HANDLE* Receive() { return &handle_; }
  BCRYPT_ALG_HANDLE Get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns an imported key and destroys it when it goes.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  BCRYPT_KEY_HANDLE* Receive() { return &handle_; }
  BCRYPT_KEY_HANDLE Get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace

bool VerifyEcdsaP256Sha256(const std::string& public_key, const std::string& message,
                           const std::string& signature) {
  // Wrong lengths are refused before any hashing or CNG work.
  if (public_key.size() != kP256PublicKeyBytes || signature.size() != kP256SignatureBytes)
    return false;
  Sha256 hash;
  if (!hash.Update(message.data(), message.size())) return false;
  std::string digest = hash.Digest();
  // An empty digest stands for a failed hash.
  if (digest.empty()) return false;

  ScopedAlgorithm algorithm;
  if (BCryptOpenAlgorithmProvider(algorithm.Receive(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr,
                                  0) != 0)
    return false;
  // The key blob is its header followed by X and Y.
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + kP256PublicKeyBytes);
  BCRYPT_ECCKEY_BLOB header = {};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  // cbKey is the size of one coordinate (32), while the blob holds both: header plus 64 bytes.
  header.cbKey = kCoordinateBytes;
  std::memcpy(blob.data(), &header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), public_key.data(), kP256PublicKeyBytes);
  ScopedKey key;
  if (BCryptImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Receive(),
                          blob.data(), static_cast<ULONG>(blob.size()), 0) != 0)
    return false;
  // CNG takes non-const byte buffers, hence the copies out of the strings.
  std::vector<UCHAR> digest_bytes(digest.begin(), digest.end());
  std::vector<UCHAR> signature_bytes(signature.begin(), signature.end());
  // A status of 0 means the signature matched; a mismatch or any other CNG error is nonzero and so
  // false. ECDSA takes no padding info, hence the null.
  return BCryptVerifySignature(key.Get(), nullptr, digest_bytes.data(),
                               static_cast<ULONG>(digest_bytes.size()), signature_bytes.data(),
                               static_cast<ULONG>(signature_bytes.size()), 0) == 0;
}
