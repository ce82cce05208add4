#include "net/fetch_url.h"

CFetchUrl::CFetchUrl(FetchURLDelegate* delegate) : delegate_(delegate) {}

CFetchUrl::~CFetchUrl() { Cancel(); }

void CFetchUrl::Start(const std::string& url) {
  if (fetcher_) {
    fetcher_->set_url(url);
  } else {
    fetcher_ = new net::URLFetcher(net::FetchRequest(url), this);
  }
  fetcher_->Start();
}

void CFetchUrl::Cancel() {
  // A cancelled fetcher never calls back again: the next run needs a new one.
  if (fetcher_) fetcher_->Cancel();
  fetcher_ = nullptr;
}

void CFetchUrl::OnFetchComplete(const net::URLFetcher* source) {
  std::string body;
  if (source->succeeded()) body = source->body();
  delegate_->OnFetchUrlDone(body);
}
