// Fetches an address into a file; hands its delegate progress (a fraction
// and the bytes) and then a success flag with the fetcher's error code.
// Later attempts of the same transfer continue a part an earlier one kept.
//
// Thread affinity: ui_thread only (construction, calls, callbacks).
// Ownership: holds a reference to its transfer's fetcher (which deletes its
// file, and a part it kept, when its last reference goes); cancels it when
// destroyed.

#ifndef NET_FETCH_FILE_H_
#define NET_FETCH_FILE_H_

#include <cstdint>
#include <string>

#include "base/ref_counted.h"
#include "net/url_fetcher.h"
#include "archive/arriving_file.h"

struct FetchProgress {
  double fraction = 0;  // 0..1
  int64_t received = 0;  // the file's bytes so far, a kept part's included
  int64_t total = 0;     // the whole file
};

struct FetchResult {
  int code = net::kFetchErrorNone;  // the fetcher's error_code()
};

class FetchFileDelegate {
 public:
  virtual void OnFetchFileDone(bool succeeded, const FetchResult& result) = 0;
  virtual void OnFetchFileProgress(const FetchProgress& progress) = 0;

 protected:
  ~FetchFileDelegate() = default;
};

class CFetchFile : public net::URLFetcher::URLFetcherDelegate {
 public:
  // |delegate| is not owned and outlives the task.
  explicit CFetchFile(FetchFileDelegate* delegate);
  ~CFetchFile() override;
  CFetchFile(const CFetchFile&) = delete;
  CFetchFile& operator=(const CFetchFile&) = delete;

  // A new transfer (an earlier one is cancelled and its file goes). Its
  // first run feeds |arrival| (may be null) as the file arrives.
  void Start(const net::FetchRequest& request,
             base::scoped_refptr<ArrivingFile> arrival = nullptr);
  // Another run of the current transfer from |url| into |path|; only while
  // no run is in flight. A part the last run kept moves to |path| and only
  // the rest is asked for.
  void Retry(const std::string& url, const std::wstring& path);
  // The delegate hears nothing more; the transfer's file goes once its run
  // has stopped.
  void Cancel();
  // The running transfer's bytes flushed and journaled now, for the next run
  // of the installer (the session is ending).
  void RecordJournalNow();

  void OnFetchComplete(const net::URLFetcher* source) override;
  void OnFetchProgress(const net::URLFetcher* source, double fraction) override;

 private:
  FetchFileDelegate* delegate_;
  base::scoped_refptr<net::URLFetcher> fetcher_;  // null before the first run
};

#endif  // NET_FETCH_FILE_H_
