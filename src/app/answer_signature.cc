/*
 * Checks service answers against a publisher's P-256 release key. ReleaseKeyFromConfig turns the
 * configured hex text into key bytes, and IsAnswerSignedBy then needs a digest, an unexpired time
 * and a base64 signature over the answer's signed text. IsManifestSignedBy judges the manifest's
 * own signature apart from that. An empty key lets both checks pass, except that a manifest must
 * still be named.
 */
#include "app/answer_signature.h"

#include "sys/base64.h"
#include "sys/decimal.h"
#include "sys/ecdsa_p256.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ReleaseKeyFromConfig(const std::string& hex) {
  if (hex.empty()) return std::string();
  // Not a point on the curve: CNG refuses to import it.
  const std::string unusable(kP256PublicKeyBytes, '\0');
  // Any length other than 128 characters, and any non-hex pair below, gives a non-empty result, so
  // IsAnswerSignedBy never takes its empty-key path for damaged text.
  if (hex.size() != 2 * kP256PublicKeyBytes) return unusable;
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return unusable;
    // Each pair becomes one byte, high digit first: "aF" gives 10*16+15 = 175.
    key += static_cast<char>(high * 16 + low);
  }
  return key;
}

bool IsExpiryAcceptable(const std::string& expires, int64_t now) {
  uint64_t seconds = 0;
  if (!ParseDecimal(expires, &seconds)) return false;
  // Far-future values stand for "no end" rather than wrapping negative.
  if (seconds > static_cast<uint64_t>(INT64_MAX - kExpiryGraceSeconds)) return true;
  // Example: expires "1000" is still taken at now = 87400 (1000 + 86400), and refused at 87401.
  return now <= static_cast<int64_t>(seconds) + kExpiryGraceSeconds;
}

bool IsAnswerSignedBy(const ServiceAnswer& answer, const std::string& public_key, int64_t now) {
  if (public_key.empty()) return true;
  // Without a digest a signature would vouch for an address, not for bytes.
  if (answer.sha256.empty()) return false;
  // An answer without "expires" skips this check and never lapses.
  if (answer.has_expires && !IsExpiryAcceptable(answer.expires, now)) return false;
  std::string signature;
  if (!DecodeBase64(answer.signature, &signature)) return false;
  return VerifyEcdsaP256Sha256(public_key, answer.signed_text, signature);
}

bool IsManifestSignedBy(const ServiceAnswer& answer, const std::string& public_key) {
  if (answer.manifest_url.empty()) return false;
  if (public_key.empty()) return true;
  std::string signature;
  if (!DecodeBase64(answer.manifest_signature, &signature)) return false;
  return VerifyEcdsaP256Sha256(public_key, answer.manifest_signed_text, signature);
}
