// The installation's record on disk (<game folder>\orv-files.txt): read
// for an update, written after each commit from the manifest that commit
// placed, removed with the game.
//
// Thread affinity: file_thread (blocking file access); plain functions.

#ifndef APP_INSTALLED_FILES_H_
#define APP_INSTALLED_FILES_H_

#include "app/app_layer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "update/install_record.h"
#include "update/package_manifest.h"
#include "update/update_plan.h"

extern const wchar_t kInstalledFilesName[];

std::wstring InstalledFilesPathIn(const std::wstring& install_folder);

// What the file system says of |name| under |install_folder| (or of the file
// at |path|): a plain file (never a folder or a link), its size and
// last-write time.
FileFacts FileFactsIn(const std::wstring& install_folder, const std::wstring& name);
FileFacts FileFactsAt(const std::wstring& path);

// The record, when there is one that parses.
bool ReadInstalledFiles(const std::wstring& install_folder, std::vector<RecordedFile>* files);

// Records every file of |manifest| as it now stands in |install_folder|:
// its size and last-write time, and the manifest's digest (only files of
// the manifest's size; anything else is left out, to be hashed next time).
// Written whole under a draft name, then renamed.
bool WriteInstalledFiles(const std::wstring& install_folder, const PackageManifest& manifest);

// The same record written to |path|, each file's facts from |facts_of|
// (an update records its staged files before the commit places them: a
// rename keeps a file's size and time).
bool WriteInstalledFilesTo(const std::wstring& path, const PackageManifest& manifest,
                           const FileFactsOf& facts_of);

// A record that no longer tells what is installed goes before a commit
// changes the files: a stale one could vouch for bytes no longer there.
bool ForgetInstalledFiles(const std::wstring& install_folder);

#endif  // APP_INSTALLED_FILES_H_
