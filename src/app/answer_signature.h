// The release-key rule: an installer built with a publisher's public key
// takes only answers that key signed, and not after they expire.
//
// Thread affinity: none; plain functions.

#ifndef APP_ANSWER_SIGNATURE_H_
#define APP_ANSWER_SIGNATURE_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>

#include "app/service_answer.h"

// How long after its "expires" an answer is still taken: a player's clock
// may be off by a day either way.
constexpr int64_t kExpiryGraceSeconds = 24 * 60 * 60;

// The public key's bytes from the build's configuration text: 128
// hexadecimal characters (X then Y), or empty for a build without a key.
// Any other text gives a key no signature matches, so a damaged
// configuration refuses every answer rather than none.
std::string ReleaseKeyFromConfig(const std::string& hex);

// Whether an answer with "expires" |expires| (decimal Unix seconds) is
// still taken at |now|. A text that is not a decimal number never is.
bool IsExpiryAcceptable(const std::string& expires, int64_t now);

// True when |public_key| is empty (a build without a release key: every
// answer is taken as before), or when the answer carries a "sha256", a
// "signature" that is the base64 of a 64-byte ECDSA P-256 signature by
// |public_key| over its signed_text, and, if it has one, an "expires"
// that has not passed (IsExpiryAcceptable at |now|).
bool IsAnswerSignedBy(const ServiceAnswer& answer, const std::string& public_key, int64_t now);

// Whether the answer's manifest may be used: it names one and, when
// |public_key| is not empty, its "manifestSignature" is a signature by that
// key over its manifest_signed_text. The rest of the answer is judged by
// IsAnswerSignedBy alone; a manifest it does not vouch for is only unused.
bool IsManifestSignedBy(const ServiceAnswer& answer, const std::string& public_key);

#endif  // APP_ANSWER_SIGNATURE_H_
