// The installer flow's rules as tables: the service answer, the request and
// signed addresses, the location rule, the space message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/install_location.h"
#include "app/package_request.h"
#include "app/retry_rule.h"
#include "app/service_answer.h"
#include "net/url_fetcher.h"
#include "sys/path_util.h"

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
    ServiceAnswer answer;
    EXPECT_EQ(ParseServiceAnswer(c.body, &answer), c.usable) << c.body;
  }
  ServiceAnswer answer;
  std::string zero_first("\0{}", 3);
  EXPECT_FALSE(ParseServiceAnswer(zero_first, &answer));
  ASSERT_TRUE(ParseServiceAnswer(R"({"downloadUrl":"http://h/a","zipSize":"1610612736","insSize":"7"})", &answer));
  EXPECT_EQ(answer.download_url, "http://h/a");
  EXPECT_EQ(answer.zip_size, 1610612736u);
  EXPECT_EQ(answer.install_size, 7u);
}

std::string Answer(const std::string& url, const std::string& sha256_member) {
  return R"({"downloadUrl":")" + url + R"(","zipSize":"10","insSize":"20")" +
         sha256_member + "}";
}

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
  const std::string deep_array = std::string(5000, '[') + std::string(5000, ']');
  const std::string deep_member = R"({"downloadUrl":"http://h/a","zipSize":"1","insSize":"1","x":)" +
                                  std::string(5000, '{') + "";
  const std::string long_url = "https://h/" + std::string(kMaxDownloadUrl - 10, 'a');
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
    answer.sha256 = c.digest ? hex : "";
    EXPECT_EQ(IsPackageAddressAllowed(answer, c.endpoint), c.allowed)
        << c.endpoint << " -> " << c.package << (c.digest ? " with sha256" : "");
  }
}

// Failed attempts in order, each with its fetch error, and what the last
// one leads to.
TEST(RetryRuleTest, WhatAFailedDownloadLeadsTo) {
  const int kOther = net::kFetchErrorNone, kDigest = net::kFetchErrorDigest;
  const struct { std::vector<int> errors; AfterFailure last; } cases[] = {
      {{kOther}, AfterFailure::kRetry},
      {{net::kFetchErrorReserve}, AfterFailure::kNoDiskSpace},
      {{net::kFetchErrorNoLength}, AfterFailure::kRetry},
      {std::vector<int>(255, kOther), AfterFailure::kRetry},
      {std::vector<int>(256, kOther), AfterFailure::kCannotConnect},
      {{kDigest, kDigest}, AfterFailure::kRetry},
      {{kDigest, kOther, kDigest, kOther, kOther}, AfterFailure::kRetry},
      {{kDigest, kOther, kDigest, kOther, kDigest}, AfterFailure::kCannotConnect},
      {{kDigest, kDigest, kDigest}, AfterFailure::kCannotConnect},
  };
  for (const auto& c : cases) {
    DownloadFailures failures;
    AfterFailure last = AfterFailure::kRetry;
    for (size_t i = 0; i < c.errors.size(); ++i) {
      last = CountFailure(c.errors[i], &failures);
      if (i + 1 < c.errors.size()) {
        ASSERT_EQ(last, AfterFailure::kRetry) << "attempt " << i + 1;
      }
    }
    EXPECT_EQ(last, c.last) << c.errors.size() << " failed attempts";
  }
}

TEST(PackageRequestTest, QueryInFixedOrderWithoutEscaping) {
  EXPECT_EQ(ComposePackageRequest("https://svc/quill/orv/download", "1.0.0.0", "001122AABBCC", "Windows7"),
            "https://svc/quill/orv/download?version=1.0.0.0&mac_address=001122AABBCC&platform=Windows7");
  EXPECT_EQ(ComposePackageRequest("http://e", "", "", "unknown"),
            "http://e?version=&mac_address=&platform=unknown");
}

// Signatures computed once outside the project: in Python,
// hashlib.md5((key + signed path + t).encode()).hexdigest().
TEST(PackageRequestTest, SignatureCoversKeyPathAndTime) {
  const std::string key = "abcdefghijklmnopqrstuv";
  // address, t, the signed address (signed path in the comment)
  const struct { const char* address; int64_t t; const char* signed_address; } cases[] = {
      {"http://cdn.example/pkg/full.zip", 1700000000,                  // "/pkg/full.zip"
       "http://cdn.example/pkg/full.zip?sign=373b3135a38409907be81a007e802db2&t=1700000000"},
      {"https://cdn.example.com", 1700000000,                          // "/"
       "https://cdn.example.com?sign=881f9bfce105ad43f4735e399b9f901c&t=1700000000"},
      {"http://127.0.0.1:8600/pkg/full.zip", 1700000000,               // "": a port
       "http://127.0.0.1:8600/pkg/full.zip?sign=3c726b78bd0de5d49b17d6b91699c0cb&t=1700000000"},
      {"https://cdn.example.com/a-b.zip", 1700000000,                  // "": a hyphen in the path
       "https://cdn.example.com/a-b.zip?sign=3c726b78bd0de5d49b17d6b91699c0cb&t=1700000000"},
      {"http://h/a", 5, "http://h/a?sign=1dbab042a3fbffb28ccf898ca63be67b&t=5"},  // "/a"
      {"http://h/a", 6, "http://h/a?sign=c7f105b1c815cf0c0b93150fb9477023&t=6"},
      // A query already there gets a second question mark; "?" is no path
      // character, so nothing of the path is signed.
      {"http://h/a?x=1", 1, "http://h/a?x=1?sign=c091fa82adb14dff82b7c026446c1128&t=1"},
      // t is a signed 32-bit value.
      {"http://h/a", 0x80000000LL,
       "http://h/a?sign=c2f62573a38701a5e351018685964e2a&t=-2147483648"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignDownloadAddress(c.address, key, c.t), c.signed_address) << c.address << " " << c.t;
}

TEST(InstallLocationTest, LocationRule) {
  const struct { const wchar_t* text; bool valid; } cases[] = {
      {L"C:\\", true},
      {L"D:\\Games\\Orv", true},
      {L"D:\\Games\\", true},
      {L"C:\\Games\\Orv.1", true},
      {L"C:", false},
      {L"C:\\Games\\\\Orv", false},
      {L"C:\\Games\\.orv", false},
      {L"C:\\Games.\\Orv", false},
      {L"Games\\Orv", false},
      {L"\\\\server\\share\\Orv", false},
      {L"C:/Games/Orv", false},
      {L"C:\\Ga*mes", false},
      {L"C:\\Games\\Orv.", false},
      {L"", false},
      {L"C:\\Ga\nmes", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocationValid(c.text), c.valid) << c.text;
  // Pasted text of any length is checked without stack per character.
  std::wstring long_name(200000, L'a');
  EXPECT_TRUE(IsLocationValid(L"C:\\" + long_name));
  EXPECT_FALSE(IsLocationValid(L"C:\\" + long_name + L"|"));
}

TEST(InstallLocationTest, PathsAndTrailingSeparator) {
  EXPECT_EQ(LocationFromText(L"D:\\Games\\"), L"D:\\Games");
  EXPECT_EQ(LocationFromText(L"D:\\Games"), L"D:\\Games");
  EXPECT_EQ(InstallFolderFor(L"D:\\Games"), L"D:\\Games\\ORVChina");
  EXPECT_EQ(PackagePathFor(L"D:\\Games", 1700000000), L"D:\\Games\\ORVChina\\AppPackZip1700000000.zip");
}

// An install folder found again gives back the location it was made for,
// and that location the same folder again.
TEST(InstallLocationTest, LocationOfAnInstallFolder) {
  const struct { const wchar_t* folder; const wchar_t* location; } cases[] = {
      {L"D:\\Games\\ORVChina", L"D:\\Games"},
      {L"d:\\games\\orvchina", L"d:\\games"},  // the system may change the case
      {L"C:\\ORVChina", L"C:\\"},                 // a drive's root, as a user types it
      {L"D:\\Games\\ORVChina2", L""},            // not the product's folder
      {L"D:\\Games\\XORVChina", L""},
      {L"ORVChina", L""},
      {L"\\ORVChina", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(LocationOfInstallFolder(c.folder), c.location);
    if (c.location[0] != L'\0') {
      EXPECT_EQ(NameKey(InstallFolderFor(c.location)), NameKey(c.folder));
    }
  }
}

TEST(InstallLocationTest, SpaceNeededAndItsMessage) {
  EXPECT_EQ(NeededBytes(0, 0), 1073741824u);
  uint64_t need = NeededBytes(1610612736ULL, 3221225472ULL);
  EXPECT_EQ(need, 5905580032ULL);
  EXPECT_EQ(ShortageText(false, need),
            L"This installation requires at least 5.50 GB hard disk space, please reSelect the "
            L"installation directory!");
  EXPECT_EQ(ShortageText(true, NeededBytes(0, 0)),
            L"本次游戏安装需要至少 1.00 GB 的硬盘空间，请重新选择安装目录！");
  EXPECT_TRUE(HasEnoughSpace(L"C:\\users\\x.zip", 0, 0));
  EXPECT_FALSE(HasEnoughSpace(L"C:\\users\\x.zip", 1ULL << 62, 0));
  EXPECT_FALSE(HasEnoughSpace(L"Q:\\nowhere\\x.zip", 0, 0));  // unreadable: too little
  EXPECT_FALSE(HasEnoughSpace(L"relative\\x.zip", 0, 0));
}

}  // namespace
