// Where an unpacking stages what it writes: names only, no file system, so
// that the plan that checks an archive's names against them builds anywhere.
// The staging itself and the commit are in archive/unpack_commit.h.
//
// Thread affinity: none; plain functions and constants.

#ifndef ARCHIVE_STAGING_PATH_H_
#define ARCHIVE_STAGING_PATH_H_

#include <cstddef>
#include <string>
#include <vector>

// The first component of any name the unpacking keeps to itself.
extern const wchar_t kStagingFolderName[];
// What staging adds to the length of a path under the install folder.
extern const size_t kStagingPathChars;

// "<folder>\<name>", with one separator however |folder| ends.
std::wstring PathUnder(const std::wstring& folder, const std::wstring& name);
std::wstring StagingFolderOf(const std::wstring& install_folder);
// The copy of the archive's tree inside the staging folder.
std::wstring StagingTreeOf(const std::wstring& install_folder);
// The same inside the staging folder |staging|.
std::wstring TreeInStaging(const std::wstring& staging);
// Where the file or folder |relative| to the install folder is staged.
std::wstring StagedPathOf(const std::wstring& install_folder, const std::wstring& relative);

// Where an unpacking stages when folders of the installation are links (a
// data folder the player moved to another drive, a junction left in its
// place): what goes under such a folder is staged inside it, on its own
// volume, so that every rename of the commit stays on one volume. Without
// roots everything is staged in the install folder's staging.
class StagingLayout {
 public:
  // |roots|: those folders, relative to |install_folder|, '\' separated.
  explicit StagingLayout(std::wstring install_folder, std::vector<std::wstring> roots = {});

  const std::wstring& install_folder() const { return install_folder_; }
  const std::vector<std::wstring>& roots() const { return roots_; }
  // Every staging folder: the install folder's first, then each root's.
  std::vector<std::wstring> StagingFolders() const;
  // The staging folder that |relative| is staged in.
  std::wstring StagingFolderFor(const std::wstring& relative) const;
  // Where |relative| is staged: under the deepest root it lies in (a root
  // itself is its staging's tree), else under the install folder's.
  std::wstring StagedPathOf(const std::wstring& relative) const;

 private:
  // The index of the deepest root |relative| lies in or is, -1 for none;
  // |rest| is what follows that root ("" for the root itself).
  int RootOf(const std::wstring& relative, std::wstring* rest) const;

  std::wstring install_folder_;
  std::vector<std::wstring> roots_;
};

#endif  // ARCHIVE_STAGING_PATH_H_
