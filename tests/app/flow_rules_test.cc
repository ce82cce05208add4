// The installer flow's rules as tables: the retry rule, the request and
// signed addresses, the install folder, the space message. The answer's and
// the location's rules have tables of their own, built natively too.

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

TEST(InstallLocationTest, FolderAndPackagePaths) {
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
