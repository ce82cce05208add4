// The download service's JSON answer: where the package is, how large it
// and the installed game are, and optionally the package's SHA-256.
//
// Thread affinity: none; plain functions.

#ifndef SERVICE_ANSWER_H_
#define SERVICE_ANSWER_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>

#include "net/download_journal.h"

// Longest package address taken from an answer.
constexpr size_t kMaxDownloadUrl = 4096;
// Largest package or installed size taken (1 PiB): the space sum of both
// and the reserve can never wrap.
constexpr uint64_t kMaxAnswerSize = 1ULL << 50;
// Deepest nesting of arrays and objects the parser follows.
constexpr int kMaxAnswerDepth = 64;

struct ServiceAnswer {
  std::string download_url;
  uint64_t zip_size = 0;
  uint64_t install_size = 0;
  // Lower-case hex SHA-256 of the package; empty when the answer has none.
  std::string sha256;
  // What a publisher's signature covers: "downloadUrl", "zipSize",
  // "insSize", "sha256" and "expires", each as the answer wrote it, joined
  // by line feeds (an absent member is empty text).
  std::string signed_text;
  // The "signature" member (base64); empty when absent or not a string.
  std::string signature;
  // The "expires" member (decimal Unix seconds); empty when absent.
  bool has_expires = false;
  std::string expires;
  // The package's manifest, for an update that fetches only what changed:
  // "manifestUrl" and the lower-case hex of "manifestSha256". Both empty
  // when the answer names none or either member is unusable; the whole
  // package is then downloaded, as from a service without manifests.
  std::string manifest_url;
  std::string manifest_sha256;
  // What "manifestSignature" covers: signed_text, then "manifestUrl" and
  // "manifestSha256" as written, joined by line feeds.
  std::string manifest_signed_text;
  std::string manifest_signature;
};

// True when |body| is a usable answer: a JSON object whose string members
// "downloadUrl" (beginning with "http", at most kMaxDownloadUrl long),
// "zipSize" and "insSize" (decimal numbers up to kMaxAnswerSize) are
// present; members of other types count as absent. An optional "sha256"
// must be 64 hexadecimal characters, either case. "signature" and
// "expires" are kept for the release-key check (answer_signature.h), which
// alone judges them. A manifest is taken only with both "manifestUrl"
// (beginning with "http", at most kMaxDownloadUrl long) and a
// "manifestSha256" of 64 hexadecimal characters; anything else in them
// leaves the answer usable, without a manifest. Never throws; nesting deeper than kMaxAnswerDepth is
// unusable.
bool ParseServiceAnswer(const std::string& body, ServiceAnswer* answer);

// What names the answer's package across runs (the address without its
// query, which signs every request anew; the size; the digest).
net::PackageIdentity PackageIdentityOf(const ServiceAnswer& answer);

// Whether the package address of a usable answer may be fetched: when the
// service itself was asked over HTTPS, a package that is not on HTTPS is
// allowed only with a digest to check it against.
bool IsPackageAddressAllowed(const ServiceAnswer& answer, const std::string& service_endpoint);

// "https://..." (the scheme in lower case, as the service writes it).
bool IsHttpsAddress(const std::string& address);

#endif  // SERVICE_ANSWER_H_
