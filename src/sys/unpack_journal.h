// The record an unpacking's commit keeps on disk while it renames files into
// place, so that a run after a crash can finish or undo it. Text only: no
// file access here, and nothing that needs the platform.
//
// Thread affinity: any thread; plain values.

#ifndef SYS_UNPACK_JOURNAL_H_
#define SYS_UNPACK_JOURNAL_H_

#include <string>
#include <vector>

struct UnpackJournal {
  // Folders the commit makes, parents first; relative to the install
  // folder, UTF-8, '\' separated.
  std::vector<std::string> folders;
  // The file placed by the commit's i-th step: staged as "n<i>", an
  // earlier file of that name moved aside as "o<i>".
  std::vector<std::string> files;
};

std::string FormatUnpackJournal(const UnpackJournal& journal);

// False for anything FormatUnpackJournal did not write whole: a torn or
// damaged journal is never acted on.
bool ParseUnpackJournal(const std::string& text, UnpackJournal* journal);

#endif  // SYS_UNPACK_JOURNAL_H_
