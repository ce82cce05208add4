// The service answer's rules as tables. No platform: built natively under
// the sanitizers as well (fuzz/).

#include "app/service_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ServiceAnswerTest, UsableOnlyWithStringMembers) {
  const struct { const char* body; bool usable; } cases[] = {
      {R"({"downloadUrl":"http://h/p.zip","zipSize":"10","insSize":"20"})", true},
      {R"({"downloadUrl":"https://h/p.zip","zipSize":"0","insSize":"1125899906842624"})", true},
      {R"({"downloadUrl":"https://h/p.zip","zipSize":"1125899906842625","insSize":"1"})", false},
      {R"({"downloadUrl":"https://h/p.zip","zipSize":"1","insSize":"18446744073709551615"})", false},
      {"/* comment */ {\"downloadUrl\":\"http://h\",\"zipSize\":\"1\",\"insSize\":\"2\"}", true},
      {R"({"downloadUrl":"http://h/p.zip","zipSize":10,"insSize":20})", false},       // numbers
      {R"({"downloadUrl":"ftp://h/p.zip","zipSize":"10","insSize":"20"})", false},
      {R"({"downloadUrl":" http://h/p.zip","zipSize":"10","insSize":"20"})", false},
      {R"({"downloadUrl":"","zipSize":"10","insSize":"20"})", false},
      {R"({"zipSize":"10","insSize":"20"})", false},
      {R"({"downloadUrl":"http://h/p.zip","zipSize":"","insSize":"20"})", false},
      {R"({"downloadUrl":"http://h/p.zip","zipSize":"1e3","insSize":"20"})", false},  // not decimal
      {R"({"downloadUrl":"http://h/p.zip","zipSize":"-5","insSize":"20"})", false},
      {R"({"downloadUrl":"http://h/p.zip","zipSize":"18446744073709551616","insSize":"1"})", false},
      {R"(["http://h/p.zip"])", false},
      {"null", false},
      {R"({"downloadUrl": "http://)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A fresh answer for each row, so no field set by an earlier row can make a later one look
    // filled.
    ServiceAnswer answer;
    EXPECT_EQ(ParseServiceAnswer(c.body, &answer), c.usable) << c.body;
  }
  ServiceAnswer answer;
  // The explicit length of 3 keeps the leading NUL in the string. Built from the literal alone,
  // the string would end at that byte and give an empty body, which is already a row above.
  std::string zero_first("\0{}", 3);
  EXPECT_FALSE(ParseServiceAnswer(zero_first, &answer));
  // ASSERT, because the field checks below only mean something after a usable parse. They show the
  // sizes come back as unsigned integers equal to their decimal text.
  ASSERT_TRUE(ParseServiceAnswer(R"({"downloadUrl":"http://h/a","zipSize":"1610612736","insSize":"7"})", &answer));
  EXPECT_EQ(answer.download_url, "http://h/a");
  EXPECT_EQ(answer.zip_size, 1610612736u);
  EXPECT_EQ(answer.install_size, 7u);
}

// Builds a usable body with sizes 10 and 20 around the given URL. sha256_member goes in just
// before the closing brace, so it must bring its own leading comma or be empty.
std::string Answer(const std::string& url, const std::string& sha256_member) {
  return R"({"downloadUrl":")" + url + R"(","zipSize":"10","insSize":"20")" +
         sha256_member + "}";
}

// Without sha256 the answer stays usable with an empty digest; with it, the member must be a
// string of exactly 64 hex digits. Upper-case digits are stored in lower case. A null, number,
// array, empty string, 63 or 65 digits, or a non-hex character rejects the whole answer, not just
// the member.
TEST(ServiceAnswerTest, Sha256MemberIsOptionalButMustBeADigest) {
  const std::string hex(64, 'a');
  const struct { std::string member; bool usable; std::string sha256; } cases[] = {
      {"", true, ""},
      {R"(,"sha256":")" + hex + R"(")", true, hex},
      {R"(,"sha256":")" + std::string(32, 'A') + std::string(32, 'f') + R"(")", true,
       std::string(32, 'a') + std::string(32, 'f')},                      // either case
      {R"(,"sha256":")" + std::string(63, 'a') + R"(")", false, ""},
      {R"(,"sha256":")" + std::string(65, 'a') + R"(")", false, ""},
      {R"(,"sha256":")" + std::string(63, 'a') + R"(g")", false, ""},
      {R"(,"sha256":"")", false, ""},
      {R"(,"sha256":null)", false, ""},
      {R"(,"sha256":1)", false, ""},
      {R"(,"sha256":[")" + hex + R"("])", false, ""},
  };
  for (const auto& c : cases) {
    ServiceAnswer answer;
    std::string body = Answer("https://h/p.zip", c.member);
    EXPECT_EQ(ParseServiceAnswer(body, &answer), c.usable) << body;
    if (c.usable) {
      EXPECT_EQ(answer.sha256, c.sha256) << body;
    }
  }
}

// Answers from a hostile network: none may end the process or be taken.
TEST(ServiceAnswerTest, HostileAnswersAreUnusableNotFatal) {
  // Nesting 5000 deep: deep_array never reaches an object, and deep_member opens 5000 objects
  // after the required members and never closes them.
  const std::string deep_array = std::string(5000, '[') + std::string(5000, ']');
  const std::string deep_member = R"({"downloadUrl":"http://h/a","zipSize":"1","insSize":"1","x":)" +
                                  std::string(5000, '{') + "";
  const std::string long_url = "https://h/" + std::string(kMaxDownloadUrl - 10, 'a');
  // The third row nests one level past kMaxAnswerDepth before otherwise valid members, so depth
  // alone makes it unusable.
  const struct { std::string body; bool usable; } cases[] = {
      {deep_array, false},
      {deep_member, false},
      {R"({"x":)" + std::string(kMaxAnswerDepth + 1, '[') + std::string(kMaxAnswerDepth + 1, ']') +
           R"(,"downloadUrl":"http://h/a","zipSize":"1","insSize":"1"})", false},
      {Answer(long_url, ""), true},                       // exactly the longest taken
      {Answer(long_url + "a", ""), false},
      {Answer("https://h/" + std::string(60000, 'a'), ""), false},
  };
  for (const auto& c : cases) {
    ServiceAnswer answer;
    EXPECT_EQ(ParseServiceAnswer(c.body, &answer), c.usable) << c.body.substr(0, 60);
  }
}

TEST(ServiceAnswerTest, NoPlainHttpPackageFromAnHttpsServiceWithoutADigest) {
  const std::string hex(64, '0');
  const struct { const char* endpoint; const char* package; bool digest; bool allowed; } cases[] = {
      {"https://svc/quill/orv/download", "https://cdn/p.zip", false, true},
      {"https://svc/quill/orv/download", "http://cdn/p.zip", false, false},
      {"https://svc/quill/orv/download", "http://cdn/p.zip", true, true},
      {"https://svc/quill/orv/download", "httpx://cdn/p.zip", false, false},
      {"https://svc/quill/orv/download", "HTTPS://cdn/p.zip", false, false},
      {"http://svc/quill/orv/download", "http://cdn/p.zip", false, true},
      {"http://svc/quill/orv/download", "https://cdn/p.zip", false, true},
  };
  for (const auto& c : cases) {
    ServiceAnswer answer;
    answer.download_url = c.package;
    // The answer is built by hand, not parsed, so download_url and sha256 are its only fields the
    // check can see.
    answer.sha256 = c.digest ? hex : "";
    EXPECT_EQ(IsPackageAddressAllowed(answer, c.endpoint), c.allowed)
        << c.endpoint << " -> " << c.package << (c.digest ? " with sha256" : "");
  }
}

// signed_text joins downloadUrl, zipSize, insSize, sha256 and expires with newlines, always in
// that order. Each value appears as the body wrote it after JSON unescaping, so "010" and an
// upper-case digest stay as sent, and an absent member is an empty line. has_expires is set even
// when expires is a number, whose text then stays empty; a non-string signature reads as empty.
TEST(ServiceAnswerTest, SignedTextIsTheMembersAsWritten) {
  const std::string upper(64, 'A');
  const struct { std::string body; std::string text; bool has_expires; const char* signature; }
      cases[] = {
          {R"({"downloadUrl":"https://h/p.zip","zipSize":"10","insSize":"20"})",
           "https://h/p.zip\n10\n20\n\n", false, ""},
          // The digest as written (upper case), not as the installer keeps it.
          {R"({"downloadUrl":"https://h/p.zip","zipSize":"010","insSize":"20","sha256":")" +
               upper + R"(","expires":"1767225600","signature":"c2ln"})",
           "https://h/p.zip\n010\n20\n" + upper + "\n1767225600", true, "c2ln"},
          // Members in another order, and others beside them, change nothing.
          {R"({"signature":"c2ln","x":1,"expires":"5","insSize":"2","zipSize":"1",)"
           R"("downloadUrl":"http://h/\u6e38.zip"})",
           "http://h/\xe6\xb8\xb8.zip\n1\n2\n\n5", true, "c2ln"},
          // Not strings: the rule for the signature sees them as wrong, not absent.
          {R"({"downloadUrl":"https://h/p.zip","zipSize":"1","insSize":"2","expires":7,)"
           R"("signature":["c2ln"]})",
           "https://h/p.zip\n1\n2\n\n", true, ""},
      };
  for (const auto& c : cases) {
    ServiceAnswer answer;
    ASSERT_TRUE(ParseServiceAnswer(c.body, &answer)) << c.body;
    EXPECT_EQ(answer.signed_text, c.text) << c.body;
    EXPECT_EQ(answer.has_expires, c.has_expires) << c.body;
    EXPECT_EQ(answer.signature, c.signature) << c.body;
  }
}

// The pair is kept only when both members are usable: a manifestUrl string (not ftp, not longer
// than kMaxDownloadUrl) and a 64-digit hex manifestSha256, stored in lower case.
TEST(ServiceAnswerTest, ManifestOnlyWithBothMembersUsable) {
  const std::string base = R"({"downloadUrl":"https://h/p.zip","zipSize":"10","insSize":"20")";
  const std::string upper(64, 'A'), lower(64, 'a');
  const struct { std::string members; std::string url; std::string sha256; } cases[] = {
      {R"(,"manifestUrl":"https://h/p.manifest","manifestSha256":")" + upper + "\"",
       "https://h/p.manifest", lower},
      {R"(,"manifestUrl":"https://h/p.manifest")", "", ""},
      {R"(,"manifestSha256":")" + lower + "\"", "", ""},
      {R"(,"manifestUrl":"ftp://h/p.manifest","manifestSha256":")" + lower + "\"", "", ""},
      {R"(,"manifestUrl":"https://h/p.manifest","manifestSha256":"abc")", "", ""},
      {R"(,"manifestUrl":["https://h/p.manifest"],"manifestSha256":")" + lower + "\"", "", ""},
      {R"(,"manifestUrl":"https://h/)" + std::string(kMaxDownloadUrl, 'x') +
           R"(","manifestSha256":")" + lower + "\"",
       "", ""},
  };
  for (const auto& c : cases) {
    ServiceAnswer answer;
    // An unusable manifest leaves the answer usable: the whole package.
    ASSERT_TRUE(ParseServiceAnswer(base + c.members + "}", &answer)) << c.members;
    // When either member is missing or fails, both fields stay empty, not just the failing one.
    EXPECT_EQ(answer.manifest_url, c.url) << c.members;
    EXPECT_EQ(answer.manifest_sha256, c.sha256) << c.members;
  }
}

}  // namespace
