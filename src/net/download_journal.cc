/*
 * Writes and reads a fixed eight-line text record of a partial download: a header, six key-value
 * lines in a set order, and an end line. Parsing rejects any text that is torn, reordered,
 * extended or out of range, so a damaged journal reads as absent rather than as wrong progress.
 */
#include "net/download_journal.h"

#include <cstdlib>
#include <vector>

namespace net {

namespace {

constexpr char kHeader[] = "orv download journal 1";
constexpr char kEnd[] = "end";
constexpr size_t kMaxLine = 8192;

// One line of text from the answer: no line breaks or other controls.
bool IsPlainLine(const std::string& text) {
  if (text.size() > kMaxLine) return false;
  for (char ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  return true;
}

bool ReadCount(const std::string& text, int64_t* value) {
  // At most 18 digits keeps the value below the int64 maximum, so strtoll cannot overflow; signs
  // and spaces are refused.
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

std::string AddressWithoutQuery(const std::string& url) {
  // Cuts at the first ? or #: "a/b?x#y" gives "a/b", and an address with neither is returned
  // whole.
  return url.substr(0, url.find_first_of("?#"));
}

std::string FormatDownloadJournal(const DownloadJournal& journal) {
  const PackageIdentity& package = journal.package;
  return std::string(kHeader) + "\n" +
         "address " + package.address + "\n" +
         "size " + std::to_string(package.zip_size) + "\n" +
         "sha256 " + package.sha256 + "\n" +
         "validator " + journal.validator + "\n" +
         "total " + std::to_string(journal.total) + "\n" +
         "durable " + std::to_string(journal.durable) + "\n" + kEnd + "\n";
}

bool ParseDownloadJournal(const std::string& text, DownloadJournal* journal) {
  static const char* const kKeys[] = {"address", "size",  "sha256", "validator",
                                      "total",   "durable"};
  std::vector<std::string> lines;
  size_t pos = 0;
  // Splitting stops after nine lines, so a long text is not split in full; the count check below
  // then fails on the ninth line.
  while (pos < text.size() && lines.size() < 9) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;  // torn: every line ends
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // pos must land exactly on the end, so any bytes after the end line fail.
  if (pos != text.size() || lines.size() != 8 || lines[0] != kHeader || lines[7] != kEnd)
    return false;
  std::string values[6];
  for (int i = 0; i < 6; ++i) {
    const std::string& line = lines[i + 1];
    std::string key = std::string(kKeys[i]) + " ";
    if (line.compare(0, key.size(), key) != 0) return false;
    values[i] = line.substr(key.size());
    if (!IsPlainLine(values[i])) return false;
  }
  DownloadJournal read;
  read.package.address = values[0];
  read.package.sha256 = values[2];
  read.validator = values[3];
  if (read.package.address.empty() || read.validator.empty() ||
      !ReadCount(values[1], &read.package.zip_size) || !ReadCount(values[4], &read.total) ||
      !ReadCount(values[5], &read.durable))
    return false;
  // zip_size may be 0, but total must be positive and durable no larger than total.
  if (read.total <= 0 || read.durable > read.total) return false;
  // An empty sha256 is accepted; any other value must be 64 lowercase hex digits.
  if (!read.package.sha256.empty() &&
      (read.package.sha256.size() != 64 ||
       read.package.sha256.find_first_not_of("0123456789abcdef") != std::string::npos))
    return false;
  *journal = std::move(read);
  return true;
}

std::wstring DownloadJournalPathOf(const std::wstring& package_path) {
  return package_path + L".journal";
}

}  // namespace net
