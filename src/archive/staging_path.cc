/*
 * Builds every staging name by string joins through PathUnder. A plain path becomes
 * "<install>\~orv-unpack\t\<relative>"; a path under a root of StagingLayout becomes the same
 * under that root folder. RootOf picks the deepest root by comparing NameKey forms. It then skips
 * as many components of the caller's own spelling as the root has, so the rest keeps its original
 * case and separators.
 */
#include "archive/staging_path.h"

#include <utility>

#include "sys/name_key.h"

namespace {

constexpr wchar_t kTreeName[] = L"t";

}  // namespace

const wchar_t kStagingFolderName[] = L"~orv-unpack";
// 1 + 11 + 1 + 1 characters: two separators, the folder name and the tree name.
const size_t kStagingPathChars = 14;  // "\~orv-unpack\t"

std::wstring PathUnder(const std::wstring& folder, const std::wstring& name) {
  // An empty folder still gets a separator, so PathUnder(L"", L"a") yields "\a".
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
  return folder + L'\\' + name;
}

std::wstring StagingFolderOf(const std::wstring& install_folder) {
  return PathUnder(install_folder, kStagingFolderName);
}

std::wstring StagingTreeOf(const std::wstring& install_folder) {
  return TreeInStaging(StagingFolderOf(install_folder));
}

std::wstring TreeInStaging(const std::wstring& staging) { return PathUnder(staging, kTreeName); }

std::wstring StagedPathOf(const std::wstring& install_folder, const std::wstring& relative) {
  return PathUnder(StagingTreeOf(install_folder), relative);
}

StagingLayout::StagingLayout(std::wstring install_folder, std::vector<std::wstring> roots)
    : install_folder_(std::move(install_folder)), roots_(std::move(roots)) {}

std::vector<std::wstring> StagingLayout::StagingFolders() const {
  // Index 0 is always the install folder's own staging; the roots' follow in roots_ order.
  std::vector<std::wstring> folders = {StagingFolderOf(install_folder_)};
  for (const std::wstring& root : roots_)
    folders.push_back(StagingFolderOf(PathUnder(install_folder_, root)));
  return folders;
}

int StagingLayout::RootOf(const std::wstring& relative, std::wstring* rest) const {
  std::wstring key = NameKey(relative);
  int found = -1;
  size_t found_size = 0;
  for (size_t i = 0; i < roots_.size(); ++i) {
    std::wstring root_key = NameKey(roots_[i]);
    // Only a strictly longer matching key replaces the best so far, so the deepest root wins and
    // ties keep the earlier root.
    if (root_key.empty() || root_key.size() <= found_size ||
        key.compare(0, root_key.size(), root_key) != 0)
      continue;
    found = static_cast<int>(i);
    found_size = root_key.size();
  }
  if (found < 0) return -1;
  // As many components of |relative| as the root's key has.
  std::wstring root_key = NameKey(roots_[found]);
  size_t components = 0;
  // Each '\' in the root's key counts one component to skip. For example, skipping two components
  // of "Data/Maps\a.pak" passes "Data/" and then "Maps\", leaving "a.pak".
  for (wchar_t ch : root_key) components += ch == L'\\';
  size_t at = 0;
  while (components > 0 && at < relative.size()) {
    size_t next = relative.find_first_of(L"\\/", at);
    // When |relative| is the root itself, the last component has no separator, so at reaches the
    // end and |rest| is empty.
    at = next == std::wstring::npos ? relative.size() : next + 1;
    --components;
  }
  *rest = relative.substr(at);
  return found;
}

std::wstring StagingLayout::StagingFolderFor(const std::wstring& relative) const {
  std::wstring rest;
  int root = RootOf(relative, &rest);
  // Paths outside every root are staged in the install folder's own staging.
  if (root < 0) return StagingFolderOf(install_folder_);
  return StagingFolderOf(PathUnder(install_folder_, roots_[root]));
}

std::wstring StagingLayout::StagedPathOf(const std::wstring& relative) const {
  std::wstring rest;
  int root = RootOf(relative, &rest);
  if (root < 0) return ::StagedPathOf(install_folder_, relative);
  std::wstring tree = StagingTreeOf(PathUnder(install_folder_, roots_[root]));
  // A root's own path maps to its staging's tree folder, the tree inside that linked folder.
  return rest.empty() ? tree : PathUnder(tree, rest);
}
