// The service's answer: any body, then the rules that decide what of it is
// used.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/service_answer.h"
#include "fuzz/targets/check.h"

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
  return 0;
}
