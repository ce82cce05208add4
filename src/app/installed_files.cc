#include "app/installed_files.h"

#include <windows.h>

#include "base/scoped_handle.h"
#include "sys/small_file.h"
#include "sys/folder_removal.h"
#include "archive/staging_path.h"

const wchar_t kInstalledFilesName[] = L"orv-files.txt";

namespace {

uint64_t TimeOf(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::wstring InstalledFilesPathIn(const std::wstring& install_folder) {
  return PathUnder(install_folder, kInstalledFilesName);
}

FileFacts FileFactsIn(const std::wstring& install_folder, const std::wstring& name) {
  return FileFactsAt(PathUnder(install_folder, name));
}

FileFacts FileFactsAt(const std::wstring& path) {
  FileFacts facts;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return facts;
  facts.is_file = true;
  facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  facts.write_time = TimeOf(data.ftLastWriteTime);
  return facts;
}

bool ReadInstalledFiles(const std::wstring& install_folder, std::vector<RecordedFile>* files) {
  std::wstring path = InstalledFilesPathIn(install_folder);
  std::string bytes;
  return !IsLink(path) && ReadSmallFile(path, kMaxRecordBytes, &bytes) &&
         ParseInstallRecord(bytes, files);
}

bool WriteInstalledFiles(const std::wstring& install_folder, const PackageManifest& manifest) {
  return WriteInstalledFilesTo(InstalledFilesPathIn(install_folder), manifest,
                               [&install_folder](const std::wstring& name) {
                                 return FileFactsIn(install_folder, name);
                               });
}

bool WriteInstalledFilesTo(const std::wstring& path, const PackageManifest& manifest,
                           const FileFactsOf& facts_of) {
  std::vector<RecordedFile> files;
  for (const ManifestEntry& entry : manifest.entries) {
    FileFacts facts = facts_of(entry.name);
    if (!facts.is_file || facts.size != entry.size) continue;
    files.push_back({entry.name, facts.size, facts.write_time, entry.sha256});
  }
  std::string text = FormatInstallRecord(files);
  std::wstring draft = path + L".new";
  {
    base::ScopedHandle file(CreateFileW(draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    if (!file.IsValid() ||
        !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) ||
        done != text.size() || !FlushFileBuffers(file.Get())) {
      file.Close();
      DeleteFileW(draft.c_str());
      return false;
    }
  }
  if (MoveFileExW(draft.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(draft.c_str());
  return false;
}

bool ForgetInstalledFiles(const std::wstring& install_folder) {
  std::wstring path = InstalledFilesPathIn(install_folder);
  // A link at the name goes as a link.
  return (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
          GetLastError() == ERROR_PATH_NOT_FOUND) &&
         (DeleteFileW((path + L".new").c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
          GetLastError() == ERROR_PATH_NOT_FOUND);
}
