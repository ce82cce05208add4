/*
 * Builds staging names by joining components with PathUnder: the staging folder under the install
 * folder, its tree folder, and a relative path under that tree.
 */
#include "sys/staging_path.h"

namespace {

constexpr wchar_t kTreeName[] = L"t";

}  // namespace

const wchar_t kStagingFolderName[] = L"~orv-unpack";
// A separator, the 11-character folder name, a separator and the tree name: 1 + 11 + 1 + 1.
const size_t kStagingPathChars = 14;  // "\~orv-unpack\t"

std::wstring PathUnder(const std::wstring& folder, const std::wstring& name) {
  // "C:\Game\" and "C:\Game" both give "C:\Game\x".
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
  return folder + L'\\' + name;
}

std::wstring StagingFolderOf(const std::wstring& install_folder) {
  return PathUnder(install_folder, kStagingFolderName);
}

std::wstring StagingTreeOf(const std::wstring& install_folder) {
  return PathUnder(StagingFolderOf(install_folder), kTreeName);
}

std::wstring StagedPathOf(const std::wstring& install_folder, const std::wstring& relative) {
  return PathUnder(StagingTreeOf(install_folder), relative);
}
