// The record an unpacking's commit keeps on disk while it renames files into
// place, so that a run after a crash can finish or undo it. Text only: no
// file access here, and nothing that needs the platform.
//
// Thread affinity: any thread; plain values.

#ifndef ARCHIVE_UNPACK_JOURNAL_H_
#define ARCHIVE_UNPACK_JOURNAL_H_

#include <string>
#include <vector>

// Paths are relative to the install folder, UTF-8, '\' separated.
struct UnpackJournal {
  // Folders of the installation that are links, each with a staging of its
  // own inside it (StagingLayout).
  std::vector<std::string> roots;
  // Files and folders that did not exist: each is moved whole from the
  // staging tree, everything staged under it included.
  std::vector<std::string> moved;
  // Files that existed: the i-th is moved aside as "o<i>", then the staged
  // one renamed into place.
  std::vector<std::string> replaced;
  // Files the new installation no longer has: the i-th is moved aside as
  // "d<i>", and goes with the staging once the commit is marked done.
  std::vector<std::string> removed;
};

std::string FormatUnpackJournal(const UnpackJournal& journal);

// False for anything FormatUnpackJournal did not write whole: a torn or
// damaged journal is never acted on.
bool ParseUnpackJournal(const std::string& text, UnpackJournal* journal);

#endif  // ARCHIVE_UNPACK_JOURNAL_H_
