#include "net/url_fetcher.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/obj_wrapper.h"
#include "base/task.h"
#include "base/thread_table.h"
#include "log/log_assist.h"
#include "net/body_writer.h"
#include "net/download_journal.h"
#include "net/journal_keeper.h"
#include "net/package_file.h"
#include "net/transfer_headers.h"
#include "net/wininet_request.h"
#include "sys/folder_removal.h"
#include "archive/zip_tail.h"

namespace net {

const char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; Trident/4.0;)";

namespace {

constexpr DWORD kMemoryReadBytes = 1024;
// Each InternetReadFile call costs much under Wine; 256 KiB reads measured
// fastest of 8, 64 and 256 KiB (make bench).
constexpr DWORD kFileReadBytes = 256 * 1024;
// The writer takes four reads at a time: each hand-over between the two
// threads costs round trips under Wine.
constexpr size_t kWriteChunkBytes = 4 * kFileReadBytes;
// On a slow link a chunk is handed over before it is full once it has
// waited this long, so that a kill loses little more than the journal's
// interval of the download.
constexpr ULONGLONG kPartialChunkMs = 250;
// A central directory larger than this is not read ahead (some 200 000
// entries): the package is unpacked once it is whole.
constexpr int64_t kMaxTailBytes = 16 * 1024 * 1024;
// The log line of a refused timeout carries a fixed origin, the same in
// every build, not this file's name and line number.
constexpr char kLogSource[] = "src\\net\\url_fetcher";
constexpr int kLogLineTimeouts = 47;

}  // namespace

URLFetcher::URLFetcher(const FetchRequest& request, URLFetcherDelegate* delegate)
    : url_(request.url),
      path_(request.path),
      sha256_(request.sha256),
      package_(request.package),
      kept_(request.kept),
      io_port_(base::ThreadLoop(base::kThreadIo)->io_pump()->CompletionPort()),
      kind_(request.kind),
      delegate_(delegate),
      done_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

URLFetcher::~URLFetcher() {
  if (kind_ != kFetchToFile) return;
  if (!path_.empty()) DeletePackageFile(path_);
  if (!kept_.empty() && kept_.path != path_) DeletePackageFile(kept_.path);
}

void URLFetcher::Start() {
  succeeded_ = false;
  body_.clear();
  error_code_ = kFetchErrorNone;
  cancelled_ = false;
  base::ThreadLoop(base::kThreadIo)
      ->PostNow(MakeTask(base::WrapRetained(this), &URLFetcher::StartOnIOThread));
}

void URLFetcher::RecordJournalNow() {
  std::lock_guard<std::mutex> hold(journal_lock_);
  if (journal_) journal_->RecordNow();
}

void URLFetcher::Cancel() {
  delegate_ = nullptr;
  cancelled_ = true;
}

bool URLFetcher::ApplyTimeouts(HINTERNET handle, DWORD timeout_ms) {
  if (ApplyTransferTimeouts(handle, timeout_ms)) return true;
  applog::LogAssist::Instance().Log(kLogSource, kLogLineTimeouts, 3, "***failed***");
  return false;
}

void URLFetcher::StartOnIOThread() {
  auto worker_ref = std::make_unique<base::scoped_refptr<URLFetcher>>(this);
  awaiting_packet_ = this;
  ResetEvent(done_event_.Get());
  base::MessageLoop* loop = base::MessageLoop::Current();
  loop->AddDestructionObserver(this);
  if (QueueUserWorkItem(&URLFetcher::DoTransferThunk, worker_ref.get(), WT_EXECUTEDEFAULT)) {
    worker_ref.release();  // the worker's now
    return;
  }
  base::scoped_refptr<URLFetcher> no_packet = std::move(awaiting_packet_);
  loop->RemoveDestructionObserver(this);
  succeeded_ = false;
  base::ThreadLoop(base::kThreadUi)
      ->PostNow(MakeTask(base::WrapRetained(this), &URLFetcher::NotifyComplete));
}

DWORD WINAPI URLFetcher::DoTransferThunk(void* worker_ref) {
  // The worker's reference goes when the transfer returns.
  std::unique_ptr<base::scoped_refptr<URLFetcher>> ref(
      static_cast<base::scoped_refptr<URLFetcher>*>(worker_ref));
  (*ref)->DoTransfer();
  return 0;
}

void URLFetcher::DoTransfer() {
  bool ok = false;
  {
    ScopedInternet internet(
        InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (internet) {
      ApplyTimeouts(internet.get(), kFetchTimeoutMs);
      // Nothing goes into the user's browser cache: a package would need
      // its disk space twice, and an answer is never read back from there.
      DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE;
      if (kind_ == kFetchToFile) {
        ok = FetchToFile(internet.get(), flags);
      } else {
        std::string status;
        ScopedInternet request = OpenFollowingRedirects(
            internet.get(), url_, flags | INTERNET_FLAG_RELOAD, "", false, &status);
        ok = request && TransferToMemory(request.get());
      }
    }
  }
  succeeded_ = ok;
  PostQueuedCompletionStatus(io_port_, 0,
                             reinterpret_cast<ULONG_PTR>(
                                 static_cast<base::MessagePumpForIO::IOHandler*>(this)),
                             &io_context_);
  SetEvent(done_event_.Get());
}

bool URLFetcher::TransferToMemory(HINTERNET request) {
  char chunk[kMemoryReadBytes + 1];
  while (!cancelled_) {
    DWORD read = 0;
    if (!InternetReadFile(request, chunk, kMemoryReadBytes, &read)) return false;
    if (read == 0) return true;
    chunk[read] = '\0';
    body_.append(chunk);  // up to a zero byte, as text
    if (body_.size() > kMaxMemoryBody) return false;
  }
  return false;
}

bool URLFetcher::TakeKeptPart() {
  if (kept_.empty()) return false;
  bool moved = true;
  if (kept_.path != path_) {
    moved = MoveFileExW(kept_.path.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    // The journal follows its part; without it the part still serves this
    // run, only a crash would lose it.
    std::wstring journal = DownloadJournalPathOf(kept_.path);
    if (moved && !MoveFileExW(journal.c_str(), DownloadJournalPathOf(path_).c_str(),
                              MOVEFILE_REPLACE_EXISTING))
      DeleteFileW(journal.c_str());
    if (moved) kept_.path = path_;
  }
  // The file must still hold exactly the bytes written into it.
  if (!moved || FileSizeOf(path_) != kept_.bytes) {
    DropKeptPart();
    return false;
  }
  if (sha256_.empty()) {
    kept_digest_.reset();
  } else if (!kept_digest_) {
    // A part an earlier run left: what it holds is hashed from the disk.
    kept_digest_ = HashFilePrefix(path_, kept_.bytes, cancelled_);
    if (!kept_digest_) {
      DropKeptPart();
      return false;
    }
  }
  return true;
}

void URLFetcher::DropKeptPart() {
  if (!kept_.empty()) DeletePackageFile(kept_.path);
  kept_ = KeptPart();
  kept_digest_.reset();
}

bool URLFetcher::FetchToFile(HINTERNET internet, DWORD flags) {
  // This run's bytes or none: a later run may start the file over.
  base::scoped_refptr<ArrivingFile> arrival = std::move(arrival_);
  bool ok = FetchToFile(internet, flags, arrival);
  if (arrival) {
    if (ok)
      arrival->Complete();
    else
      arrival->Fail();
  }
  return ok;
}

bool URLFetcher::ReadTail(HINTERNET internet, DWORD flags, ArrivingFile* arrival,
                          std::string* validator) {
  flags |= INTERNET_FLAG_RELOAD;
  std::string status;
  ScopedInternet request = OpenFollowingRedirects(
      internet, url_, flags, "Range: bytes=-" + std::to_string(kZipTailBytes) + "\r\n", true,
      &status);
  int64_t first = 0, last = 0, total = 0;
  // A server without ranges answers 200 with the whole file: not read here.
  if (!request || status != "206" ||
      !ParseContentRange(HeaderText(request.get(), HTTP_QUERY_CONTENT_RANGE), &first, &last,
                         &total) ||
      last != total - 1 || first != std::max<int64_t>(0, total - kZipTailBytes) ||
      ContentLength(request.get()) != total - first)
    return false;
  *validator = ResponseValidator(request.get());
  std::string tail;
  if (validator->empty() || !ReadExactBody(request.get(), total - first, cancelled_, &tail))
    return false;
  int64_t start = 0;
  if (!FindCentralDirectory(tail, first, total, &start) || total - start > kMaxTailBytes)
    return false;
  if (start < first) {
    // The directory begins before the tail: the bytes in between, from the
    // same version of the file.
    std::string range = std::to_string(start) + "-" + std::to_string(first - 1);
    request = OpenFollowingRedirects(
        internet, url_, flags, "Range: bytes=" + range + "\r\nIf-Range: " + *validator + "\r\n",
        true, &status);
    std::string front;
    if (!request || status != "206" ||
        HeaderText(request.get(), HTTP_QUERY_CONTENT_RANGE) !=
            "bytes " + range + "/" + std::to_string(total) ||
        ResponseValidator(request.get()) != *validator ||
        !ReadExactBody(request.get(), first - start, cancelled_, &front))
      return false;
    tail.insert(0, front);
    first = start;
  }
  arrival->SetTail(total, first, std::move(tail));
  return true;
}

bool URLFetcher::FetchToFile(HINTERNET internet, DWORD flags,
                             base::scoped_refptr<ArrivingFile> arrival) {
  bool resuming = TakeKeptPart();
  std::string tail_validator;
  if (arrival && (resuming || !ReadTail(internet, flags, arrival.get(), &tail_validator))) {
    arrival->Fail();
    arrival = nullptr;
  }
  std::string headers;
  if (resuming) {
    headers = RestOfPartHeaders(kept_);
    flags |= INTERNET_FLAG_RELOAD;  // the rest comes from the server, never a cache
  }
  std::string status;
  ScopedInternet request =
      OpenFollowingRedirects(internet, url_, flags, headers, resuming, &status);
  if (!request) {
    // Without an answer the part may still be continued; an answer that
    // refused it means it cannot.
    if (!status.empty()) DropKeptPart();
    return false;
  }
  int64_t length = ContentLength(request.get());
  std::string validator = ResponseValidator(request.get());
  if (status == "206") {
    if (!ContinuesPart(kept_, HeaderText(request.get(), HTTP_QUERY_CONTENT_RANGE), length,
                       validator)) {
      DropKeptPart();
      error_code_ = kFetchErrorRange;
      return false;
    }
    // A 206 answered our If-Range: the part's validator still holds.
    return TransferToFile(request.get(), kept_.bytes, kept_.total, kept_.validator, nullptr);
  }
  // 200: the server ignored the range, or the package changed. The kept
  // bytes are worth nothing now; the file starts over.
  std::string keep_under =
      AcceptsByteRanges(HeaderText(request.get(), HTTP_QUERY_ACCEPT_RANGES)) ? validator : "";
  kept_digest_.reset();
  kept_ = KeptPart();
  if (length <= 0) {
    DeletePackageFile(path_);
    error_code_ = kFetchErrorNoLength;
    return false;
  }
  // The body must be the version the tail came from.
  if (arrival && (validator != tail_validator || length != arrival->total())) {
    arrival->Fail();
    arrival = nullptr;
  }
  return TransferToFile(request.get(), 0, length, keep_under, arrival.get());
}

bool URLFetcher::TransferToFile(HINTERNET request, int64_t start, int64_t total,
                                std::string keep_validator, ArrivingFile* arrival) {
  std::unique_ptr<Sha256> digest = std::move(kept_digest_);
  kept_ = KeptPart();
  if (!VolumeCanHold(path_, total - start)) {
    DeletePackageFile(path_);
    error_code_ = kFetchErrorReserve;
    return false;
  }
  // A journal an earlier transfer left describes other bytes: it goes
  // before the file is emptied, or a kill would leave it vouching for
  // zeros or for another version's bytes.
  if (start == 0 && !DeleteFileW(DownloadJournalPathOf(path_).c_str()) &&
      GetLastError() != ERROR_FILE_NOT_FOUND)
    return false;
  // A link planted at the package's name would have another file emptied
  // and overwritten through it.
  if (IsLink(path_)) return false;
  int64_t received = start;
  bool cut_off = false;
  bool ok = false;
  {
    // An unpacking reads the file while it arrives.
    DWORD share = arrival ? FILE_SHARE_READ : 0;
    base::ScopedHandle file(CreateFileW(path_.c_str(), GENERIC_WRITE, share, nullptr,
                                        start > 0 ? OPEN_EXISTING : CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid() && !SizeFile(file.Get(), total, start)) {
      error_code_ = kFetchErrorReserve;
      file.Close();
    }
    if (!sha256_.empty() && !digest) digest.reset(new Sha256());
    bool hashing_ok = sha256_.empty() || digest->IsValid();
    // Bytes a later run could continue are journaled as they become
    // durable, so that a kill or a reboot does not lose them.
    std::unique_ptr<JournalKeeper> journal;
    if (file.IsValid() && !keep_validator.empty() && !package_.empty()) {
      DownloadJournal record;
      record.package = package_;
      record.validator = keep_validator;
      record.total = total;
      record.durable = start;
      journal.reset(new JournalKeeper(file.Get(), DownloadJournalPathOf(path_), record));
    }
    if (journal) {
      std::lock_guard<std::mutex> hold(journal_lock_);
      journal_ = journal.get();
    }
    if (file.IsValid() && hashing_ok && !cancelled_)
      ok = StreamBody(request, file.Get(), digest.get(), arrival, journal.get(), total,
                      &received, &cut_off);
    // A cut-off answer that allowed ranges keeps what was written, and only
    // that: the reserved tail goes.
    if (cut_off && !cancelled_ && received > 0 && !keep_validator.empty() &&
        SizeFile(file.Get(), received, received)) {
      kept_.path = path_;
      kept_.bytes = received;
      kept_.total = total;
      kept_.validator = keep_validator;
      kept_digest_ = std::move(digest);
    }
    if (journal) {
      {
        std::lock_guard<std::mutex> hold(journal_lock_);
        journal_ = nullptr;
      }
      journal->Finish(received, !kept_.empty());
    }
  }
  if (!ok && kept_.empty()) DeletePackageFile(path_);
  return ok;
}

bool URLFetcher::StreamBody(HINTERNET request, HANDLE file, Sha256* digest,
                            ArrivingFile* arrival, JournalKeeper* journal, int64_t total,
                            int64_t* received, bool* cut_off) {
  if (*received > 0) PostProgress(*received, total);
  BodyWriter writer(file, digest, arrival, *received, kWriteChunkBytes, journal);
  int64_t read_total = *received;
  int64_t since_report = 0;
  ULONGLONG last_report_ms = 0;  // the first step is reported at once
  bool whole = false;     // every announced byte read, and no more
  bool too_long = false;  // more than announced
  char* buffer = nullptr;  // the writer's chunk being filled
  size_t filled = 0;
  ULONGLONG chunk_started = 0;
  while (!cancelled_) {
    if (!buffer) {
      buffer = writer.Buffer();
      filled = 0;
      chunk_started = GetTickCount64();
      if (!buffer) break;  // a write failed: Finish says why
    }
    DWORD want = static_cast<DWORD>(std::min<size_t>(kFileReadBytes, kWriteChunkBytes - filled));
    DWORD read = 0;
    if (!InternetReadFile(request, buffer + filled, want, &read)) {
      *cut_off = true;
      break;
    }
    if (read == 0) {
      // The end of data also comes when the server closes early.
      whole = read_total == total;
      *cut_off = !whole;
      break;
    }
    if (read_total + read > total) {
      too_long = true;
      break;
    }
    filled += read;
    read_total += read;
    since_report += read;
    if (filled == kWriteChunkBytes || GetTickCount64() - chunk_started >= kPartialChunkMs) {
      writer.Submit(filled);
      buffer = nullptr;
    }
    if (since_report > kProgressStep) {
      ULONGLONG now = GetTickCount64();
      if (now - last_report_ms >= kProgressIntervalMs) {
        PostProgress(read_total, total);
        since_report = 0;
        last_report_ms = now;
      }
    }
  }
  if (buffer && filled > 0) writer.Submit(filled);
  // What was read is written before the file is judged: a kept part holds
  // exactly the bytes known written.
  DWORD write_error = 0;
  if (!writer.Finish(received, &write_error)) {
    if (IsDiskFull(write_error)) error_code_ = kFetchErrorReserve;
    *cut_off = false;
    return false;
  }
  if (!whole || too_long) return false;
  if (digest && digest->HexDigest() != sha256_) {
    error_code_ = kFetchErrorDigest;
    return false;
  }
  PostProgress(total, total);
  return true;
}

void URLFetcher::PostProgress(int64_t received, int64_t total) {
  base::ThreadLoop(base::kThreadUi)
      ->PostNow(MakeTask(base::WrapRetained(this), &URLFetcher::NotifyProgress, received, total));
}

void URLFetcher::OnIOComplete(void* context, DWORD bytes, DWORD error) {
  (void)context;
  (void)bytes;
  (void)error;
  base::scoped_refptr<URLFetcher> packet = std::move(awaiting_packet_);  // goes last
  base::MessageLoop::Current()->RemoveDestructionObserver(this);
  if (delegate_) {
    base::ThreadLoop(base::kThreadUi)
        ->PostNow(MakeTask(base::WrapRetained(this), &URLFetcher::NotifyComplete));
  }
}

void URLFetcher::OnLoopDestroying() {
  // The packet will never be delivered: its reference goes last.
  base::scoped_refptr<URLFetcher> packet = std::move(awaiting_packet_);
  cancelled_ = true;
  WaitForSingleObject(done_event_.Get(), INFINITE);
}

void URLFetcher::NotifyComplete() {
  if (URLFetcherDelegate* delegate = delegate_) delegate->OnFetchComplete(this);
}

void URLFetcher::NotifyProgress(int64_t received, int64_t total) {
  // A whole transfer is exactly 1.0, whatever the division gives.
  progress_ = received == total ? 1.0 : static_cast<double>(received) / static_cast<double>(total);
  received_bytes_ = received;
  total_bytes_ = total;
  if (URLFetcherDelegate* delegate = delegate_) delegate->OnFetchProgress(this, progress_);
}

}  // namespace net
