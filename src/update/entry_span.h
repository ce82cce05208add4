// Where an entry's packed bytes begin in a span fetched for it. The local
// header's own sizes are not read: with a data descriptor they are zero,
// and the manifest, whose digest was checked, is what the bytes are held
// to.
//
// Thread affinity: none; a plain function.
// Ownership: reads the caller's bytes only while it runs.

#ifndef UPDATE_ENTRY_SPAN_H_
#define UPDATE_ENTRY_SPAN_H_

#include <cstdint>
#include <string_view>

#include "update/package_manifest.h"

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;

// From |head|, the first bytes of the span fetched at |entry|.offset (at
// least the local header's kLocalHeaderBytes fixed bytes), the offset in
// the span where the compressed data starts: after the fixed bytes, the
// name and the extra field. False when |head| is shorter than the fixed
// bytes, the signature is not a local header's, the method is not the
// manifest's, or the manifest's compressed size would run past the span.
bool FindEntryData(std::string_view head, const ManifestEntry& entry, uint64_t* data_offset);

#endif  // UPDATE_ENTRY_SPAN_H_
