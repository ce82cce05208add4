// An archive as the network delivers it: its end records found from the
// tail alone, then its central directory read through minizip from memory
// and every name planned under the install folder, as the unpacking does
// before it writes a byte.

#include <minizip/unzip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/targets/check.h"
#include "archive/zip_plan.h"
#include "archive/zip_tail.h"

namespace {

// minizip's file functions over one block of memory.
struct Memory {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int) {
  static_cast<Memory*>(opaque)->position = 0;
  return opaque;
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  Memory* memory = static_cast<Memory*>(stream);
  uint64_t left = memory->position < memory->size ? memory->size - memory->position : 0;
  uLong count = static_cast<uLong>(std::min<uint64_t>(size, left));
  // A seek may lie far past the end: no pointer is formed there.
  if (count > 0) memcpy(buffer, memory->data + memory->position, count);
  memory->position += count;
  return count;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) {
  return static_cast<Memory*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Memory* memory = static_cast<Memory*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? memory->position
                  : origin == ZLIB_FILEFUNC_SEEK_END ? memory->size
                                                     : 0;
  if (offset > UINT64_MAX - base) return -1;
  memory->position = base + offset;
  return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf) { return 0; }
int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t total = static_cast<int64_t>(size);
  const int64_t tail_start = total > kZipTailBytes ? total - kZipTailBytes : 0;
  std::string tail(reinterpret_cast<const char*>(data) + tail_start,
                   static_cast<size_t>(total - tail_start));
  int64_t directory = -1;
  if (FindCentralDirectory(tail, tail_start, total, &directory))
    FUZZ_CHECK(0 <= directory && directory <= total);

  Memory memory = {data, size, 0};
  zlib_filefunc64_def io = {};
  io.zopen64_file = [](voidpf opaque, const void* name, int mode) {
    return OpenMemory(opaque, name, mode);
  };
  io.zread_file = ReadMemory;
  io.zwrite_file = WriteMemory;
  io.ztell64_file = TellMemory;
  io.zseek64_file = SeekMemory;
  io.zclose_file = CloseMemory;
  io.zerror_file = ErrorMemory;
  io.opaque = &memory;
  unzFile zip = unzOpen2_64("memory", &io);
  if (!zip) return 0;
  ArchivePlan plan;
  if (PlanArchive(zip, L"C:\\Users\\p\\AppData\\Roaming\\ORVChina", &plan)) {
    uint64_t sum = 0;
    for (const PlannedEntry& file : plan.files) sum += file.size;
    FUZZ_CHECK(sum == plan.total_bytes);
    FUZZ_CHECK(plan.files.size() == plan.staged.files.size());
  }
  unzClose(zip);
  return 0;
}
