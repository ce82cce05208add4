// The base64 rule for signatures: every accepted spelling decodes to its
// bytes; every other spelling of them, and anything else, is refused.

#include "sys/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64Test, AcceptedAndRefusedForms) {
  const struct { const char* text; bool ok; std::string bytes; } cases[] = {
      {"", true, ""},
      {"QQ==", true, "A"},
      {"QQ", true, "A"},  // unpadded
      {"QUI=", true, "AB"},
      {"QUI", true, "AB"},
      {"QUJD", true, "ABC"},
      {"+/8=", true, "\xfb\xff"},
      {"AAAA", true, std::string(3, '\0')},
      {"QR==", false, ""},    // bits past the last byte are not zero
      {"QUJ=", false, ""},    // likewise
      {"Q", false, ""},       // a lone character holds no byte
      {"QQ=", false, ""},     // padding short of a whole group
      {"QQ===", false, ""},
      {"Q===", false, ""},
      {"QUI==", false, ""},
      {"====", false, ""},
      {"QQ==QQ==", false, ""},  // padding only at the end
      {"-_8=", false, ""},      // URL-safe alphabet
      {"QU I=", false, ""},
      {"QUI=\n", false, ""},
      {"QUI\xc3\xa9", false, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = "left alone";
    EXPECT_EQ(DecodeBase64(c.text, &bytes), c.ok) << c.text;
    EXPECT_EQ(bytes, c.ok ? c.bytes : "left alone") << c.text;
  }
}

TEST(Base64Test, SignatureLengthRoundTrip) {
  // A 64-byte signature: 88 characters padded, 86 unpadded.
  const std::string padded =
      "L/0et0ItuECd8L4w8KtVz2Tb2cL5InMkC3aPQedtCxLrWtKR9G1iiaV3nxPyWeYhLOv+sCclilUpzj/KLLFcZQ==";
  std::string a, b;
  ASSERT_TRUE(DecodeBase64(padded, &a));
  ASSERT_TRUE(DecodeBase64(padded.substr(0, 86), &b));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(static_cast<unsigned char>(a[0]), 0x2f);
  EXPECT_EQ(static_cast<unsigned char>(a[63]), 0x65);
}

}  // namespace
