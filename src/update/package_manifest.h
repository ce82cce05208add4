// The publisher's manifest of a package (docs/UPDATES.md): where each file's
// entry lies in the package, how it is packed, and the digest of what it
// unpacks to, so that an update fetches only the entries that changed.
// Untrusted until its digest is checked, and read strictly: a manifest that
// breaks any rule is not used at all (the whole package is downloaded).
//
// Thread affinity: none; plain values and functions.
// Ownership: the caller owns the manifest it passes in; nothing is kept.

#ifndef UPDATE_PACKAGE_MANIFEST_H_
#define UPDATE_PACKAGE_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A manifest is held whole in memory and lists one line per file: these
// bound what a hostile one makes the installer hold, far above any game's
// file count (a line with a long name is under 1 KiB, most near 200 bytes).
constexpr size_t kMaxManifestBytes = 128u << 20;
constexpr size_t kMaxManifestEntries = 500000;

// The fixed part of a zip local header, before the name and extra field.
constexpr uint64_t kLocalHeaderBytes = 30;

// Zip compression methods an entry may use.
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;

struct ManifestEntry {
  uint64_t offset = 0;  // of the local header in the package
  uint64_t span = 0;    // from there to the next record of the archive
  int method = kMethodStored;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint32_t crc32 = 0;
  std::string sha256;  // 64 lower-case hex, of the unpacked bytes
  std::wstring name;   // under the game folder, '\' separated
};

struct PackageManifest {
  uint64_t zip_size = 0;
  std::string package_sha256;          // 64 lower-case hex
  std::vector<ManifestEntry> entries;  // by offset; spans never overlap
};

// True when |bytes| is a whole manifest that keeps every rule: the exact
// header lines, numbers as decimal digits without leading zeros (no larger
// than kMaxListedBytes), methods 0 and 8 only, a stored entry's sizes
// equal, each span holding at least a local header and the compressed
// bytes, spans in increasing order, apart and inside the package, names
// valid UTF-8 that the installer's plan would accept (list_rules.h), each
// once as Windows tells names apart, and no more than the limits above.
// |*manifest| is written only then.
bool ParsePackageManifest(const std::string& bytes, PackageManifest* manifest);

// True when every name of |manifest| can be staged under the install folder
// |folder| within the path limits of the installer's plan (parsing checked
// them only under the shortest folder).
bool ManifestFitsUnder(const PackageManifest& manifest, const std::wstring& folder);

#endif  // UPDATE_PACKAGE_MANIFEST_H_
