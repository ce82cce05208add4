// What the uninstaller removes: the game's folder with everything in it, the
// shortcuts and the autorun value that lead into it, and its entry among
// installed apps. Only a folder named after the product that holds the
// marker counts as the game's, and nothing outside it is touched: a link
// inside is removed, never followed.
//
// Thread affinity: any thread; blocks while the launcher ends and files go.

#ifndef APP_GAME_REMOVAL_H_
#define APP_GAME_REMOVAL_H_

#include "app/app_layer.h"

#include <string>

// "<location>\ORVChina", a real folder (no link) that holds the marker file.
bool HoldsGame(const std::wstring& install_folder);

// The program a command line starts: the quoted part when it begins with a
// quote, else the whole text ("\"C:\a b\x.exe\" /y" gives "C:\a b\x.exe").
std::wstring ProgramOfCommand(const std::wstring& command);

// Ends this folder's running launcher, removes the shortcuts and the autorun
// value that lead into it and everything in it except the uninstaller and
// the marker, so that an uninstall cut short can be run again. Returns how
// many entries stayed (held open by another program).
int RemoveGameFiles(const std::wstring& install_folder);

// True when the folder holds nothing but the uninstaller and the marker and
// nothing holds the folder itself open against its removal: what is left
// of it can go once the uninstaller no longer runs.
bool FolderCanGo(const std::wstring& install_folder);

// The rest, once the uninstaller in the folder no longer runs: the
// uninstaller, the marker, the folder, then the entry among installed apps.
// True when all of them are gone; otherwise the uninstaller and the marker
// are there again (this program copies itself back) and the entry stays.
bool RemoveGameFolderAndEntry(const std::wstring& install_folder);

#endif  // APP_GAME_REMOVAL_H_
