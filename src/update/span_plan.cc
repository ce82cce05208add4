/*
 * Turns the manifest entries an update fetches into byte-range requests. The indices are sorted
 * into offset order, and neighbours are merged when the gap between them is small and the merged
 * length stays bounded. WorthFetchingSpans decides whether the ranges beat downloading the whole
 * package.
 */
#include "update/span_plan.h"

#include <algorithm>

bool PlanSpans(const PackageManifest& manifest, const std::vector<size_t>& fetch,
               SpanPlan* plan) {
  std::vector<size_t> indices = fetch;
  for (size_t index : indices)
    if (index >= manifest.entries.size()) return false;
  // The manifest lists entries by offset: its order is theirs.
  std::sort(indices.begin(), indices.end());
  // Duplicates sit next to each other after the sort, so unique drops them.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

  SpanPlan planned;
  for (size_t index : indices) {
    const ManifestEntry& entry = manifest.entries[index];
    if (!planned.ranges.empty()) {
      FetchRange& last = planned.ranges.back();
      uint64_t end = last.offset + last.length;
      uint64_t merged = entry.offset + entry.span - last.offset;
      // Accepted spans ascend without overlap, so entry.offset >= end. With last at 0 and length
      // 130, an entry at 200 with span 50 leaves a gap of 70 and a merged length of 250.
      if (entry.offset - end <= kSpanMergeGap && merged <= kMaxRangeBytes) {
        last.length = merged;
        last.entries.push_back(index);
        continue;
      }
    }
    FetchRange range;
    range.offset = entry.offset;
    range.length = entry.span;
    range.entries.push_back(index);
    planned.ranges.push_back(std::move(range));
  }
  // The total includes the gaps that merging pulled in.
  for (const FetchRange& range : planned.ranges) planned.total_bytes += range.length;
  *plan = std::move(planned);
  return true;
}

bool WorthFetchingSpans(uint64_t span_bytes, uint64_t zip_size) {
  // span_bytes * 100 <= zip_size * 70 without the products, which may not
  // fit in 64 bits: zip_size = 100q + r.
  uint64_t q = zip_size / 100;
  uint64_t r = zip_size % 100;
  // With zip_size 1050, q is 10, r is 50 and whole is 700. Span 730 leaves over 30: 30 <= 50 and
  // 3000 <= 3500, so it passes, as 730 <= 735.
  uint64_t whole = q * kMostOfPackagePercent;  // below zip_size: fits
  if (span_bytes <= whole) return true;
  uint64_t over = span_bytes - whole;
  // over * 100 <= r * 70, where r * 70 < 7000.
  return over <= r && over * 100 <= r * kMostOfPackagePercent;
}
