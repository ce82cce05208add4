#include "app/install_location.h"

#include <windows.h>

#include <vector>

#include "app/app_config.h"
#include "app/installer_texts.h"
#include "base/scoped_handle.h"
#include "sys/folder_removal.h"
#include "sys/path_util.h"
#include "sys/string_util.h"
#include "sys/sys_info.h"

namespace {

constexpr size_t kMaxFolderChars = MAX_PATH - 12;

}  // namespace

std::wstring InstallFolderFor(const std::wstring& location) {
  // A drive's root is "C:" when typed, its root folder when found again.
  if (!location.empty() && location.back() == L'\\')
    return location + AnsiToWide(config::kProductId);
  return location + L"\\" + AnsiToWide(config::kProductId);
}

std::wstring LocationOfInstallFolder(const std::wstring& install_folder) {
  std::wstring suffix = L"\\" + AnsiToWide(config::kProductId);
  if (install_folder.size() <= suffix.size() ||
      NameKey(install_folder.substr(install_folder.size() - suffix.size())) != NameKey(suffix))
    return std::wstring();
  std::wstring location = install_folder.substr(0, install_folder.size() - suffix.size());
  // "C:" alone is no location a user could type; its root is.
  if (location.size() == 2 && location[1] == L':') location += L'\\';
  return location;
}

std::wstring LauncherFileName() { return AnsiToWide(config::kLauncherName); }

std::wstring PackageFileName(int64_t unix_seconds) {
  return L"AppPackZip" + std::to_wstring(unix_seconds) + L".zip";
}

std::wstring PackagePathFor(const std::wstring& location, int64_t unix_seconds) {
  return InstallFolderFor(location) + L"\\" + PackageFileName(unix_seconds);
}


uint64_t NeededBytes(uint64_t zip_size, uint64_t install_size) {
  return kSpaceReserve + zip_size + install_size;
}

bool HasEnoughSpace(const std::wstring& package_path, uint64_t zip_size, uint64_t install_size) {
  uint64_t free_bytes = 0;
  if (!GetFreeDiskBytes(RootOf(package_path), &free_bytes)) return false;
  return free_bytes >= NeededBytes(zip_size, install_size);
}

std::wstring ShortageText(bool chinese, uint64_t needed_bytes) {
  return ReplaceAll(InstallerText(kTextShortage, chinese), L"{SPACESIZE}",
                    FormatGigabytes(needed_bytes));
}

bool MakeInstallFolders(const std::wstring& install_folder, const std::wstring& package_path) {
  // The limits Windows sets a program that is not long-path aware (a folder
  // leaves room for an 8.3 name); Wine does not enforce them, so they are
  // checked here, before anything is made.
  if (install_folder.size() > kMaxFolderChars || package_path.size() >= MAX_PATH) return false;
  std::vector<std::wstring> created;
  bool made = CreateDirectoryChain(install_folder + L"\\", &created) &&
              CreateDirectoryChain(DirectoryOf(package_path), &created);
  if (made) {
    // The package file itself: a path too long for the system shows here.
    base::ScopedHandle probe(CreateFileW(package_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                         nullptr));
    // A name taken already must be a file, not a link to somewhere else.
    made = probe.IsValid() || (GetLastError() == ERROR_FILE_EXISTS && !IsLink(package_path));
  }
  if (!made) {
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
      RemoveDirectoryW(folder->c_str());
  }
  return made;
}
