// A package file that is still being downloaded, shared between the
// transfer that writes it and the unpacking that reads it meanwhile.
//
// Thread affinity: any thread; one lock guards every member. The transfer
// calls SetTail, Advance and then Complete or Fail; the unpacking waits in
// the Wait* calls; the owner of the installation calls Commit or Abandon.
// Ownership: reference-counted; each of the three holds a reference.

#ifndef ARCHIVE_ARRIVING_FILE_H_
#define ARCHIVE_ARRIVING_FILE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/ref_counted.h"

class ArrivingFile : public base::RefCountedThreadSafe<ArrivingFile> {
 public:
  explicit ArrivingFile(const std::wstring& path) : path_(path) {}

  // --- the transfer ---
  // The file's last bytes, from |tail_start| to its |total| size, read
  // ahead of the body: they hold the archive's central directory.
  void SetTail(int64_t total, int64_t tail_start, std::string bytes);
  // The file holds its first |bytes| bytes.
  void Advance(int64_t bytes);
  // Every byte is there and verified.
  void Complete();
  // The bytes can no longer be relied on: the transfer failed, started
  // over, was cancelled, or could not read the tail.
  void Fail();

  // --- the owner ---
  // The installation goes on with this file; false when it already failed
  // (then nothing unpacked from it is left).
  bool Commit();
  // The installation stops: whatever was unpacked from it goes.
  void Abandon();

  // --- the unpacking; each is false once the file failed or was abandoned ---
  bool WaitForTail();
  // Until the first |end| bytes are in the file.
  bool WaitForBytes(int64_t end);
  // Until the file is complete and the owner committed.
  bool WaitForCommit();

  const std::wstring& path() const { return path_; }
  // Valid once WaitForTail returned true.
  int64_t total() const { return total_; }
  int64_t tail_start() const { return tail_start_; }
  const std::string& tail() const { return tail_; }

 private:
  friend class base::RefCountedThreadSafe<ArrivingFile>;
  ~ArrivingFile() override = default;

  // Waits until |ready| holds; false when the file failed first.
  template <typename Ready>
  bool WaitUntil(Ready ready);

  const std::wstring path_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Written once by SetTail, before has_tail_ is set.
  int64_t total_ = 0;
  int64_t tail_start_ = 0;
  std::string tail_;
  bool has_tail_ = false;
  int64_t arrived_ = 0;
  bool complete_ = false;
  bool committed_ = false;
  bool failed_ = false;  // by the transfer or the owner; final
};

#endif  // ARCHIVE_ARRIVING_FILE_H_
