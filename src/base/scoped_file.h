// Owns a C runtime FILE* and closes it when it goes.
//
// Thread affinity: none; the owner decides. A unique_ptr, so it moves and
// cannot be copied: two owners would close the stream twice.
//
//   base::ScopedFile file(_wfopen(path.c_str(), L"a"));
//   if (!file) return;
//   fprintf(file.get(), "%s", text);

#ifndef BASE_SCOPED_FILE_H_
#define BASE_SCOPED_FILE_H_

#include <cstdio>
#include <memory>

namespace base {

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

using ScopedFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace base

#endif  // BASE_SCOPED_FILE_H_
