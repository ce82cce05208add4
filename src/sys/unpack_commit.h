// The staging folder of an unpacking and the commit that moves what was
// staged into the install folder, all or nothing.
//
// New files are written to "<install folder>\~orv-unpack\n<i>" first. The
// commit checks every target can be replaced, writes a journal (flushed),
// makes the missing folders, moves each existing target aside to "o<i>"
// and renames each "n<i>" into place, then marks the journal done and
// deletes what was moved aside. Any failure before the mark undoes every
// step; a run after a crash finds the journal and does the same, or, past
// the mark, only cleans up.
//
// Thread affinity: any thread; one unpacking per install folder at a time.

#ifndef SYS_UNPACK_COMMIT_H_
#define SYS_UNPACK_COMMIT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "sys/unpack_result.h"

// First component of any name the unpacking keeps to itself.
extern const wchar_t kStagingFolderName[];

std::wstring StagingFolderOf(const std::wstring& install_folder);
std::wstring StagedFilePath(const std::wstring& staging_folder, size_t index);

// What was staged: the target of "n<i>" is files[i]; |folders| are the
// folders the installation has, parents first. Both relative to the
// install folder, '\' separated.
struct StagedFiles {
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
};

// Finishes or undoes a commit that a crash interrupted in |install_folder|
// and removes any staging left; true when no staging folder is left.
bool RecoverUnpacking(const std::wstring& install_folder);

// An empty staging folder, after recovering whatever an earlier run left;
// false with the thread's last error when it cannot be made.
bool MakeStagingFolder(const std::wstring& install_folder);

// Removes the staging folder of an unpacking whose commit never began.
void DiscardStaging(const std::wstring& install_folder);

// Commits |staged|; on any failure the install folder is as it was and the
// staging folder is gone. kFailed when a target cannot be replaced.
UnpackResult CommitStaged(const std::wstring& install_folder, const StagedFiles& staged);

// The same, stopping dead after |renames| renames as a kill would (nothing
// undone, nothing cleaned); for tests of the recovery. Marking the journal
// done is the last rename.
UnpackResult CommitStagedUntil(const std::wstring& install_folder, const StagedFiles& staged,
                               int renames);

#endif  // SYS_UNPACK_COMMIT_H_
