// The installation's record, which anyone who can write the game folder can
// write. What parses formats back to the very bytes read; and whatever
// files are given, what is formatted parses, keeping a subset of them in
// order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/targets/check.h"
#include "sys/text_platform.h"
#include "update/install_record.h"

namespace {

bool Same(const RecordedFile& a, const RecordedFile& b) {
  return a.name == b.name && a.size == b.size && a.write_time == b.write_time &&
         a.sha256 == b.sha256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<RecordedFile> files;
  if (ParseInstallRecord(text, &files)) {
    FUZZ_CHECK(FormatInstallRecord(files) == text);
    std::vector<RecordedFile> again;
    FUZZ_CHECK(ParseInstallRecord(FormatInstallRecord(files), &again));
    FUZZ_CHECK(again.size() == files.size());
    for (size_t i = 0; i < files.size(); ++i) FUZZ_CHECK(Same(again[i], files[i]));
  }

  // Files made from the input's lines, names in any characters (Latin-1 or
  // UTF-8 where it decodes), sizes and digests in and out of bounds.
  std::vector<RecordedFile> given;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    RecordedFile file;
    file.name = DecodeUtf8Strict(line);
    if (file.name.empty()) file.name = DecodeOemCodePage(line);
    file.size = line.size() % 2 ? line.size() : UINT64_MAX - line.size();
    file.write_time = line.size() * 7919;
    file.sha256 = std::string(64, line.size() % 3 ? 'e' : 'E');
    given.push_back(file);
  }
  std::vector<RecordedFile> kept;
  FUZZ_CHECK(ParseInstallRecord(FormatInstallRecord(given), &kept));
  size_t next = 0;
  for (const RecordedFile& file : kept) {
    while (next < given.size() && !Same(given[next], file)) ++next;
    FUZZ_CHECK(next < given.size());  // each kept file was given, in order
    ++next;
  }
  return 0;
}
