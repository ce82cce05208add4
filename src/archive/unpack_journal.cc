/*
 * Turns an UnpackJournal into text and back: a header line, one line per path tagged L, M, R or D
 * in that order, then an "end" line carrying the number of paths. Parsing accepts only that exact
 * shape, and *journal is assigned only on success. A journal cut short by a crash lacks its end
 * line, or its count disagrees, so it is refused.
 */
#include "archive/unpack_journal.h"

#include <cstdlib>

namespace {

constexpr char kHeader[] = "orv unpack journal 2";
constexpr char kEnd[] = "end ";

// A path the commit may act on: relative, inside the install folder, one
// line. Anything else in a journal means it was not ours or is damaged.
bool IsJournalPath(const std::string& path) {
  if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
  size_t start = 0;
  // Splits on '\'; a doubled separator gives an empty part, which fails. For example, "a\..\b"
  // fails on "..".
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  // A newline would split the journal line. Refusing '/' and ':' keeps '\' the only separator and
  // names no drive or stream.
  for (char ch : path)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == '/' || ch == ':') return false;
  return true;
}

}  // namespace

std::string FormatUnpackJournal(const UnpackJournal& journal) {
  std::string text = std::string(kHeader) + "\n";
  for (const std::string& path : journal.roots) text += "L " + path + "\n";
  for (const std::string& path : journal.moved) text += "M " + path + "\n";
  for (const std::string& path : journal.replaced) text += "R " + path + "\n";
  for (const std::string& path : journal.removed) text += "D " + path + "\n";
  // The count totals all four lists: 1 root, 2 moved, 0 replaced and 3 removed give "end 6".
  text += kEnd +
          std::to_string(journal.roots.size() + journal.moved.size() + journal.replaced.size() +
                         journal.removed.size()) +
          "\n";
  return text;
}

bool ParseUnpackJournal(const std::string& text, UnpackJournal* journal) {
  UnpackJournal read;
  size_t pos = 0;
  bool header = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;  // torn: every line ends
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
      continue;
    }
    if (line.compare(0, 4, kEnd) == 0) {
      std::string count = line.substr(4);
      // At most 9 digits keeps strtoul from overflowing even where unsigned long is 32 bits.
      if (count.empty() || count.size() > 9 ||
          count.find_first_not_of("0123456789") != std::string::npos)
        return false;
      // Anything after the end line refuses the whole journal.
      if (std::strtoul(count.c_str(), nullptr, 10) !=
              read.roots.size() + read.moved.size() + read.replaced.size() +
                  read.removed.size() ||
          pos != text.size())
        return false;
      *journal = std::move(read);
      return true;
    }
    if (line.size() < 3 || line[1] != ' ') return false;
    std::string path = line.substr(2);
    if (!IsJournalPath(path)) return false;
    // Enforces section order: L only before any M, R or D; M only before R or D; R only before D.
    // A "D" line may come at any point after the header, so "M a" followed by "L b" fails.
    bool none_after = read.replaced.empty() && read.removed.empty();
    if (line[0] == 'L' && read.moved.empty() && none_after)
      read.roots.push_back(path);
    else if (line[0] == 'M' && none_after)
      read.moved.push_back(path);
    else if (line[0] == 'R' && read.removed.empty())
      read.replaced.push_back(path);
    else if (line[0] == 'D')
      read.removed.push_back(path);
    else
      return false;
  }
  // Text ran out before an end line, including empty text or a header alone.
  return false;
}
