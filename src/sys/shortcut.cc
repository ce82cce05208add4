/*
 * Resolves the folder of each shortcut kind, then writes or reads a .lnk file through the shell's
 * IShellLinkW and IPersistFile objects. ShortcutPath gives the file name that CreateShortcut
 * writes; the desktop and Start menu folders come from the shell, the taskbar folder from the
 * roaming application data folder.
 */
#include "sys/shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "sys/path_util.h"
#include "sys/scoped_com.h"

namespace {

constexpr int kCsidlRoamingAppData = 26;
constexpr wchar_t kTaskbarPinnedPath[] =
    L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";

std::wstring ShellFolderPath(int csidl) {
  LPITEMIDLIST list = nullptr;
  // The item list is shell memory; ScopedCoMem frees it on either return below.
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list)
    return std::wstring();
  ScopedCoMem<ITEMIDLIST> items(list);
  wchar_t path[MAX_PATH + 1] = {};
  return SHGetPathFromIDListW(items.get(), path) ? std::wstring(path) : std::wstring();
}

std::wstring KindFolder(int kind) {
  switch (kind) {
    case kShortcutDesktop: return ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    case kShortcutStartMenu: return ShellFolderPath(CSIDL_STARTMENU);
    case kShortcutTaskbar: {
      std::wstring app_data = GetSpecialFolder(kCsidlRoamingAppData, true);
      // An unreadable application data folder yields empty, which ShortcutPath passes on and
      // CreateShortcut treats as failure.
      return app_data.empty() ? app_data : app_data + kTaskbarPinnedPath;
    }
    default: return std::wstring();
  }
}

}  // namespace

std::wstring ShortcutPath(int kind, const std::wstring& display_name) {
  std::wstring folder = KindFolder(kind);
  return folder.empty() ? folder : folder + L"\\" + display_name + L".lnk";
}

bool CreateShortcut(const std::wstring& target, int kind, const std::wstring& display_name) {
  // Declared first, so it is destroyed last: the interface pointers below are released while COM
  // is still initialised.
  ScopedComInit com;
  std::wstring link = ShortcutPath(kind, display_name);
  if (link.empty()) return false;
  // The pinned-items folder is missing on systems that never pinned anything.
  if (kind == kShortcutTaskbar) CreateDirectoryChain(link);

  std::wstring working_folder = DirectoryOf(target);
  // Drops the last character, the separator: "C:\Games\" becomes "C:\Games", while a root "C:\"
  // has only three characters and stays.
  if (working_folder.size() > 3) working_folder.pop_back();  // keep "C:\"

  ScopedCom<IShellLinkW> shell_link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IShellLinkW, shell_link.receive())))
    return false;
  // The setters' results are not checked; only creating the object, getting IPersistFile and
  // saving decide the result.
  shell_link->SetPath(target.c_str());
  shell_link->SetArguments(L"");
  shell_link->SetShowCmd(SW_SHOW);
  shell_link->SetIconLocation(target.c_str(), 0);
  shell_link->SetWorkingDirectory(working_folder.c_str());

  ScopedCom<IPersistFile> file;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, file.receive()))) return false;
  // TRUE makes the saved file the link object's current file.
  return SUCCEEDED(file->Save(link.c_str(), TRUE));
}

std::wstring ShortcutTarget(const std::wstring& link) {
  ScopedComInit com;
  ScopedCom<IShellLinkW> shell_link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IShellLinkW, shell_link.receive())))
    return std::wstring();
  ScopedCom<IPersistFile> file;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, file.receive())) ||
      FAILED(file->Load(link.c_str(), STGM_READ)))
    return std::wstring();
  // One element longer than the count passed to GetPath and zeroed, so the last element stays a
  // terminator.
  wchar_t target[MAX_PATH + 1] = {};
  // The raw path: an environment variable in it is not ours to expand.
  if (FAILED(shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::wstring();
  return target;
}
