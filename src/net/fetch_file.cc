/*
 * Wraps one URLFetcher per transfer and turns its callbacks into the delegate's progress and done
 * calls. Start replaces the current fetcher. Retry and RecordJournalNow act on the current fetcher
 * and do nothing before the first Start.
 */
#include "net/fetch_file.h"

#include <utility>

CFetchFile::CFetchFile(FetchFileDelegate* delegate) : delegate_(delegate) {}

CFetchFile::~CFetchFile() { Cancel(); }

void CFetchFile::Start(const net::FetchRequest& request,
                       base::scoped_refptr<ArrivingFile> arrival) {
  // Cancelling first keeps the earlier fetcher's callbacks from reaching the delegate once the new
  // transfer has begun.
  Cancel();
  fetcher_ = new net::URLFetcher(request, this);
  if (arrival) fetcher_->set_arrival(std::move(arrival));
  fetcher_->Start();
}

void CFetchFile::Retry(const std::string& url, const std::wstring& path) {
  // Retry reuses the fetcher, so a part its last run kept carries over; before any Start there is
  // nothing to continue.
  if (!fetcher_) return;
  fetcher_->set_url(url);
  fetcher_->set_path(path);
  fetcher_->Start();
}

void CFetchFile::RecordJournalNow() {
  if (fetcher_) fetcher_->RecordJournalNow();
}

void CFetchFile::Cancel() {
  if (fetcher_) fetcher_->Cancel();
  fetcher_ = nullptr;
}

void CFetchFile::OnFetchComplete(const net::URLFetcher* source) {
  FetchResult result;
  result.code = source->error_code();
  delegate_->OnFetchFileDone(source->succeeded(), result);
}

void CFetchFile::OnFetchProgress(const net::URLFetcher* source, double fraction) {
  FetchProgress progress;
  progress.fraction = fraction;
  progress.received = source->received_bytes();
  progress.total = source->total_bytes();
  delegate_->OnFetchFileProgress(progress);
}
