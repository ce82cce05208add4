#include "app/kept_download.h"

#include <windows.h>

#include <vector>

#include "base/scoped_handle.h"
#include "net/journal_keeper.h"
#include "sys/folder_removal.h"
#include "sys/path_util.h"

namespace {

constexpr wchar_t kPackagePattern[] = L"AppPackZip*.zip";
constexpr wchar_t kJournalPattern[] = L"AppPackZip*.zip.journal*";

struct Found {
  std::wstring path;
  FILETIME written;
  int64_t size;
};

std::vector<Found> FilesMatching(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<Found> files;
  WIN32_FIND_DATAW data;
  base::ScopedFindHandle find(FindFirstFileW((folder + pattern).c_str(), &data));
  if (!find.IsValid()) return files;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    int64_t size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    files.push_back({folder + data.cFileName, data.ftLastWriteTime, size});
  } while (FindNextFileW(find.Get(), &data));
  return files;
}

// The file's end moved back to |bytes|: the rest was reserved, never
// journaled as written.
bool CutTo(const std::wstring& path, int64_t bytes) {
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER end;
  end.QuadPart = bytes;
  return file.IsValid() && SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) &&
         SetEndOfFile(file.Get());
}

}  // namespace

net::KeptPart TakeKeptDownload(const std::wstring& package_folder,
                               const net::PackageIdentity& package) {
  std::wstring folder = package_folder;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  net::KeptPart kept;
  FILETIME kept_written = {};
  std::vector<std::wstring> doomed;
  for (const Found& file : FilesMatching(folder, kPackagePattern)) {
    // The pattern also matches short names: only "….zip" itself counts.
    if (file.path.size() < 4 || lstrcmpiW(file.path.c_str() + file.path.size() - 4, L".zip") != 0)
      continue;
    // A link planted at a part's name is never continued (cut and written
    // through) nor deleted (which could reach through it): left alone.
    if (IsLink(file.path)) continue;
    net::DownloadJournal journal;
    bool continues = !package.empty() &&
                     net::ReadDownloadJournal(net::DownloadJournalPathOf(file.path), &journal) &&
                     journal.package == package && journal.durable > 0 &&
                     journal.durable <= file.size;
    if (!continues) {
      doomed.push_back(file.path);
      continue;
    }
    if (!kept.empty() && CompareFileTime(&file.written, &kept_written) <= 0) {
      doomed.push_back(file.path);
      continue;
    }
    if (!kept.empty()) doomed.push_back(kept.path);
    kept.path = file.path;
    kept.bytes = journal.durable;
    kept.total = journal.total;
    kept.validator = journal.validator;
    kept_written = file.written;
  }
  if (!kept.empty() && !CutTo(kept.path, kept.bytes)) {
    doomed.push_back(kept.path);
    kept = net::KeptPart();
  }
  for (const std::wstring& path : doomed) ForceDeleteFile(path);
  // Journals of packages that went, and drafts a kill left.
  for (const Found& file : FilesMatching(folder, kJournalPattern))
    if ((kept.empty() || file.path != net::DownloadJournalPathOf(kept.path)) &&
        !IsLink(file.path))
      DeleteFileW(file.path.c_str());
  return kept;
}
