/*
 * Stages one entry by writing its bytes straight to the staged file when stored, or through a raw
 * zlib inflater when deflated. Packed and written bytes are counted as they pass, and the output
 * is folded into a CRC-32 and a SHA-256. Open must run first, then Feed takes the packed bytes in
 * order. Finish drains the inflater and compares both sizes and both digests with ExpectedEntry.
 * The destructor deletes the file unless Finish set kept_.
 */
#include "archive/entry_stager.h"

#include <windows.h>

#include <algorithm>

namespace {

// Size of the inflate output buffer; each inflate pass fills at most this much before Write
// empties it to the file.
constexpr size_t kOutBytes = 256 * 1024;

bool IsNoSpaceError(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The header's MS-DOS date and time are local time, so they are converted to UTC for SetFileTime;
// if either conversion fails the file keeps its write time.
void SetLastWriteFromDos(HANDLE file, uint16_t dos_time, uint16_t dos_date) {
  FILETIME local_time, utc_time;
  if (DosDateTimeToFileTime(dos_date, dos_time, &local_time) &&
      LocalFileTimeToFileTime(&local_time, &utc_time))
    SetFileTime(file, nullptr, nullptr, &utc_time);
}

}  // namespace

EntryStager::EntryStager(const std::wstring& path, const ExpectedEntry& expected)
    : path_(path), expected_(expected) {}

EntryStager::~EntryStager() {
  if (inflating_) inflateEnd(&inflater_);
  bool created = file_.IsValid();
  file_.Close();
  // A valid handle before Close means Open created the file; without kept_ the partial or
  // unverified file is removed.
  if (created && !kept_) DeleteFileW(path_.c_str());
}

UnpackResult EntryStager::Open() {
  // Only stored (0) and deflated (8) entries are staged, and a stored one must have equal packed
  // and unpacked sizes.
  if (expected_.method != 0 && expected_.method != Z_DEFLATED) return UnpackResult::kFailed;
  if (expected_.method == 0 && expected_.compressed != expected_.size)
    return UnpackResult::kFailed;
  digest_.reset(new Sha256());
  if (!digest_->IsValid()) return UnpackResult::kFailed;
  if (expected_.method == Z_DEFLATED) {
    // Negative window bits make zlib read raw deflate data with no zlib header, as a ZIP entry
    // holds it.
    if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return UnpackResult::kFailed;
    inflating_ = true;
    out_.resize(kOutBytes);
  }
  // The name is the update's own: whatever an earlier attempt left there
  // is replaced.
  file_.Set(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file_.IsValid()) return UnpackResult::kUnpacked;
  return IsNoSpaceError(GetLastError()) ? UnpackResult::kNoSpace : UnpackResult::kFailed;
}

bool EntryStager::Write(const char* bytes, size_t length) {
  // More than the manifest says: the space check counted on less.
  if (length > expected_.size - written_) return false;
  DWORD done = 0;
  if (!WriteFile(file_.Get(), bytes, static_cast<DWORD>(length), &done, nullptr) ||
      done != length) {
    // Remembered so that Finish reports kNoSpace rather than kFailed.
    no_space_ = IsNoSpaceError(GetLastError());
    return false;
  }
  crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(length));
  written_ += length;
  return digest_->Update(bytes, length);
}

bool EntryStager::Feed(const char* bytes, size_t length) {
  // packed_ only grows after this check, so it never exceeds compressed and the subtraction cannot
  // wrap. For example, with compressed 100 and packed_ 90, a 20-byte feed fails.
  if (failed_ || !file_.IsValid() || length > expected_.compressed - packed_) {
    failed_ = true;
    return false;
  }
  packed_ += length;
  if (!inflating_) {
    failed_ = !Write(bytes, length);
    return !failed_;
  }
  inflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
  inflater_.avail_in = static_cast<uInt>(length);
  // One input chunk may inflate to more than out_ holds, so the loop runs until the input is used,
  // emptying out_ each pass.
  while (inflater_.avail_in > 0) {
    inflater_.next_out = reinterpret_cast<Bytef*>(out_.data());
    inflater_.avail_out = static_cast<uInt>(out_.size());
    int status = inflate(&inflater_, Z_NO_FLUSH);
    size_t produced = out_.size() - inflater_.avail_out;
    if ((status != Z_OK && status != Z_STREAM_END) ||
        (produced > 0 && !Write(out_.data(), produced)) ||
        // Packed bytes after the end of the stream are not the entry.
        (status == Z_STREAM_END && inflater_.avail_in > 0)) {
      failed_ = true;
      return false;
    }
    if (status == Z_STREAM_END) break;
  }
  return true;
}

UnpackResult EntryStager::Finish() {
  // A short range read leaves packed_ below compressed, and the entry fails here.
  bool whole = !failed_ && file_.IsValid() && packed_ == expected_.compressed;
  if (whole && inflating_) {
    // What the inflater still holds once every packed byte is in.
    int status = Z_OK;
    while (whole && status == Z_OK) {
      inflater_.next_out = reinterpret_cast<Bytef*>(out_.data());
      inflater_.avail_out = static_cast<uInt>(out_.size());
      status = inflate(&inflater_, Z_FINISH);
      size_t produced = out_.size() - inflater_.avail_out;
      if (produced > 0 && !Write(out_.data(), produced)) whole = false;
      // Z_BUF_ERROR with no output means the inflater can make no progress because the stream is
      // cut short. The loop stops, and the Z_STREAM_END test below fails.
      if (status == Z_BUF_ERROR && produced == 0) break;
    }
    whole = whole && status == Z_STREAM_END;
  }
  whole = whole && written_ == expected_.size && crc_ == expected_.crc32 &&
          digest_->HexDigest() == expected_.sha256;
  if (whole) SetLastWriteFromDos(file_.Get(), expected_.dos_time, expected_.dos_date);
  // Set so that any Feed after Finish is refused.
  failed_ = true;  // spent either way
  kept_ = whole;
  if (whole) return UnpackResult::kUnpacked;
  return no_space_ ? UnpackResult::kNoSpace : UnpackResult::kFailed;
}
