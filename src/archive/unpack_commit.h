// The staging folder of an unpacking and the commit that moves what was
// staged into the install folder, all or nothing.
//
// New files are written under "<install folder>\~orv-unpack\t\", a copy of
// the archive's tree, first (what goes under a folder that is a link, under
// that folder's own "~orv-unpack\t\", so every rename stays on its volume). The commit checks every target can be
// replaced, writes a journal (flushed), then moves every file or folder
// that does not exist yet into place whole (one rename for a whole new
// folder), and for each file that exists moves the old one aside to
// "~orv-unpack\o\b<k>\o<i>" and renames the staged one into place; a file to
// remove is moved aside as "d<i>" the same way. It then
// marks the journal done and deletes the staging folder with what was moved
// aside. Any failure before the mark undoes every step; a run after a crash
// finds the journal and does the same, or, past the mark, only cleans up.
// A rollback retires the journal before it deletes anything, so a crash
// inside it is undone alike. Nothing here follows a link at its own names.
//
// Thread affinity: any thread; one unpacking per install folder at a time.

#ifndef ARCHIVE_UNPACK_COMMIT_H_
#define ARCHIVE_UNPACK_COMMIT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "archive/staging_path.h"
#include "archive/unpack_result.h"

// What was staged, relative to the install folder and '\' separated: every
// file, and every folder the installation has (parents first).
struct StagedFiles {
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
  // Of |folders|, those that stand in the install folder as links (a data
  // folder moved to another drive): each has a staging of its own inside it
  // (StagingLayout). Found by MakeStagingFolder.
  std::vector<std::wstring> roots;
  // Files of the installation the commit deletes (an update's files that
  // the new package no longer has): moved aside with the replaced ones, so
  // a failure or a crash puts them back. Those missing already are skipped.
  std::vector<std::wstring> removed;
};

// Finishes or undoes a commit that a crash interrupted in |install_folder|
// and removes any staging left; true when no staging folder is left. A name
// written again since the crash keeps its newer file. False, with nothing
// touched, when a link stands at one of the staging's names or the journal
// is not whole; false
// with the journal kept when a file cannot be put back now (held open).
bool RecoverUnpacking(const std::wstring& install_folder);

// The same, stopping dead after |renames| renames of a rollback as a kill
// would; retiring the journal is the last rename. For tests.
bool RecoverUnpackingUntil(const std::wstring& install_folder, int renames);

// An empty staging tree with |staged|'s folders made, after recovering
// whatever an earlier run left, and a staging of its own in each folder
// that is a link (|staged|->roots, recorded before any is made so that a
// run after a crash finds them); false with the thread's last error when it
// cannot be made.
bool MakeStagingFolder(const std::wstring& install_folder, StagedFiles* staged);

// Removes the staging folder of an unpacking whose commit never began.
void DiscardStaging(const std::wstring& install_folder);

// Commits |staged|; on any failure the install folder is as it was and the
// staging folder is gone. kFailed when a target cannot be replaced. A test
// variable, ORV_TEST_KILL_IN_COMMIT=K, ends the process after K renames.
UnpackResult CommitStaged(const std::wstring& install_folder, const StagedFiles& staged);

// The same, stopping dead after |renames| renames as a kill would (nothing
// undone, nothing cleaned); for tests of the recovery. Marking the journal
// done is the last rename.
UnpackResult CommitStagedUntil(const std::wstring& install_folder, const StagedFiles& staged,
                               int renames);

#endif  // ARCHIVE_UNPACK_COMMIT_H_
