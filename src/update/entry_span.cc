/*
 * Finds where an entry's compressed bytes begin in a span fetched for it. It reads the zip local
 * header's signature, method and two variable lengths, and holds them to the manifest entry.
 */
#include "update/entry_span.h"

namespace {

// Offsets in the local header's fixed bytes (little-endian fields).
constexpr size_t kMethodAt = 8;
constexpr size_t kNameLengthAt = 26;
constexpr size_t kExtraLengthAt = 28;

uint32_t ReadLittle(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  // Bytes are taken from the highest down: 0x34 0x12 with width 2 give 0x1234.
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool FindEntryData(std::string_view head, const ManifestEntry& entry, uint64_t* data_offset) {
  if (head.size() < kLocalHeaderBytes) return false;
  if (ReadLittle(head, 0, 4) != kLocalHeaderSignature) return false;
  if (ReadLittle(head, kMethodAt, 2) != static_cast<uint32_t>(entry.method)) return false;
  uint64_t start =
      kLocalHeaderBytes + ReadLittle(head, kNameLengthAt, 2) + ReadLittle(head, kExtraLengthAt, 2);
  // compressed <= span is checked first, so span - compressed cannot wrap. With span 100 and
  // compressed 60, start may be at most 40.
  if (entry.compressed > entry.span || start > entry.span - entry.compressed) return false;
  *data_offset = start;
  return true;
}
