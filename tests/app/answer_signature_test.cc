// The release-key rule on answers as the service sends them: signatures made
// by OpenSSL over the members, each member changed after signing, the
// expiry with its day of grace, and a build without a key.

#include "app/answer_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the release-key rule from outside: each answer is written as JSON text from a set of
// members, parsed with ParseServiceAnswer, and judged by IsAnswerSignedBy against a key from
// ReleaseKeyFromConfig at a given current time. One table changes each signed member in turn and
// expects refusal. A second table does the same for the manifest's own signature, a third drives
// IsExpiryAcceptable directly, and the last checks the key text itself. The members, key text and
// signatures must stay exactly as they were signed: changing any of them turns the accepting rows
// into refusals.
const char kKeyHex[] =
    "d272c04cf2a9a89b78c4fb98e9dfbc7ec09933f4879aefbd422352f8beb246f5"
    "a3a8c4bffc676a343ca5ec01d3344213d6fa193b46ce471c90476430f92114e4";
// Signed with the key's private half: without and with "expires".
const char kSignature[] =
    "L/0et0ItuECd8L4w8KtVz2Tb2cL5InMkC3aPQedtCxLrWtKR9G1iiaV3nxPyWeYhLOv+sCclilUpzj/KLLFcZQ==";
// Covers the members of SignedExpiring, including its expires. The table also puts it on Signed's
// members to show that a valid signature taken from another answer is refused.
const char kExpiringSignature[] =
    "oA7fLDSHNpGTfZFl8V7nUbY72//qTPA40xdqfjtl6RLCURJvKoGKGKdh80SPccn51g8XuD5x/yxUXFPJtBHJfg==";
// The same signature as OpenSSL writes it (DER), a publisher's likely slip.
const char kDerSignature[] =
    "MEUCIC/9HrdCLbhAnfC+MPCrVc9k29nC+SJzJAt2j0HnbQsSAiEA61rSkfRtYomld58T8lnmISzr/rAnJYpVKc4/"
    "yiyxXGU=";
// Also the clock the first table uses, so the expiring answer is judged right at its expiry, which
// falls inside the day of grace.
constexpr int64_t kExpires = 1767225600;  // the second answer's "expires"
// 86400 seconds, the grace the expiry table steps around by one second on each side.
constexpr int64_t kDay = 24 * 60 * 60;

// The answer's members as plain text, so a case can change exactly one and keep the others as they
// were signed. An empty sha256 here is left empty; only Signed fills it.
struct Members {
  std::string url = "https://localhost:8643/pkg/VelmoraGame.zip";
  std::string zip = "1234";
  std::string ins = "5678";
  std::string sha256;
  std::string expires;  // "" leaves it out
  std::string signature = kSignature;
};

// Fills sha256 with 32 "ab" pairs, 64 hex characters, the digest kSignature was made over.
Members Signed() {
  Members m;
  for (int i = 0; i < 32; ++i) m.sha256 += "ab";
  return m;
}

Members SignedExpiring() {
  Members m;
  // The URL holds UTF-8 bytes outside ASCII, so the accepting row shows the signature still holds
  // for such text.
  m.url = "https://cdn.example/\xe6\xb8\xb8\xe6\x88\x8f.zip";
  m.zip = "1";
  m.ins = "2";
  m.sha256 = std::string(64, '0');
  m.expires = std::to_string(kExpires);
  m.signature = kExpiringSignature;
  return m;
}

// Writes the members in a fixed order, each as a JSON string, and leaves out an empty sha256,
// expires or signature. The parse is checked, so a body the parser rejects fails here with the
// body printed instead of passing as a refusal row.
ServiceAnswer AnswerOf(const Members& m) {
  std::string body = "{\"downloadUrl\":\"" + m.url + "\",\"zipSize\":\"" + m.zip +
                     "\",\"insSize\":\"" + m.ins + "\"";
  if (!m.sha256.empty()) body += ",\"sha256\":\"" + m.sha256 + "\"";
  if (!m.expires.empty()) body += ",\"expires\":\"" + m.expires + "\"";
  if (!m.signature.empty()) body += ",\"signature\":\"" + m.signature + "\"";
  body += "}";
  ServiceAnswer answer;
  EXPECT_TRUE(ParseServiceAnswer(body, &answer)) << body;
  return answer;
}

TEST(AnswerSignatureTest, OnlyTheAnswerThePublisherSigned) {
  const std::string key = ReleaseKeyFromConfig(kKeyHex);
  const int64_t now = kExpires;
  // taken is what IsAnswerSignedBy must return. The unpadded row cuts the 88-character signature
  // to 86, dropping its two "=" signs, and must still be accepted.
  const struct { const char* what; Members members; bool taken; } cases[] = {
      {"signed", Signed(), true},
      {"signed, with expires", SignedExpiring(), true},
      {"unpadded base64", [] { auto m = Signed(); m.signature.resize(86); return m; }(), true},
      {"no signature", [] { auto m = Signed(); m.signature = ""; return m; }(), false},
      {"no sha256", [] { auto m = Signed(); m.sha256 = ""; return m; }(), false},
      {"downloadUrl changed",
       [] { auto m = Signed(); m.url += "?x"; return m; }(), false},
      {"zipSize changed", [] { auto m = Signed(); m.zip = "1235"; return m; }(), false},
      {"zipSize written otherwise", [] { auto m = Signed(); m.zip = "01234"; return m; }(),
       false},
      {"insSize changed", [] { auto m = Signed(); m.ins = "5679"; return m; }(), false},
      {"sha256 changed",
       [] { auto m = Signed(); m.sha256[0] = 'c'; return m; }(), false},
      {"sha256 in upper case", [] {
         auto m = Signed();
         // Same digest value in upper case, yet the row expects refusal: the digest's text must
         // match what was signed, case included.
         for (char& c : m.sha256) c = static_cast<char>(toupper(c));
         return m;
       }(), false},
      {"expires added", [] { auto m = Signed(); m.expires = "9999999999"; return m; }(), false},
      {"expires removed", [] { auto m = SignedExpiring(); m.expires = ""; return m; }(), false},
      {"expires moved on",
       [] { auto m = SignedExpiring(); m.expires = std::to_string(kExpires + 1); return m; }(),
       false},
      {"another answer's signature",
       [] { auto m = Signed(); m.signature = kExpiringSignature; return m; }(), false},
      {"DER form", [] { auto m = Signed(); m.signature = kDerSignature; return m; }(), false},
      {"not base64", [] { auto m = Signed(); m.signature = "not*base64"; return m; }(), false},
      {"URL-safe base64", [] {
         auto m = Signed();
         // Turns the signature into URL-safe base64 ('+' to '-', '/' to '_'); that alphabet is
         // expected to be refused.
         for (char& c : m.signature) c = c == '+' ? '-' : c == '/' ? '_' : c;
         return m;
       }(), false},
  };
  // Each row builds a fresh answer; the row's name is printed when it fails.
  for (const auto& c : cases)
    EXPECT_EQ(IsAnswerSignedBy(AnswerOf(c.members), key, now), c.taken) << c.what;
}

// A service that publishes manifests: the same five members signed as
// before, and the manifest's two members with them under a second
// signature (by another key, made for this table).
const char kManifestKeyHex[] =
    "37e69460e6dacbdabdae9144c69c3e38a71cd0fd2294e3f67219750126985d15"
    "2bd45cd51ec528d5c6e70a38f08260635c594036fc74e3e0b99c1ce6b9f38acd";
const char kFiveLineSignature[] =
    "VrlKHrEMLdILrETdR8S0hz3AXrQKoCYl5wFk/JeKbrcsKNBjRPQ4/uXEkY0nPndHiu1k0xRFBEdCu1zhbP7ZeQ==";
// The last manifest row puts kFiveLineSignature in place of this one, so a signature over only the
// five members must not pass as the manifest's.
const char kManifestSignature[] =
    "l5sNvNsK9HuGRiaVftb1CEt7Sycuz4aFaOZt7iVdZYvSmoUY8gNHPf9BmaBAtKyn+npO60aU0RJgkJPEYIihtw==";

// Concatenates text the given number of times; zero or fewer gives "".
std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Only the members the manifest table changes. zipSize, insSize, sha256 and the five-member
// signature are fixed inside ManifestAnswerOf.
struct ManifestMembers {
  std::string url = "https://localhost:8643/pkg/VelmoraGame.zip";
  std::string manifest_url = "https://localhost:8643/pkg/VelmoraGame.zip.manifest";
  std::string manifest_sha256 = Repeated("cd", 32);
  std::string manifest_signature = kManifestSignature;
};

// Writes the five signed members, then manifestUrl and manifestSha256, and manifestSignature only
// when it is not empty.
ServiceAnswer ManifestAnswerOf(const ManifestMembers& m) {
  std::string body = "{\"downloadUrl\":\"" + m.url +
                     "\",\"zipSize\":\"1234\",\"insSize\":\"5678\",\"sha256\":\"" +
                     Repeated("ab", 32) + "\",\"signature\":\"" + kFiveLineSignature +
                     "\",\"manifestUrl\":\"" + m.manifest_url + "\",\"manifestSha256\":\"" +
                     m.manifest_sha256 + "\"";
  if (!m.manifest_signature.empty())
    body += ",\"manifestSignature\":\"" + m.manifest_signature + "\"";
  body += "}";
  ServiceAnswer answer;
  EXPECT_TRUE(ParseServiceAnswer(body, &answer)) << body;
  return answer;
}

TEST(AnswerSignatureTest, ManifestOnlyUnderItsOwnSignature) {
  const std::string key = ReleaseKeyFromConfig(kManifestKeyHex);
  const ManifestMembers signed_members;
  // cases[4], the row without manifestSignature, is used again after the loop, so this order of
  // rows must be kept.
  const struct { const char* what; ManifestMembers members; bool used; } cases[] = {
      {"signed", signed_members, true},
      {"manifestUrl changed",
       [&] { auto m = signed_members; m.manifest_url += "?x"; return m; }(), false},
      {"manifestSha256 changed",
       [&] { auto m = signed_members; m.manifest_sha256[0] = 'e'; return m; }(), false},
      {"downloadUrl changed", [&] { auto m = signed_members; m.url += "?x"; return m; }(),
       false},
      {"no manifestSignature",
       [&] { auto m = signed_members; m.manifest_signature = ""; return m; }(), false},
      {"the five members' signature instead",
       [&] { auto m = signed_members; m.manifest_signature = kFiveLineSignature; return m; }(),
       false},
  };
  // Each row is judged twice with the same key: once for the manifest and once for the five
  // members.
  for (const auto& c : cases) {
    ServiceAnswer answer = ManifestAnswerOf(c.members);
    EXPECT_EQ(IsManifestSignedBy(answer, key), c.used) << c.what;
    // The five members stay as an installer without manifests checks them:
    // the new ones never make it refuse the answer.
    bool five_members_kept = std::string(c.what) != "downloadUrl changed";
    // Only the downloadUrl row touches the five members, so it is the one row IsAnswerSignedBy
    // must refuse.
    EXPECT_EQ(IsAnswerSignedBy(answer, key, kExpires), five_members_kept) << c.what;
  }
  // A build without a key uses any manifest the answer names.
  EXPECT_TRUE(IsManifestSignedBy(ManifestAnswerOf(cases[4].members), ""));
}

TEST(AnswerSignatureTest, ExpiryAllowsADayOfClockDifference) {
  // Taken while now is at most expires plus a day: "0" is taken at 86400 and refused at 86401.
  // 18446744073709551615 (2^64-1) still parses, and one more is refused. Only plain decimal digits
  // count, so an empty value, a sign, a fraction, a leading space or an exponent is refused.
  const struct { const char* expires; int64_t now; bool taken; } cases[] = {
      {"1767225600", kExpires - kDay, true},
      {"1767225600", kExpires, true},
      {"1767225600", kExpires + kDay, true},
      {"1767225600", kExpires + kDay + 1, false},
      {"0", kDay, true},
      {"0", kDay + 1, false},
      {"18446744073709551615", kExpires, true},  // no end in sight
      {"18446744073709551616", kExpires, false},
      {"", kExpires, false},
      {"-1", 0, false},
      {"1767225600.0", kExpires, false},
      {" 1767225600", kExpires, false},
      {"1e10", kExpires, false},
  };
  // The expires text and the clock are printed with any row that fails.
  for (const auto& c : cases)
    EXPECT_EQ(IsExpiryAcceptable(c.expires, c.now), c.taken) << c.expires << " at " << c.now;

  // A signed answer past its day of grace is refused like a forged one.
  const std::string key = ReleaseKeyFromConfig(kKeyHex);
  // The same limit through the signed answer: kExpires plus a day is the last second it is taken,
  // and the next second is refused.
  EXPECT_TRUE(IsAnswerSignedBy(AnswerOf(SignedExpiring()), key, kExpires + kDay));
  EXPECT_FALSE(IsAnswerSignedBy(AnswerOf(SignedExpiring()), key, kExpires + kDay + 1));
}

TEST(AnswerSignatureTest, KeyFromTheBuild) {
  // No key: every usable answer is taken, signed or not, as before.
  EXPECT_EQ(ReleaseKeyFromConfig(""), "");
  // Default members with the signature cleared and sha256 left empty, so the answer carries
  // nothing a key could check.
  Members unsigned_answer;
  unsigned_answer.signature = "";
  EXPECT_TRUE(IsAnswerSignedBy(AnswerOf(unsigned_answer), "", kExpires));
  Members expired = SignedExpiring();
  // Thirty days past expiry and still taken: with no key, expires is not enforced.
  EXPECT_TRUE(IsAnswerSignedBy(AnswerOf(expired), "", kExpires + 30 * kDay));

  // 128 hex characters give a 64-byte key. Its first and last bytes match the text's first and
  // last two digits, d2 and e4.
  std::string key = ReleaseKeyFromConfig(kKeyHex);
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(static_cast<unsigned char>(key[0]), 0xd2);
  EXPECT_EQ(static_cast<unsigned char>(key[63]), 0xe4);
  std::string upper = kKeyHex;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Hex digits in upper case must give the same key.
  EXPECT_EQ(ReleaseKeyFromConfig(upper), key);

  // A damaged key text must refuse everything, never nothing.
  const std::string damaged[] = {std::string(kKeyHex).substr(0, 126),
                                 std::string(kKeyHex) + "00",
                                 std::string(kKeyHex).replace(5, 1, "g")};
  // The texts are one character short, one byte long, and holding a non-hex 'g'. Each must give a
  // non-empty key, because an empty key means no key, and that would take every answer.
  for (const auto& text : damaged) {
    std::string bad = ReleaseKeyFromConfig(text);
    EXPECT_FALSE(bad.empty()) << text;
    EXPECT_FALSE(IsAnswerSignedBy(AnswerOf(Signed()), bad, kExpires)) << text;
  }
}

}  // namespace
