// The service's answer: any body, then the rules that decide what of it is
// used, and the signature's text as the release-key check decodes it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/service_answer.h"
#include "fuzz/targets/check.h"
#include "sys/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  ServiceAnswer answer;
  if (!ParseServiceAnswer(body, &answer)) return 0;
  FUZZ_CHECK(answer.download_url.rfind("http", 0) == 0);
  FUZZ_CHECK(answer.download_url.size() <= kMaxDownloadUrl);
  FUZZ_CHECK(answer.sha256.empty() || answer.sha256.size() == 64);
  net::PackageIdentity package = PackageIdentityOf(answer);
  FUZZ_CHECK(package.address.find('?') == std::string::npos);
  bool https = IsHttpsAddress(answer.download_url);
  // From an HTTPS service a plain-HTTP package needs a digest.
  bool allowed = IsPackageAddressAllowed(answer, "https://svc.test/quill/orv/download");
  FUZZ_CHECK(allowed == (https || !answer.sha256.empty()));
  IsPackageAddressAllowed(answer, "http://svc.test/quill/orv/download");
  // What a release key's signature covers begins with the address.
  FUZZ_CHECK(answer.signed_text.compare(0, answer.download_url.size() + 1,
                                        answer.download_url + "\n") == 0);
  std::string signature;
  if (DecodeBase64(answer.signature, &signature))
    FUZZ_CHECK(signature.size() * 4 <= answer.signature.size() * 3 + 3);
  return 0;
}
