/*
 * Runs a three-buffer pipeline between a producer and one writing thread: a chunk goes from free_
 * to the producer through Buffer, into queued_ through Submit, and back to free_ once the thread
 * has written it, all under lock_, with changed_ waking either side. A failed write ends the
 * cycle, and Finish or the destructor stops and joins the thread.
 */
#include "net/body_writer.h"

#include "net/journal_keeper.h"
#include "archive/arriving_file.h"
#include "sys/sha256.h"

namespace net {

BodyWriter::BodyWriter(HANDLE file, Sha256* hash, ArrivingFile* arrival, int64_t start,
                       size_t chunk_bytes, JournalKeeper* journal)
    : file_(file), hash_(hash), arrival_(arrival), journal_(journal), written_(start) {
  for (int i = 0; i < kChunks; ++i) {
    chunks_[i].bytes.resize(chunk_bytes);
    free_.push_back(i);
  }
  thread_ = std::thread(&BodyWriter::WriteLoop, this);
}

BodyWriter::~BodyWriter() {
  // After Finish the thread is already joined, so there is nothing left to stop.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

char* BodyWriter::Buffer() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return failed_ || !free_.empty(); });
  if (failed_) return nullptr;
  filling_ = free_.front();
  free_.pop_front();
  return chunks_[filling_].bytes.data();
}

void BodyWriter::Submit(size_t length) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    chunks_[filling_].length = length;
    queued_.push_back(filling_);
    filling_ = -1;
  }
  changed_.notify_all();
}

bool BodyWriter::Finish(int64_t* written, DWORD* error) {
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Waiting for writing_ as well as an empty queue keeps stop_ from cutting off the chunk the
    // thread is still writing.
    changed_.wait(hold, [this] { return failed_ || (queued_.empty() && !writing_); });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  *written = written_;
  *error = error_;
  return !failed_;
}

void BodyWriter::WriteLoop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stop_ || !queued_.empty(); });
    // Returns once stopped with nothing queued, or after a failure even while chunks remain
    // queued.
    if (queued_.empty() || failed_) return;
    int index = queued_.front();
    queued_.pop_front();
    writing_ = true;
    hold.unlock();

    Chunk& chunk = chunks_[index];
    DWORD done = 0;
    bool ok = WriteFile(file_, chunk.bytes.data(), static_cast<DWORD>(chunk.length), &done,
                        nullptr) &&
              done == chunk.length;
    DWORD error = ok ? 0 : GetLastError();
    if (ok) {
      // written_ changes only on this thread, so reading it here outside the lock gives its
      // current value.
      if (arrival_) arrival_->Advance(written_ + static_cast<int64_t>(chunk.length));
      // Only what is in the file goes into the hash: a kept part's hash
      // state must cover exactly its bytes.
      if (hash_) hash_->Update(chunk.bytes.data(), chunk.length);
    }

    hold.lock();
    writing_ = false;
    if (ok) {
      written_ += static_cast<int64_t>(chunk.length);
      if (journal_) journal_->Advance(written_);
      free_.push_back(index);
    } else {
      failed_ = true;
      error_ = error;
    }
    changed_.notify_all();
  }
}

}  // namespace net
