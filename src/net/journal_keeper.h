// Keeps a package transfer's journal (download_journal.h) up to date while
// the body is written: a thread of its own flushes the file and rewrites
// the journal at most twice a second, so the journal never claims a byte
// the file might lack after a power loss, and the transfer never waits for
// the disk.
//
// Thread affinity: Advance from the writing thread; construction and
// Finish from the transfer's thread. Ownership: borrows the file handle,
// which must outlive Finish.

#ifndef NET_JOURNAL_KEEPER_H_
#define NET_JOURNAL_KEEPER_H_

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/download_journal.h"

namespace net {

class JournalKeeper {
 public:
  // |journal| describes the transfer; its durable count is where the file's
  // sound bytes end now.
  JournalKeeper(HANDLE file, std::wstring journal_path, DownloadJournal journal);
  // Finish(…, false) unless Finish was called.
  ~JournalKeeper();
  JournalKeeper(const JournalKeeper&) = delete;
  JournalKeeper& operator=(const JournalKeeper&) = delete;

  // The file now holds |written| bytes of the body from its start.
  void Advance(int64_t written);
  // Flushes and records what was written so far at once, from any thread
  // (the session is ending).
  void RecordNow();
  // Stops the thread. |keep|: the file holds |written| sound bytes for a
  // later run, recorded after one last flush; otherwise the journal goes.
  void Finish(int64_t written, bool keep);

 private:
  void Loop();
  // Flushes the file, then records |durable|; false when either failed.
  bool Record(int64_t durable);

  const HANDLE file_;
  const std::wstring path_;
  DownloadJournal journal_;  // the keeper's thread only, then Finish's

  std::mutex record_lock_;  // one Record at a time
  std::mutex lock_;
  std::condition_variable changed_;
  int64_t written_;
  bool stop_ = false;
  bool finished_ = false;  // the thread has been joined
  std::thread thread_;
};

// Writes |journal| to |path| under a draft name first, so that a journal
// that exists is whole; false when it could not be written.
bool WriteDownloadJournal(const std::wstring& path, const DownloadJournal& journal);

// Reads the journal at |path|; false when it is missing or not whole.
bool ReadDownloadJournal(const std::wstring& path, DownloadJournal* journal);

}  // namespace net

#endif  // NET_JOURNAL_KEEPER_H_
