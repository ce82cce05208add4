// Fetches an address into memory and hands the body to its delegate.
//
// Thread affinity: ui_thread only (construction, calls, callbacks).
// Ownership: holds a reference to the fetcher of its current run; cancels it
// when destroyed, so no callback reaches a destroyed task.

#ifndef NET_FETCH_URL_H_
#define NET_FETCH_URL_H_

#include <string>

#include "base/ref_counted.h"
#include "net/url_fetcher.h"

class FetchURLDelegate {
 public:
  // The body, or an empty string when the fetch failed.
  virtual void OnFetchUrlDone(std::string body) = 0;

 protected:
  ~FetchURLDelegate() = default;
};

class CFetchUrl : public net::URLFetcher::URLFetcherDelegate {
 public:
  // |delegate| is not owned and outlives the task.
  explicit CFetchUrl(FetchURLDelegate* delegate);
  ~CFetchUrl() override;
  CFetchUrl(const CFetchUrl&) = delete;
  CFetchUrl& operator=(const CFetchUrl&) = delete;

  // Fetches |url|; only while no run is in flight.
  void Start(const std::string& url);
  // The delegate hears nothing more of the run in flight.
  void Cancel();

  void OnFetchComplete(const net::URLFetcher* source) override;

 private:
  FetchURLDelegate* delegate_;
  base::scoped_refptr<net::URLFetcher> fetcher_;  // null before the first run
};

#endif  // NET_FETCH_URL_H_
