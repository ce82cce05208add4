// How an unpacking ended.

#ifndef ARCHIVE_UNPACK_RESULT_H_
#define ARCHIVE_UNPACK_RESULT_H_

enum class UnpackResult {
  kUnpacked,
  // Nothing changed: a bad archive or name, or a file that cannot be
  // replaced.
  kFailed,
  // Nothing changed: the volume is, or would be, full.
  kNoSpace,
};

#endif  // ARCHIVE_UNPACK_RESULT_H_
