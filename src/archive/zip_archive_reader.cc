/*
 * Reads a zip archive for minizip through an I/O table whose opaque pointer and only stream are
 * the same ArchiveReader. Seek and Tell only move pos_, so nothing touches the file until bytes
 * are needed. Read serves bytes from two windows, refilling the one a read continues or else the
 * least recently used, and sends reads of a window or more straight to ReadAt. ReadAt reads the
 * file at an explicit offset or, for an arriving file, copies its in-memory tail or waits for the
 * transfer to write the bytes. Any read failure sets failed_, which minizip sees through
 * ReaderError.
 */
#include "archive/zip_archive_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/arriving_file.h"

ArchiveReader::ArchiveReader() {
  // Each window is allocated once; its length stays 0, holding nothing, until its first fill.
  for (Window& window : windows_) window.bytes.resize(kWindowBytes);
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::ReadWhileArriving(ArrivingFile* file) { arriving_ = file; }

bool ArchiveReader::Open(const wchar_t* path) {
  if (arriving_) {
    // The file itself is opened at the first read of its body.
    size_ = static_cast<uint64_t>(arriving_->total());
    return true;
  }
  file_.Set(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file_.IsValid() || !GetFileSizeEx(file_.Get(), &size)) {
    file_.Close();
    return false;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

// Positions are not checked against size_: a read past the end returns fewer bytes, or none.
bool ArchiveReader::Seek(uint64_t offset, int origin) {
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: pos_ = offset; return true;
    case ZLIB_FILEFUNC_SEEK_CUR: pos_ += offset; return true;
    case ZLIB_FILEFUNC_SEEK_END: pos_ = size_ + offset; return true;
  }
  return false;
}

uLong ArchiveReader::Read(void* out, uLong size) {
  char* dest = static_cast<char*>(out);
  uLong total = 0;
  while (total < size) {
    uLong left = size - total;
    Window* window = WindowHolding(pos_);
    // A 16 KiB read at an uncovered position fills a window. A 300 KiB read bypasses both windows
    // and returns after one ReadAt, even if that read is short.
    if (!window) {
      if (left >= kWindowBytes) {
        DWORD done = 0;
        if (!ReadAt(pos_, dest + total, static_cast<DWORD>(left), &done)) break;
        pos_ += done;
        total += done;
        break;
      }
      window = WindowToRefill(pos_);
      window->start = pos_;
      DWORD done = 0;
      // A failed fill counts as zero bytes and leaves the window empty; Read returns what it has
      // so far, and failed_ reports the error.
      if (!ReadAt(pos_, window->bytes.data(), kWindowBytes, &done)) done = 0;
      window->length = done;
      if (done == 0) break;  // end of file or error
    }
    // The window holds pos_, so offset < length. For example, start 1,000, length 262,144, pos_
    // 1,500 and 100 bytes left give offset 500 and count 100.
    size_t offset = static_cast<size_t>(pos_ - window->start);
    size_t count = std::min<size_t>(left, window->length - offset);
    memcpy(dest + total, window->bytes.data() + offset, count);
    window->last_use = ++uses_;
    pos_ += count;
    total += static_cast<uLong>(count);
  }
  return total;
}

ArchiveReader::Window* ArchiveReader::WindowHolding(uint64_t pos) {
  for (Window& window : windows_)
    if (pos >= window.start && pos - window.start < window.length) return &window;
  return nullptr;
}

// A read that continues where a window ends moves that window on, so the
// one left on the central directory survives streaming through data.
ArchiveReader::Window* ArchiveReader::WindowToRefill(uint64_t pos) {
  Window* oldest = &windows_[0];
  for (Window& window : windows_) {
    // Window A covering [0, 262144) is refilled for a read at 262144, leaving B on the central
    // directory. An empty window never matches here.
    if (window.length && window.start + window.length == pos) return &window;
    // Ties keep the earlier window, so the first fill uses windows_[0].
    if (window.last_use < oldest->last_use) oldest = &window;
  }
  return oldest;
}

bool ArchiveReader::ReadAt(uint64_t offset, void* out, DWORD size, DWORD* done) {
  return arriving_ ? ReadArrivingAt(offset, out, size, done)
                   : ReadFileAt(offset, out, size, done);
}

// An offset in OVERLAPPED reads there on a synchronous handle: no seek.
bool ArchiveReader::ReadFileAt(uint64_t offset, void* out, DWORD size, DWORD* done) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (ReadFile(file_.Get(), out, size, done, &at)) return true;
  *done = 0;
  // End of file counts as success with zero bytes, not as a failure.
  if (GetLastError() == ERROR_HANDLE_EOF) return true;
  failed_ = true;
  return false;
}

// The tail comes from memory; below it a read never passes the tail's start
// (the transfer sized the file ahead: unwritten bytes read as zeros).
bool ArchiveReader::ReadArrivingAt(uint64_t offset, void* out, DWORD size, DWORD* done) {
  *done = 0;
  uint64_t tail_start = static_cast<uint64_t>(arriving_->tail_start());
  // Past the declared total there is nothing: zero bytes, success.
  if (offset >= size_) return true;
  if (offset >= tail_start) {
    // With total 1,000 and the tail from 900, a 200-byte read at 950 copies 50 bytes from 50 into
    // the tail.
    size_t count = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    memcpy(out, arriving_->tail().data() + (offset - tail_start), count);
    *done = static_cast<DWORD>(count);
    return true;
  }
  // Clipped so the file is never read over the tail: with the tail at 900, a window fill at 800
  // gets 100 bytes, and the next pass of Read reaches the tail.
  size = static_cast<DWORD>(std::min<uint64_t>(size, tail_start - offset));
  // Blocks until the transfer has written through offset + size; false means the transfer failed.
  if (!arriving_->WaitForBytes(static_cast<int64_t>(offset + size))) {
    failed_ = true;
    return false;
  }
  // Opened only at the first read below the tail.
  if (!file_.IsValid()) {
    // Shared with the transfer's writing handle; deleting stays possible.
    file_.Set(CreateFileW(arriving_->path().c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_.IsValid()) {
      failed_ = true;
      return false;
    }
  }
  // Every byte asked for is written: a short read is a failure.
  if (ReadFileAt(offset, out, size, done) && *done == size) return true;
  failed_ = true;
  return false;
}

namespace {

voidpf ZCALLBACK ReaderOpen(voidpf opaque, const void* filename, int mode) {
  // Any mode other than plain reading fails the open.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  auto* reader = static_cast<ArchiveReader*>(opaque);
  return reader->Open(static_cast<const wchar_t*>(filename)) ? reader : nullptr;
}
uLong ZCALLBACK ReaderRead(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<ArchiveReader*>(stream)->Read(buf, size);
}
// Writes are refused: zero bytes written.
uLong ZCALLBACK ReaderWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK ReaderTell(voidpf, voidpf stream) {
  return static_cast<ArchiveReader*>(stream)->Tell();
}
long ZCALLBACK ReaderSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  // minizip takes 0 as success and -1 as failure.
  return static_cast<ArchiveReader*>(stream)->Seek(offset, origin) ? 0 : -1;
}
int ZCALLBACK ReaderClose(voidpf, voidpf stream) {
  static_cast<ArchiveReader*>(stream)->Close();
  return 0;
}
int ZCALLBACK ReaderError(voidpf, voidpf stream) {
  return static_cast<ArchiveReader*>(stream)->failed() ? 1 : 0;
}

}  // namespace

zlib_filefunc64_def ArchiveReaderIo(ArchiveReader* reader) {
  return {ReaderOpen, ReaderRead, ReaderWrite, ReaderTell,
          ReaderSeek, ReaderClose, ReaderError, reader};
}
