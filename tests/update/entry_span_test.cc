// Where an entry's packed bytes start in the span fetched for it, read from
// its local header; the manifest's sizes, never the header's, bound them.
// No platform: built natively under the sanitizers as well (fuzz/).

#include "update/entry_span.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void PutLittle(std::string* bytes, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) *bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A local header with |name| and an extra field of |extra| bytes; the
// sizes in it are zero, as with a data descriptor.
std::string LocalHeader(uint32_t signature, int method, const std::string& name, int extra) {
  std::string bytes;
  PutLittle(&bytes, signature, 4);
  PutLittle(&bytes, 20, 2);      // version needed
  PutLittle(&bytes, 1u << 3, 2);  // flags: a data descriptor follows
  PutLittle(&bytes, static_cast<uint32_t>(method), 2);
  PutLittle(&bytes, 0, 4);  // time, date
  PutLittle(&bytes, 0, 4);  // crc
  PutLittle(&bytes, 0, 4);  // compressed
  PutLittle(&bytes, 0, 4);  // size
  PutLittle(&bytes, static_cast<uint32_t>(name.size()), 2);
  PutLittle(&bytes, static_cast<uint32_t>(extra), 2);
  return bytes + name + std::string(extra, '\0');
}

ManifestEntry EntryOf(int method, uint64_t compressed, uint64_t span) {
  ManifestEntry entry;
  entry.method = method;
  entry.compressed = compressed;
  entry.size = compressed;
  entry.span = span;
  return entry;
}

TEST(EntrySpanTest, DataStartsAfterTheNameAndExtraField) {
  const std::string name = "data/a.txt";  // 10 bytes
  const struct {
    const char* why;
    std::string head;
    ManifestEntry entry;
    bool found;
    uint64_t data_offset;
  } cases[] = {
      {"deflated", LocalHeader(kLocalHeaderSignature, 8, name, 0), EntryOf(8, 100, 140), true, 40},
      {"with an extra field", LocalHeader(kLocalHeaderSignature, 8, name, 20),
       EntryOf(8, 100, 176), true, 60},
      {"stored, the data ending the span", LocalHeader(kLocalHeaderSignature, 0, name, 4),
       EntryOf(0, 100, 144), true, 44},
      {"only the fixed bytes fetched yet",
       LocalHeader(kLocalHeaderSignature, 8, name, 0).substr(0, 30), EntryOf(8, 100, 140), true,
       40},
      {"the data one byte past the span", LocalHeader(kLocalHeaderSignature, 0, name, 4),
       EntryOf(0, 100, 143), false, 0},
      {"an extra field past the span", LocalHeader(kLocalHeaderSignature, 8, name, 65535),
       EntryOf(8, 100, 1000), false, 0},
      {"a central directory record", LocalHeader(0x02014b50, 8, name, 0), EntryOf(8, 100, 140),
       false, 0},
      {"another method", LocalHeader(kLocalHeaderSignature, 8, name, 0), EntryOf(0, 100, 140),
       false, 0},
      {"an unknown method", LocalHeader(kLocalHeaderSignature, 12, name, 0),
       EntryOf(8, 100, 140), false, 0},
      {"cut inside the fixed bytes", LocalHeader(kLocalHeaderSignature, 8, name, 0).substr(0, 29),
       EntryOf(8, 100, 140), false, 0},
      {"nothing", "", EntryOf(8, 100, 140), false, 0},
  };
  for (const auto& c : cases) {
    uint64_t data_offset = 0;
    EXPECT_EQ(FindEntryData(c.head, c.entry, &data_offset), c.found) << c.why;
    if (c.found) {
      EXPECT_EQ(data_offset, c.data_offset) << c.why;
    }
  }
}

}  // namespace
