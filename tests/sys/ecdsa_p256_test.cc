// ECDSA P-256 checks through CNG against signatures made by OpenSSL
// (`openssl dgst -sha256 -sign`, DER turned into r then s).

#include "sys/ecdsa_p256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns each pair of hex digits into one byte. The loop needs two characters, so an odd last digit
// is dropped.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// 64 bytes, two 32-byte halves for the point's coordinates, with no leading format byte; the short
// and off-curve cases below change this layout.
const std::string kPublicKey = FromHex(
    "d272c04cf2a9a89b78c4fb98e9dfbc7ec09933f4879aefbd422352f8beb246f5"
    "a3a8c4bffc676a343ca5ec01d3344213d6fa193b46ce471c90476430f92114e4");

// An answer's signed text with its digest "abab...ab" and no expiry.
std::string AnswerMessage() {
  // The signed text is the address, two numbers and the digest, each followed by a newline, with
  // no expiry line.
  std::string digest;
  // 32 repetitions of "ab" give the 64 hex characters of a 32-byte digest.
  for (int i = 0; i < 32; ++i) digest += "ab";
  return "https://localhost:8643/pkg/VelmoraGame.zip\n1234\n5678\n" + digest + "\n";
}

// 64 bytes, r in the first 32 and s in the last 32; the swapped case below splits it at byte 32.
const std::string kAnswerSignature = FromHex(
    "2ffd1eb7422db8409df0be30f0ab55cf64dbd9c2f92273240b768f41e76d0b12"
    "eb5ad291f46d6289a5779f13f259e6212cebfeb027258a5529ce3fca2cb15c65");

// A UTF-8 address and an expiry.
const std::string kOtherMessage = "https://cdn.example/\xe6\xb8\xb8\xe6\x88\x8f.zip\n1\n2\n" +
                                  std::string(64, '0') + "\n1767225600";
// This signs kOtherMessage, so it must fail against AnswerMessage.
const std::string kOtherSignature = FromHex(
    "a00edf2c34873691937d9165f15ee751b63bdbffea4cf038d3176a7e3b65e912"
    "c251126f2a818a18a761f3448f71c9f9d60f17b83e71ff2c545c53c9b411c97e");

// Both messages verify as given; the second holds non-ASCII bytes and ends without a newline, so
// no byte may be added or dropped before checking.
TEST(EcdsaP256Test, OpenSslSignaturesVerify) {
  EXPECT_TRUE(VerifyEcdsaP256Sha256(kPublicKey, AnswerMessage(), kAnswerSignature));
  EXPECT_TRUE(VerifyEcdsaP256Sha256(kPublicKey, kOtherMessage, kOtherSignature));
}

// Each case changes one input of a verifying key, message and signature, and every one must be
// refused.
TEST(EcdsaP256Test, AnythingChangedFails) {
  std::string message = AnswerMessage();
  std::string flipped_message = message;
  // Byte 10 lies inside the address, so one flipped bit changes the signed text.
  flipped_message[10] ^= 1;
  std::string flipped_r = kAnswerSignature, flipped_s = kAnswerSignature;
  flipped_r[0] ^= 1;
  flipped_s[63] ^= 1;
  // Trades the two 32-byte halves, so r and s change places.
  std::string swapped = kAnswerSignature.substr(32) + kAnswerSignature.substr(0, 32);
  std::string other_key = kPublicKey;
  other_key[63] ^= 1;  // off the curve
  // The DER length case pads to 71 bytes, a length a DER signature can have; only exactly 64 raw
  // bytes may be taken.
  const struct { const char* what; std::string key, message, signature; } cases[] = {
      {"message changed", kPublicKey, flipped_message, kAnswerSignature},
      {"message extended", kPublicKey, message + "0", kAnswerSignature},
      {"another message's signature", kPublicKey, message, kOtherSignature},
      {"r changed", kPublicKey, message, flipped_r},
      {"s changed", kPublicKey, message, flipped_s},
      {"r and s swapped", kPublicKey, message, swapped},
      {"all zero", kPublicKey, message, std::string(64, '\0')},
      {"short signature", kPublicKey, message, kAnswerSignature.substr(0, 63)},
      {"long signature", kPublicKey, message, kAnswerSignature + '\0'},
      {"DER length", kPublicKey, message, kAnswerSignature + std::string(7, '\0')},
      {"point off the curve", other_key, message, kAnswerSignature},
      {"empty key", "", message, kAnswerSignature},
      {"short key", kPublicKey.substr(0, 32), message, kAnswerSignature},
  };
  // c.what names the case that wrongly verified.
  for (const auto& c : cases)
    EXPECT_FALSE(VerifyEcdsaP256Sha256(c.key, c.message, c.signature)) << c.what;
}

}  // namespace
