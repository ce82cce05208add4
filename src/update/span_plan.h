// The byte ranges an update requests from the package for the entries it
// fetches, and whether ranges are worth it at all. Neighbouring spans share
// a request when little lies between them; a request stays bounded so that
// a dropped one costs little to ask for again.
//
// Thread affinity: none; plain values and functions.
// Ownership: the caller's values only.

#ifndef UPDATE_SPAN_PLAN_H_
#define UPDATE_SPAN_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "update/package_manifest.h"

// Spans this close share one request: at a few MB/s, 64 KiB of unwanted
// bytes cost less than the round trip and headers of a request of its own.
constexpr uint64_t kSpanMergeGap = 64 * 1024;
// No request is longer, unless one entry alone is: a dropped request is
// asked for again whole.
constexpr uint64_t kMaxRangeBytes = 64 * 1024 * 1024;
// Past this share of the package the ranges are not worth their requests,
// and the whole package is downloaded instead (one stream, resumable).
constexpr uint64_t kMostOfPackagePercent = 70;

// One request: bytes offset..offset + length - 1 of the package.
struct FetchRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::vector<size_t> entries;  // the manifest's indices, by offset
};

struct SpanPlan {
  std::vector<FetchRange> ranges;  // by offset, none overlapping
  uint64_t total_bytes = 0;        // the ranges' lengths, gaps included
};

// The ranges that hold the spans of |manifest|'s entries |fetch| (indices,
// in any order; one given twice is fetched once). |manifest| is one
// ParsePackageManifest accepted. False when an index is out of range.
bool PlanSpans(const PackageManifest& manifest, const std::vector<size_t>& fetch,
               SpanPlan* plan);

// False when |span_bytes| come to more than kMostOfPackagePercent of
// |zip_size|.
bool WorthFetchingSpans(uint64_t span_bytes, uint64_t zip_size);

#endif  // UPDATE_SPAN_PLAN_H_
