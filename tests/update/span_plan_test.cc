// The ranges an update requests: spans merged across small gaps, requests
// bounded, and the share of the package past which ranges are not worth it.
// No platform: built natively under the sanitizers as well (fuzz/).

#include "update/span_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only an entry's offset and span; PlanSpans needs no other field here.
struct Span {
  uint64_t offset, span;
};

PackageManifest ManifestOf(const std::vector<Span>& spans) {
  PackageManifest manifest;
  for (const Span& s : spans) {
    ManifestEntry entry;
    entry.offset = s.offset;
    entry.span = s.span;
    manifest.entries.push_back(entry);
    // zip_size is rewritten on every pass, so it ends 22 bytes past the last span's end: spans
    // {0,100},{100,50} give 172.
    manifest.zip_size = s.offset + s.span + 22;  // an end record after the last
  }
  return manifest;
}

// "offset+length:entry,entry ..." for every range.
std::string Describe(const SpanPlan& plan) {
  // "0+150:0,1 " is one range at offset 0, 150 bytes long, covering entries 0 and 1. Every range
  // ends with a space, and no ranges give "".
  std::string text;
  for (const FetchRange& range : plan.ranges) {
    text += std::to_string(range.offset) + "+" + std::to_string(range.length) + ":";
    for (size_t i = 0; i < range.entries.size(); ++i)
      text += (i ? "," : "") + std::to_string(range.entries[i]);
    text += " ";
  }
  return text;
}

constexpr uint64_t kGap = kSpanMergeGap;
constexpr uint64_t kCap = kMaxRangeBytes;

TEST(SpanPlanTest, MergesAcrossSmallGapsUpToTheCap) {
  const struct {
    const char* why;
    std::vector<Span> spans;
    std::vector<size_t> fetch;
    std::string ranges;
  } cases[] = {
      {"adjacent", {{0, 100}, {100, 50}}, {0, 1}, "0+150:0,1 "},
      {"a gap of exactly the merge gap", {{0, 100}, {100 + kGap, 50}}, {0, 1},
       "0+" + std::to_string(150 + kGap) + ":0,1 "},
      {"a gap one byte past it", {{0, 100}, {101 + kGap, 50}}, {0, 1},
       "0+100:0 " + std::to_string(101 + kGap) + "+50:1 "},
      {"an unfetched entry in a small gap", {{0, 100}, {100, 1000}, {1100, 10}}, {0, 2},
       "0+1110:0,2 "},
      {"an unfetched entry larger than the gap", {{0, 100}, {100, kGap + 1}, {kGap + 101, 10}},
       {0, 2}, "0+100:0 " + std::to_string(kGap + 101) + "+10:2 "},
      {"in any order, one index twice", {{0, 100}, {100, 50}, {150, 10}}, {2, 0, 2, 1},
       "0+160:0,1,2 "},
      {"nothing to fetch", {{0, 100}}, {}, ""},
      {"merged up to the cap exactly", {{0, kCap - 100}, {kCap - 100, 100}}, {0, 1},
       "0+" + std::to_string(kCap) + ":0,1 "},
      {"one byte past the cap", {{0, kCap - 100}, {kCap - 100, 101}}, {0, 1},
       "0+" + std::to_string(kCap - 100) + ":0 " + std::to_string(kCap - 100) + "+101:1 "},
      {"one entry larger than the cap alone", {{0, 10}, {10, kCap * 2}, {kCap * 2 + 10, 10}},
       {0, 1, 2}, "0+10:0 10+" + std::to_string(kCap * 2) + ":1 " +
                      std::to_string(kCap * 2 + 10) + "+10:2 "},
  };
  for (const auto& c : cases) {
    SpanPlan plan;
    ASSERT_TRUE(PlanSpans(ManifestOf(c.spans), c.fetch, &plan)) << c.why;
    EXPECT_EQ(Describe(plan), c.ranges) << c.why;
    uint64_t total = 0;
    for (const FetchRange& range : plan.ranges) total += range.length;
    // total_bytes must equal the sum of the range lengths, merged gap bytes included.
    EXPECT_EQ(plan.total_bytes, total) << c.why;
  }
}

TEST(SpanPlanTest, RefusesAnIndexOutsideTheManifest) {
  SpanPlan plan;
  // The preset of 7 must survive a refused plan.
  plan.total_bytes = 7;
  EXPECT_FALSE(PlanSpans(ManifestOf({{0, 100}, {100, 50}}), {0, 2}, &plan));
  EXPECT_EQ(plan.total_bytes, 7u);
}

TEST(SpanPlanTest, RangesAreWorthItUpToSeventyPercent) {
  const struct { uint64_t spans, zip; bool worth; } cases[] = {
      {70, 100, true},
      {71, 100, false},
      {700000, 1000000, true},
      {700001, 1000000, false},
      {2, 3, true},   // 2.1 is the threshold
      {3, 3, false},
      {0, 1, true},
      {1, 1, false},
      {0, 0, true},
      {1, 0, false},
      {200, 100, false},  // more than the package: never
      // Near the top of 64 bits, where span * 100 does not fit.
      {7000000000000000000u, 10000000000000000000u, true},
      {7000000000000000001u, 10000000000000000000u, false},
      {12912720851596686130u, UINT64_MAX, true},  // floor(0.7 * (2^64 - 1))
      {12912720851596686131u, UINT64_MAX, false},
      {UINT64_MAX, UINT64_MAX, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WorthFetchingSpans(c.spans, c.zip), c.worth) << c.spans << " of " << c.zip;
}

}  // namespace
