// The record a package transfer keeps beside its file, so that a run after a
// crash, a log-off or a reboot continues the download instead of starting
// over. Text only: no file access here, nothing that needs the platform.
//
// Thread affinity: any thread; plain values.

#ifndef NET_DOWNLOAD_JOURNAL_H_
#define NET_DOWNLOAD_JOURNAL_H_

#include <cstdint>
#include <string>

namespace net {

// What names one package across runs: the answer's address without its
// query (the signature changes every run), its zipSize and, when the answer
// has one, its sha256.
struct PackageIdentity {
  std::string address;
  int64_t zip_size = 0;
  std::string sha256;  // lower-case hex; empty: none given

  bool empty() const { return address.empty(); }
  bool operator==(const PackageIdentity& other) const {
    return address == other.address && zip_size == other.zip_size && sha256 == other.sha256;
  }
};

// |url| without its query or fragment.
std::string AddressWithoutQuery(const std::string& url);

struct DownloadJournal {
  PackageIdentity package;
  std::string validator;  // the strong ETag or Last-Modified the bytes came under
  int64_t total = 0;      // the body's length
  int64_t durable = 0;    // bytes flushed to the file before this was written
};

std::string FormatDownloadJournal(const DownloadJournal& journal);

// False for anything FormatDownloadJournal did not write whole, or whose
// numbers do not hold together (durable beyond the total).
bool ParseDownloadJournal(const std::string& text, DownloadJournal* journal);

// The journal's path for a package file at |package_path|.
std::wstring DownloadJournalPathOf(const std::wstring& package_path);

}  // namespace net

#endif  // NET_DOWNLOAD_JOURNAL_H_
