// The second stage of a file transfer: the chunks the transfer read are
// written to the file, hashed and reported to an unpacking on a thread of
// their own, while the transfer reads the next ones. Under Wine, reading,
// writing and hashing one after the other made a TLS download far slower
// than the link (make bench); writing and hashing together keep up with it.
//
// Thread affinity: one producer thread calls everything; the writing runs
// on the object's own thread. Ownership: owns its chunk buffers and its
// thread; borrows the file, the hash and the arriving file, which must
// outlive Finish; the hash is only touched on the writing thread until
// Finish returns.

#ifndef NET_BODY_WRITER_H_
#define NET_BODY_WRITER_H_

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class ArrivingFile;
class Sha256;

namespace net {

class JournalKeeper;

class BodyWriter {
 public:
  // Writes at |file|'s pointer, which stands at byte |start| of the body;
  // |hash| (may be null) takes what was written, |arrival| and |journal|
  // (may be null) hear how far the file is written.
  BodyWriter(HANDLE file, Sha256* hash, ArrivingFile* arrival, int64_t start,
             size_t chunk_bytes, JournalKeeper* journal = nullptr);
  ~BodyWriter();
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  // A free buffer of chunk_bytes to fill next, waiting for one while all
  // are queued; null once a write failed.
  char* Buffer();
  // Queues the first |length| bytes of the last Buffer().
  void Submit(size_t length);
  // Waits until every queued chunk is written, stops the thread and gives
  // the bytes the file holds from the start of the body in |*written|;
  // false with the system's error in |*error| when a write failed (the
  // chunks after it are not written). Call once.
  bool Finish(int64_t* written, DWORD* error);

 private:
  static constexpr int kChunks = 3;

  struct Chunk {
    std::vector<char> bytes;
    size_t length = 0;
  };

  void WriteLoop();

  HANDLE file_;
  Sha256* hash_;
  ArrivingFile* arrival_;
  JournalKeeper* journal_;
  Chunk chunks_[kChunks];
  int filling_ = -1;  // producer only: the chunk Buffer() handed out

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<int> free_;    // chunks the producer may fill
  std::deque<int> queued_;  // chunks waiting to be written, in order
  bool writing_ = false;    // the thread holds a chunk
  bool stop_ = false;
  bool failed_ = false;
  DWORD error_ = 0;
  int64_t written_;  // from the start of the body
  std::thread thread_;
};

}  // namespace net

#endif  // NET_BODY_WRITER_H_
