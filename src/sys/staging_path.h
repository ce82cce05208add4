// Where an unpacking stages what it writes: names only, no file system, so
// that the plan that checks an archive's names against them builds anywhere.
// The staging itself and the commit are in sys/unpack_commit.h.
//
// Thread affinity: none; plain functions and constants.

#ifndef SYS_STAGING_PATH_H_
#define SYS_STAGING_PATH_H_

#include <cstddef>
#include <string>

// The first component of any name the unpacking keeps to itself.
extern const wchar_t kStagingFolderName[];
// What staging adds to the length of a path under the install folder.
extern const size_t kStagingPathChars;

// "<folder>\<name>", with one separator however |folder| ends.
std::wstring PathUnder(const std::wstring& folder, const std::wstring& name);
std::wstring StagingFolderOf(const std::wstring& install_folder);
// The copy of the archive's tree inside the staging folder.
std::wstring StagingTreeOf(const std::wstring& install_folder);
// Where the file or folder |relative| to the install folder is staged.
std::wstring StagedPathOf(const std::wstring& install_folder, const std::wstring& relative);

#endif  // SYS_STAGING_PATH_H_
