/*
 * Implements a hand-off built on a mutex and a condition variable. The transfer's calls update
 * state under lock_ and wake every waiter on changed_. Each Wait* call blocks in WaitUntil until
 * its own condition holds or failed_ is set.
 */
#include "archive/arriving_file.h"

#include <utility>

void ArrivingFile::SetTail(int64_t total, int64_t tail_start, std::string bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  // The tail is taken once. A second call, or one after a failure, is ignored, so readers past
  // WaitForTail keep the bytes they saw.
  if (has_tail_ || failed_) return;
  total_ = total;
  tail_start_ = tail_start;
  tail_ = std::move(bytes);
  has_tail_ = true;
  changed_.notify_all();
}

void ArrivingFile::Advance(int64_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  // The count only moves forward, so a stale or repeated report never shrinks arrived_.
  if (bytes <= arrived_) return;
  arrived_ = bytes;
  changed_.notify_all();
}

void ArrivingFile::Complete() {
  std::lock_guard<std::mutex> hold(lock_);
  complete_ = true;
  changed_.notify_all();
}

void ArrivingFile::Fail() {
  std::lock_guard<std::mutex> hold(lock_);
  if (complete_) return;  // a verdict already given stands
  failed_ = true;
  changed_.notify_all();
}

bool ArrivingFile::Commit() {
  std::lock_guard<std::mutex> hold(lock_);
  if (failed_) return false;
  committed_ = true;
  changed_.notify_all();
  return true;
}

void ArrivingFile::Abandon() {
  std::lock_guard<std::mutex> hold(lock_);
  // Unlike Fail, this sets failed_ even after Complete, so WaitForCommit returns false.
  failed_ = true;
  changed_.notify_all();
}

template <typename Ready>
bool ArrivingFile::WaitUntil(Ready ready) {
  std::unique_lock<std::mutex> hold(lock_);
  // failed_ is tested first, so a failure releases every waiter, whatever it waits for.
  changed_.wait(hold, [&] { return failed_ || ready(); });
  return !failed_;
}

bool ArrivingFile::WaitForTail() {
  return WaitUntil([this] { return has_tail_; });
}

bool ArrivingFile::WaitForBytes(int64_t end) {
  return WaitUntil([this, end] { return arrived_ >= end || complete_; });
}

bool ArrivingFile::WaitForCommit() {
  return WaitUntil([this] { return complete_ && committed_; });
}
