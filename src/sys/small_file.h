// A small file read whole into memory: a journal, a marker, a record.
//
// Thread affinity: any thread that may block; a plain function.

#ifndef SYS_SMALL_FILE_H_
#define SYS_SMALL_FILE_H_

#include <cstddef>
#include <string>

// The bytes of |path| into |text|; false when it cannot be opened or read
// whole, or holds more than |max_bytes|.
bool ReadSmallFile(const std::wstring& path, size_t max_bytes, std::string* text);

#endif  // SYS_SMALL_FILE_H_
