// What an unpacking learns from an archive's central directory before it
// writes a byte: every entry's name decoded, checked and placed under the
// install folder, the folders to make, and the declared total. Read through
// minizip from any source (a file, the part of a download that has arrived,
// or memory); only the byte-to-text conversions are the platform's
// (sys/text_platform.h), so that the plan can be fuzzed on its own.
//
// Thread affinity: none; one archive handle per caller.

#ifndef ARCHIVE_ZIP_PLAN_H_
#define ARCHIVE_ZIP_PLAN_H_

#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/unpack_commit.h"
#include "archive/zip_entry_writer.h"

// One central-directory record as read.
struct EntryInfo {
  unz_file_info64 info;
  std::wstring name;  // as stored, separators not yet changed
};

// The entry |zip| stands on. Its name: UTF-8 when flag bit 11 says so, else
// an Info-ZIP Unicode-path copy, else UTF-8 for an archive made on Unix,
// else the OEM code page. False when it cannot be read or has no name.
bool ReadCurrentEntry(unzFile zip, EntryInfo* entry);

// Walks every entry; false at the first that cannot be read or that |visit|
// refuses, and when the directory does not end where it says.
bool ForEachEntry(unzFile zip, const std::function<bool(const EntryInfo&)>& visit);

struct ArchivePlan {
  std::vector<PlannedEntry> files;  // each written to its staged name
  StagedFiles staged;               // where each goes, and the folders
  uint64_t total_bytes = 0;         // declared, uncompressed
};

// The unpacking's own folder name at any component of |parts| (as NameParts
// gives them): under a folder that is a link it stages there too, so no
// name may use it at any depth.
bool NamesStagingFolder(const std::vector<std::wstring>& parts);

// True when |relative| ('\' separated; a folder when |is_folder|), staged
// under an install folder of |folder_chars| characters without a trailing
// separator, stays within the path limits Windows sets a program that is
// not long-path aware.
bool FitsStagedUnder(size_t folder_chars, const std::wstring& relative, bool is_folder);

// Checks every name, then lists the files for the workers and what the
// commit places; nothing on disk changes. A name given twice is the last
// copy's. False for a name that cannot be created under |folder|: one that
// escapes it, holds a character Windows forbids, is too long for a program
// that is not long-path aware, is a file where the archive also has a
// folder, or is the unpacking's own.
bool PlanArchive(unzFile zip, const std::wstring& folder, ArchivePlan* plan);

#endif  // ARCHIVE_ZIP_PLAN_H_
