#include "net/journal_keeper.h"

#include <chrono>
#include <utility>

#include "base/scoped_handle.h"

namespace net {

namespace {

// Often enough that a kill loses little of the download (this, a part-filled
// chunk of at most 250 ms and a read in flight); seldom enough that
// flushing never shows against the link.
constexpr auto kRecordInterval = std::chrono::milliseconds(500);
constexpr DWORD kMaxJournalBytes = 64 * 1024;

}  // namespace

bool WriteDownloadJournal(const std::wstring& path, const DownloadJournal& journal) {
  std::string text = FormatDownloadJournal(journal);
  std::wstring draft = path + L".new";
  {
    base::ScopedHandle file(CreateFileW(draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    if (!file.IsValid() ||
        !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) ||
        done != text.size()) {
      file.Close();
      DeleteFileW(draft.c_str());
      return false;
    }
  }
  // A journal lost or left older by a crash only means more to fetch: the
  // bytes it counts were flushed before it was written.
  if (MoveFileExW(draft.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileW(draft.c_str());
  return false;
}

bool ReadDownloadJournal(const std::wstring& path, DownloadJournal* journal) {
  base::ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 ||
      size.QuadPart > kMaxJournalBytes)
    return false;
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD done = 0;
  return ReadFile(file.Get(), &text[0], static_cast<DWORD>(text.size()), &done, nullptr) &&
         done == text.size() && ParseDownloadJournal(text, journal);
}

JournalKeeper::JournalKeeper(HANDLE file, std::wstring journal_path, DownloadJournal journal)
    : file_(file), path_(std::move(journal_path)), journal_(std::move(journal)),
      written_(journal_.durable) {
  // What an earlier run recorded stays true until this one records more.
  thread_ = std::thread(&JournalKeeper::Loop, this);
}

JournalKeeper::~JournalKeeper() {
  if (!finished_) Finish(0, false);
}

void JournalKeeper::Advance(int64_t written) {
  std::lock_guard<std::mutex> hold(lock_);
  written_ = written;
}

void JournalKeeper::RecordNow() {
  int64_t written;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_) return;
    written = written_;
  }
  Record(written);
}

void JournalKeeper::Finish(int64_t written, bool keep) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  finished_ = true;
  if (!keep || !Record(written)) DeleteFileW(path_.c_str());
}

void JournalKeeper::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (changed_.wait_for(hold, kRecordInterval, [this] { return stop_; })) return;
    int64_t written = written_;
    if (written <= journal_.durable) continue;
    hold.unlock();
    Record(written);
    hold.lock();
  }
}

bool JournalKeeper::Record(int64_t durable) {
  std::lock_guard<std::mutex> hold(record_lock_);
  if (durable < journal_.durable) return true;  // a later record is there
  if (!FlushFileBuffers(file_)) return false;
  journal_.durable = durable;
  return WriteDownloadJournal(path_, journal_);
}

}  // namespace net
