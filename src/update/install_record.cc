/*
 * Reads and writes the installation record as text: a header line, then one "file" line per file
 * with its size, write time, digest and UTF-8 name. Parsing uses the list_rules helpers shared
 * with the manifest, and one bad line refuses the whole record. Formatting skips a file it could
 * not read back. ListedNames applies the same name and duplicate rules in both directions.
 */
#include "update/install_record.h"

#include <string_view>

#include "sys/text_platform.h"
#include "update/list_rules.h"

namespace {

constexpr std::string_view kHeader = "orv-record 1";
constexpr std::string_view kFileKeyword = "file";
constexpr size_t kFileFields = 4;  // "file", size, time, sha256; then the name

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(uint32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// The UTF-8 of a wide name: UTF-16 where wchar_t is 16 bits (Windows),
// code points where it is 32 (the native build). False for a lone
// surrogate or a value past Unicode.
bool EncodeUtf8(const std::wstring& text, std::string* utf8) {
  utf8->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = static_cast<uint32_t>(text[i]);
    if (sizeof(wchar_t) == 2 && IsHighSurrogate(code) && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (IsLowSurrogate(low)) {
        // Joins a surrogate pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A high surrogate with no low one after it, or a lone low one, is still a surrogate here and
    // fails. Where wchar_t is 32 bits, any surrogate value fails.
    if (code > kMaxCodePoint || IsHighSurrogate(code) || IsLowSurrogate(code)) return false;
    if (code < 0x80) {
      *utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      *utf8 += static_cast<char>(0xC0 | code >> 6);
      *utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *utf8 += static_cast<char>(0xE0 | code >> 12);
      *utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *utf8 += static_cast<char>(0xF0 | code >> 18);
      *utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      *utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

}  // namespace

bool ParseInstallRecord(const std::string& bytes, std::vector<RecordedFile>* files) {
  if (bytes.size() > kMaxRecordBytes) return false;
  std::vector<std::string_view> lines;
  if (!SplitLines(bytes, &lines) || lines.empty()) return false;
  // lines is not empty, so the subtraction cannot wrap. It counts the file lines after the header.
  if (lines.size() - 1 > kMaxRecordFiles || lines[0] != kHeader) return false;

  std::vector<RecordedFile> read;
  read.reserve(lines.size() - 1);
  ListedNames names;
  std::vector<std::string_view> fields;
  std::string_view name;
  for (size_t i = 1; i < lines.size(); ++i) {
    RecordedFile file;
    // The name is the rest of the line after four fields, so it may hold spaces.
    if (!SplitFields(lines[i], kFileFields, &fields, &name) || fields[0] != kFileKeyword ||
        !ParseListNumber(fields[1], kMaxListedBytes, &file.size) ||
        !ParseListNumber(fields[2], UINT64_MAX, &file.write_time) ||
        !IsLowerSha256(fields[3]))
      return false;
    file.sha256 = std::string(fields[3]);
    file.name = DecodeUtf8Strict(std::string(name));
    // names.Add also applies the listed-name rules and refuses a name already read, compared as
    // Windows compares names.
    if (file.name.empty() || !names.Add(file.name)) return false;
    read.push_back(std::move(file));
  }
  *files = std::move(read);
  return true;
}

std::string FormatInstallRecord(const std::vector<RecordedFile>& files) {
  std::string text = std::string(kHeader) + "\n";
  ListedNames names;
  std::string name;
  for (const RecordedFile& file : files) {
    // names.Add runs last, so a file skipped for its size, digest or encoding does not claim its
    // name.
    if (file.size > kMaxListedBytes || !IsLowerSha256(file.sha256) ||
        !EncodeUtf8(file.name, &name) || !names.Add(file.name))
      continue;
    text += std::string(kFileKeyword) + " " + std::to_string(file.size) + " " +
            std::to_string(file.write_time) + " " + file.sha256 + " " + name + "\n";
  }
  return text;
}
