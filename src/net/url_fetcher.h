// One HTTP GET through WinINet, into memory (the service's JSON answer) or
// into a file (the package).
//
// Thread affinity: Start and Cancel on ui_thread. The run starts on
// io_thread, the blocking WinINet calls run on a system pool thread, the
// completion packet returns through io_thread's completion port, and the
// delegate hears progress and completion on ui_thread.
//
// Ownership: reference-counted. The creator holds the first reference; a run
// holds two more (the worker's, which goes when the transfer returns, and
// the completion packet's, which goes when the packet is handled or
// io_thread's loop ends without it), every posted task one. A
// file request deletes its file (and any part kept for a later run) when
// the last reference goes, also after a successful run.
//
// Resuming: a file run that is cut off after writing bytes keeps them when
// its answer allowed byte ranges and named a validator; the next run (the
// owner may re-target the path: the part moves along) asks only for the
// rest with Range and If-Range. A 200 answer starts the file over; any other
// answer, or a 206 that does not continue the part, deletes it. A run that
// fails otherwise deletes its file at once. Memory runs never resume.
//
// Unpacking while the package arrives: a file run given an ArrivingFile
// first reads the archive's tail (its central directory) with range
// requests, hands it over, and reports every byte written. The first run
// after set_arrival uses it and lets it go: it completes it when the whole
// file is there and verified, and fails it otherwise, also when the tail
// cannot be had or the body's validator is not the tail's.
//
// Trust: WinINet's certificate checks stay as they are (no ignore flag is
// ever set). Redirects are followed here, not by WinINet, so that an HTTPS
// address never leads to plain HTTP. A file request with a SHA-256 hashes
// the body as it streams and fails unless it matches.

#ifndef NET_URL_FETCHER_H_
#define NET_URL_FETCHER_H_

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/message_loop.h"
#include "base/message_pump_io.h"
#include "base/ref_counted.h"
#include "base/scoped_handle.h"
#include "net/download_journal.h"
#include "net/kept_part.h"
#include "archive/arriving_file.h"
#include "sys/sha256.h"

namespace net {

class JournalKeeper;

enum FetchKind { kFetchToMemory = 0, kFetchToFile = 1 };

// Left in error_code() by a failed run.
enum FetchError {
  kFetchErrorNone = 0,      // no specific cause known
  kFetchErrorReserve = 1,   // the volume cannot hold the file
  kFetchErrorNoLength = 4,  // no positive Content-Length on a file transfer
  kFetchErrorDigest = 5,    // the whole file arrived but its SHA-256 differs
  kFetchErrorRange = 6,     // a range answer that does not continue the kept part
};

extern const char kUserAgent[];
constexpr DWORD kFetchTimeoutMs = 20000;
// A file transfer reports progress after more than this many new bytes,
// and at most once in kProgressIntervalMs: at gigabit the steps would be
// hundreds of tasks a second for the UI thread; five a second move the bar
// smoothly enough.
constexpr int64_t kProgressStep = 204800;
constexpr ULONGLONG kProgressIntervalMs = 200;
// A memory body longer than this fails the run.
constexpr size_t kMaxMemoryBody = 1024 * 1024;

struct FetchRequest {
  explicit FetchRequest(const std::string& address)
      : url(address), kind(kFetchToMemory) {}
  FetchRequest(const std::string& address, const std::wstring& file,
               const std::string& digest = std::string())
      : url(address), path(file), sha256(digest), kind(kFetchToFile) {}

  std::string url;
  std::wstring path;
  std::string sha256;  // lower-case hex the file must hash to; empty: unchecked
  // Given, a file run journals its durable bytes beside the file under this
  // name of the package, for a later run of the installer.
  PackageIdentity package;
  // A part an earlier run of the installer kept (at |path| or elsewhere),
  // continued by the first run as a part kept within this one would be.
  KeptPart kept;
  int kind;
};

class URLFetcher : public base::MessagePumpForIO::IOHandler,
                   public base::MessageLoop::DestructionObserver,
                   public base::RefCountedThreadSafe<URLFetcher> {
 public:
  // Called on ui_thread.
  class URLFetcherDelegate {
   public:
    // Once per run, after every progress call of that run.
    virtual void OnFetchComplete(const URLFetcher* source) = 0;
    // File transfers only: fractions 0..1; a successful run ends with 1.0.
    virtual void OnFetchProgress(const URLFetcher* source, double fraction) {
      (void)source;
      (void)fraction;
    }
    virtual ~URLFetcherDelegate() = default;
  };

  // io_thread's loop must be registered (kThreadIo). |delegate| is not owned.
  URLFetcher(const FetchRequest& request, URLFetcherDelegate* delegate);

  // Starts a run; only while no run is in flight. Resets the results of the
  // previous run.
  void Start();
  // The delegate is never called again; the worker stops at its next check.
  void Cancel();

  // The owner may re-target an idle fetcher.
  void set_url(const std::string& url) { url_ = url; }
  void set_path(const std::wstring& path) { path_ = path; }
  void set_sha256(const std::string& sha256) { sha256_ = sha256; }
  // For the next run only; null: none.
  void set_arrival(base::scoped_refptr<ArrivingFile> arrival) { arrival_ = std::move(arrival); }
  const std::string& url() const { return url_; }
  const std::wstring& path() const { return path_; }

  // Results, read by the delegate once the run completed.
  bool succeeded() const { return succeeded_; }
  const std::string& body() const { return body_; }
  int error_code() const { return error_code_; }
  double progress() const { return progress_; }
  // The file's bytes at the last progress call, and its whole size.
  int64_t received_bytes() const { return received_bytes_; }
  int64_t total_bytes() const { return total_bytes_; }
  // Flushes the running transfer's file and records its durable bytes in
  // its journal now, waiting until done; nothing when none is kept. For the
  // end of the session, after which the process ends.
  void RecordJournalNow();

  // Bytes the last run left for the next one to continue from (0: none).
  // Between runs only.
  int64_t kept_bytes() const { return kept_.bytes; }

  // Send and receive timeouts of twice |timeout_ms|, the connect timeout and
  // two connect retries; true when all four were set.
  static bool ApplyTimeouts(HINTERNET handle, DWORD timeout_ms);

 private:
  friend class base::RefCountedThreadSafe<URLFetcher>;
  ~URLFetcher() override;

  void StartOnIOThread();
  // |worker_ref| is a heap-held reference to the fetcher; the thunk owns it.
  static DWORD WINAPI DoTransferThunk(void* worker_ref);
  void DoTransfer();
  // Return whether the run succeeded.
  bool TransferToMemory(HINTERNET request);
  bool FetchToFile(HINTERNET internet, DWORD flags);
  bool FetchToFile(HINTERNET internet, DWORD flags, base::scoped_refptr<ArrivingFile> arrival);
  // Reads the archive's tail ahead of the body into |arrival| and leaves
  // its validator in |*validator|; false when no server answer gives it.
  bool ReadTail(HINTERNET internet, DWORD flags, ArrivingFile* arrival, std::string* validator);
  // Reads a whole body of |length| bytes into |*body|.
  // The kept part, moved to |path_|, when it can be continued; otherwise
  // it is deleted and false returned.
  bool TakeKeptPart();
  void DropKeptPart();
  // Streams |request|'s body into |path_| from offset |start| of |total|.
  // |keep_validator|: a cut-off run keeps its bytes under it (empty: not).
  bool TransferToFile(HINTERNET request, int64_t start, int64_t total,
                      std::string keep_validator, ArrivingFile* arrival);
  // Reads the body into |file| until its end; |*received| counts the bytes
  // in the file. |*cut_off|: the answer ended before |total| (the bytes so
  // far are sound).
  bool StreamBody(HINTERNET request, HANDLE file, Sha256* hash, ArrivingFile* arrival,
                  JournalKeeper* journal, int64_t total, int64_t* received, bool* cut_off);
  void PostProgress(int64_t received, int64_t total);

  // IOHandler: the completion packet, on io_thread.
  void OnIOComplete(void* context, DWORD bytes, DWORD error) override;
  // DestructionObserver: io_thread's loop goes while a run is registered.
  void OnLoopDestroying() override;

  void NotifyComplete();
  void NotifyProgress(int64_t received, int64_t total);

  // Written by the worker before the completion packet; read on ui_thread
  // after NotifyComplete.
  bool succeeded_ = false;
  std::string body_;
  int error_code_ = kFetchErrorNone;

  // Set on ui_thread or io_thread, polled by the worker between reads.
  std::atomic<bool> cancelled_{false};

  std::string url_;
  std::wstring path_;
  std::string sha256_;
  const PackageIdentity package_;
  // Worker-written at the end of a run, read by the next run's worker and
  // between runs on ui_thread (the completion orders them).
  KeptPart kept_;
  std::unique_ptr<Sha256> kept_digest_;  // hash state of kept_'s bytes
  // The running transfer's journal keeper, while there is one; any thread
  // under journal_lock_.
  std::mutex journal_lock_;
  JournalKeeper* journal_ = nullptr;
  // Set on ui_thread between runs; the next run's worker takes it.
  base::scoped_refptr<ArrivingFile> arrival_;
  HANDLE io_port_;
  OVERLAPPED io_context_ = {};
  // io_thread only: this fetcher itself, from the start of a run until its
  // completion packet is handled (or can no longer come).
  base::scoped_refptr<URLFetcher> awaiting_packet_;
  int kind_;
  // Written on ui_thread only (null after Cancel); io_thread reads it to
  // skip a needless post.
  std::atomic<URLFetcherDelegate*> delegate_;
  base::ScopedHandle done_event_;  // manual reset; set at the end of every run
  double progress_ = 0;            // ui_thread only
  int64_t received_bytes_ = 0;     // ui_thread only
  int64_t total_bytes_ = 0;        // ui_thread only
};

}  // namespace net

#endif  // NET_URL_FETCHER_H_
