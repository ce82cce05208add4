// Whether the installer would unpack a game package, decided by its own
// code: the central directory read through minizip and planned by
// PlanArchive (archive/zip_plan.cc) under an install folder, then every planned
// file read back and held to its declared size and CRC-32, as the unpacking
// stages it. The release tool runs it on the very copy it publishes.
//
//   package_check [--folder WINDOWS_FOLDER] PACKAGE
//
// Exit 0: the installer takes it; stdout has "file <path>" for each file
// the unpacking writes (under the install folder, '\' separated, UTF-8),
// then "entry <offset> <path>" for each, the offset of the local header of
// the entry it comes from (for a name given twice, the copy kept), then
// "total <bytes>", the declared total it checks the free space with.
// Exit 1: refused, "package_check: refused: <reason>" on stderr.
// Exit 2: wrong arguments.

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "sys/name_key.h"
#include "archive/staging_path.h"
#include "sys/text_platform.h"
#include "archive/zip_names.h"
#include "archive/zip_plan.h"

namespace {

// The default install folder ("<roaming AppData>\ORVChina") of a user with
// the longest account name Windows allows (20 characters): what fits here
// fits every default installation.
const wchar_t kDefaultFolder[] =
    L"C:\\Users\\uuuuuuuuuuuuuuuuuuuu\\AppData\\Roaming\\ORVChina";

// zip_plan.cc's limits, for the message only: the verdict is PlanArchive's.
constexpr size_t kMaxFileChars = 259;
constexpr size_t kMaxFolderChars = 248;
constexpr uLong kFlagEncrypted = 1u << 0;
constexpr uLong kFlagUtf8Names = 1u << 11;
constexpr uInt kChunkBytes = 256 * 1024;

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wide : text) {
    uint32_t c = static_cast<uint32_t>(wide);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Escaped(uint32_t c) {
  char hex[8];
  snprintf(hex, sizeof(hex), "\\x%02x", c);
  return hex;
}

// A name in a message: quoted, control characters (a NUL among them) shown
// as escapes so that the reason stays one readable line.
std::string Quoted(const std::wstring& name) {
  std::string out = "\"";
  for (wchar_t ch : name) {
    if (ch < 0x20 || ch == 0x7F)
      out += Escaped(static_cast<uint32_t>(ch));
    else
      out += Utf8(std::wstring(1, ch));
  }
  return out + "\"";
}

// A name that could not be decoded, byte by byte.
std::string QuotedRaw(const std::string& raw) {
  std::string out = "\"";
  for (unsigned char byte : raw) {
    if (byte < 0x20 || byte >= 0x7F)
      out += Escaped(byte);
    else
      out += static_cast<char>(byte);
  }
  return out + "\"";
}

// Which of IsSafeEntryName's rules |name| breaks, in its order.
std::string UnsafeNameProblem(const std::wstring& name) {
  if (name.empty() || IsZipSeparator(name[0])) return "an absolute name";
  if (name.find(L':') != std::wstring::npos) return "a drive or stream colon";
  for (wchar_t ch : name) {
    if (ch < 0x20) return "a control character (" + Escaped(static_cast<uint32_t>(ch)) +
                          "), a character Windows forbids";
    if (std::wstring(L"<>\"|?*").find(ch) != std::wstring::npos)
      return "a character Windows forbids";
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(L"/\\", start);
    if (end == std::wstring::npos) end = name.size();
    std::wstring part = name.substr(start, end - start);
    if (!part.empty() && part != L"." && part.find_first_not_of(L". ") == std::wstring::npos)
      return "a '..' component (Windows trims trailing dots and blanks)";
    if (IsDeviceName(part)) return "a device name";
    start = end + 1;
  }
  return "a name Windows refuses";
}

std::string TooLong(const std::wstring& base, const std::wstring& relative, size_t limit,
                    const char* what) {
  size_t length = base.size() + kStagingPathChars + 1 + relative.size();
  return std::string(what) + " " + Quoted(relative) + " is too long for a program that is "
         "not long-path aware: " + std::to_string(length) + " characters under " +
         Quoted(base) + " with the unpacking's staging folder, at most " +
         std::to_string(limit);
}

// Why PlanArchive refused: its walks again, step by step, naming the first
// entry that fails and the rule it fails.
std::string WhyPlanRefused(unzFile zip, const std::wstring& folder) {
  std::vector<EntryInfo> entries;
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    EntryInfo entry;
    if (!ReadCurrentEntry(zip, &entry)) {
      unz_file_info64 info;
      char raw[0x10000];
      if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof(raw), nullptr, 0, nullptr, 0) !=
          UNZ_OK)
        return "the central directory cannot be read";
      std::string name(raw, info.size_filename);
      if (name.empty()) return "an entry has no name";
      if (info.flag & kFlagUtf8Names)
        return "entry " + QuotedRaw(name) + ": a name flagged as UTF-8 that is not UTF-8";
      return "entry " + QuotedRaw(name) + ": a name that cannot be decoded";
    }
    if (!IsSafeEntryName(entry.name))
      return "entry " + Quoted(entry.name) + ": " + UnsafeNameProblem(entry.name);
    entries.push_back(entry);
    status = unzGoToNextFile(zip);
  }
  if (status != UNZ_END_OF_LIST_OF_FILE)
    return "the central directory does not end where the archive says";

  std::wstring base = folder;
  if (IsZipSeparator(base.back())) base.pop_back();
  const std::wstring staging_key = NameKey(kStagingFolderName);
  std::unordered_map<std::wstring, std::wstring> folders;  // key: the first name seen
  std::vector<std::wstring> files;
  for (const EntryInfo& entry : entries) {
    std::vector<std::wstring> parts = NameParts(entry.name);
    if (parts.empty()) {
      if (IsDirectoryEntry(entry.name)) continue;
      return "entry " + Quoted(entry.name) + ": names no file (only '.' components)";
    }
    for (const std::wstring& part : parts)
      if (NameKey(part) == staging_key)
        return "entry " + Quoted(entry.name) + ": one of its names is the unpacking's own "
               "staging folder's, " + Quoted(kStagingFolderName);
    bool is_folder = IsDirectoryEntry(entry.name);
    size_t folder_parts = is_folder ? parts.size() : parts.size() - 1;
    for (size_t i = 1; i <= folder_parts; ++i) {
      std::wstring relative = JoinParts(parts, i);
      if (folders.emplace(NameKey(relative), relative).second &&
          base.size() + kStagingPathChars + 1 + relative.size() > kMaxFolderChars)
        return "entry " + Quoted(entry.name) + ": " +
               TooLong(base, relative, kMaxFolderChars, "the folder");
    }
    if (is_folder) continue;
    std::wstring relative = JoinParts(parts, parts.size());
    if (base.size() + kStagingPathChars + 1 + relative.size() > kMaxFileChars)
      return "entry " + Quoted(entry.name) + ": " +
             TooLong(base, relative, kMaxFileChars, "the file");
    files.push_back(relative);
  }
  for (const std::wstring& file : files) {
    auto folder_of_name = folders.find(NameKey(file));
    if (folder_of_name != folders.end())
      return "the file " + Quoted(file) + " and the folder " + Quoted(folder_of_name->second) +
             " have one name as Windows compares names (case, trailing dots and blanks)";
  }
  return std::string();
}

// Where the local header of the entry just opened starts in the file.
// minizip holds the local name to the directory's length, so the header
// is what lies before the data: its fixed part, the name, the extra field.
uint64_t LocalHeaderOffset(unzFile zip) {
  constexpr uint64_t kLocalHeaderBytes = 30;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return UINT64_MAX;
  int extra = unzGetLocalExtrafield(zip, nullptr, 0);
  uint64_t data = unzGetCurrentFileZStreamPos64(zip);
  uint64_t before = kLocalHeaderBytes + info.size_filename + static_cast<uint64_t>(extra);
  return extra < 0 || data < before ? UINT64_MAX : data - before;
}

// Every planned file's data as the unpacking reads it: stored or deflated,
// not encrypted, exactly its declared size, its CRC-32. |offsets| gets each
// file's local header offset.
std::string WhyDataRefused(unzFile zip, const ArchivePlan& plan,
                           std::vector<uint64_t>* offsets) {
  std::vector<char> chunk(kChunkBytes);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedEntry& file = plan.files[i];
    const std::string name = "entry " + Quoted(plan.staged.files[i]);
    if (file.flag & kFlagEncrypted) return name + " is encrypted";
    if (file.method != 0 && file.method != Z_DEFLATED)
      return name + " uses compression method " + std::to_string(file.method) +
             "; only stored and deflated entries can be unpacked";
    unz64_file_pos position = file.position;
    if (unzGoToFilePos64(zip, &position) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
      return name + ": its local header disagrees with the directory (its sizes, CRC or "
             "method) or cannot be read";
    offsets->push_back(LocalHeaderOffset(zip));
    if (offsets->back() == UINT64_MAX) {
      unzCloseCurrentFile(zip);
      return name + ": its local header cannot be located";
    }
    uint64_t got = 0;
    int read = 0;
    while ((read = unzReadCurrentFile(zip, chunk.data(), kChunkBytes)) > 0) {
      got += static_cast<uint64_t>(read);
      if (got > file.size) break;
    }
    int closed = unzCloseCurrentFile(zip);
    if (got > file.size)
      return name + " holds more than the " + std::to_string(file.size) + " bytes it declares";
    if (read < 0) return name + ": its data cannot be unpacked (damaged)";
    if (got != file.size)
      return name + " holds " + std::to_string(got) + " bytes, not the " +
             std::to_string(file.size) + " it declares";
    if (closed == UNZ_CRCERROR) return name + " fails its CRC check";
    if (closed != UNZ_OK) return name + ": its data cannot be read";
  }
  return std::string();
}

int Refuse(const std::string& reason) {
  fprintf(stderr, "package_check: refused: %s\n", reason.c_str());
  return 1;
}

int Usage() {
  fprintf(stderr, "usage: package_check [--folder WINDOWS_FOLDER] PACKAGE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring folder = kDefaultFolder;
  const char* package = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      folder = DecodeUtf8Strict(argv[++i]);
      if (folder.empty()) return Usage();
    } else if (!package && argv[i][0] != '-') {
      package = argv[i];
    } else {
      return Usage();
    }
  }
  if (!package) return Usage();

  unzFile zip = unzOpen64(package);
  if (!zip) return Refuse("not a zip archive the installer can read (no central directory)");
  ArchivePlan plan;
  std::vector<uint64_t> offsets;
  std::string why;
  if (!PlanArchive(zip, folder, &plan)) {
    why = WhyPlanRefused(zip, folder);
    if (why.empty()) why = "the installer's plan refuses it";
  } else {
    why = WhyDataRefused(zip, plan, &offsets);
  }
  unzClose(zip);
  if (!why.empty()) return Refuse(why);

  for (const std::wstring& file : plan.staged.files) printf("file %s\n", Utf8(file).c_str());
  for (size_t i = 0; i < plan.staged.files.size(); ++i)
    printf("entry %llu %s\n", static_cast<unsigned long long>(offsets[i]),
           Utf8(plan.staged.files[i]).c_str());
  printf("total %llu\n", static_cast<unsigned long long>(plan.total_bytes));
  return fflush(stdout) == 0 ? 0 : 2;
}
