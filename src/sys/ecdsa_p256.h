// ECDSA P-256 signature checks through the platform's CNG (bcrypt.dll,
// delay-loaded like the hashing): the installer trusts an answer only when
// the publisher's release key signed it.
//
// Thread affinity: none; plain functions.

#ifndef SYS_ECDSA_P256_H_
#define SYS_ECDSA_P256_H_

#include <string>

// Bytes of a P-256 public key as the installer carries it (X then Y, each
// 32 bytes big-endian) and of a signature (r then s, likewise).
constexpr size_t kP256PublicKeyBytes = 64;
constexpr size_t kP256SignatureBytes = 64;

// True only when |signature| is a valid ECDSA signature by |public_key|
// over the SHA-256 of |message|. A key or signature of any other length,
// a point not on the curve, or any CNG failure is false.
bool VerifyEcdsaP256Sha256(const std::string& public_key, const std::string& message,
                           const std::string& signature);

#endif  // SYS_ECDSA_P256_H_
