// The installer's and the uninstaller's messages. Those named by an id follow
// the system language; the installation's failure messages are English in
// both languages.

#ifndef INSTALLER_TEXTS_H_
#define INSTALLER_TEXTS_H_

#include "app/app_layer.h"

#include <string>

enum InstallerTextId {
  kTextInstalling,
  kTextServerError,
  kTextShortage,
  kTextUninstallQuestion,
  kTextFilesInUse,        // some files stayed: a later uninstall finishes
  kTextNotInstalledHere,  // the uninstaller's folder holds no marker
  kTextFolderBusy,        // another installer or the uninstaller works there
  kTextCannotUpdateFolder,  // an unpacking cut short there cannot be recovered
  kTextFolderStays,       // the folder {FOLDER} cannot be removed now
};

std::wstring InstallerText(InstallerTextId id, bool chinese);

constexpr wchar_t kTextNoDiskSpace[] = L"Not enough disk space";
constexpr wchar_t kTextCannotConnect[] = L"Unable connect to server";
constexpr wchar_t kTextFileOccupied[] = L"File is occupied";
constexpr wchar_t kTextSelectFolder[] = L"Please select a folder";

#endif  // INSTALLER_TEXTS_H_
