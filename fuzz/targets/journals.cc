// The journals a crash or another program may have left damaged: a
// download's and an unpacking's. What parses must format back to what
// parses the same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/targets/check.h"
#include "net/download_journal.h"
#include "archive/unpack_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::wstring package(text.begin(), text.end());
  FUZZ_CHECK(net::DownloadJournalPathOf(package).size() > package.size());

  net::DownloadJournal download;
  if (net::ParseDownloadJournal(text, &download)) {
    FUZZ_CHECK(0 <= download.durable && download.durable <= download.total);
    net::DownloadJournal again;
    FUZZ_CHECK(net::ParseDownloadJournal(net::FormatDownloadJournal(download), &again));
    FUZZ_CHECK(again.package == download.package && again.validator == download.validator &&
               again.total == download.total && again.durable == download.durable);
  }

  UnpackJournal unpack;
  if (ParseUnpackJournal(text, &unpack)) {
    UnpackJournal again;
    FUZZ_CHECK(ParseUnpackJournal(FormatUnpackJournal(unpack), &again));
    FUZZ_CHECK(again.moved == unpack.moved && again.replaced == unpack.replaced);
  }
  return 0;
}
