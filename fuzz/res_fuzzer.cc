// Feeds module bytes to every File function that reads resources and to the
// version reader: whatever the bytes, each call gives a status, never a
// crash, and a block it hands out holds what it says.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/file_appl_api.h"
#include "foundation/mem_api.h"
#include "foundation/version_resource.h"

namespace {

void ReadEveryResource(FILERESMODULE m) {
  int16_t types = 0;
  if (FileResCountType(m, &types) != 0) return;
  for (int16_t t = 0; t <= types + 1 && t < 64; ++t) {
    char name[kFileResNameSize];
    char* buffer = name;
    if (FileResGetIndType(m, t, &buffer) < 0) continue;
    const char* type = buffer;  // a name, or the number in the integer-resource form
    int16_t count = 0;
    if (FileResCount(m, type, &count) != 0) continue;
    for (int16_t i = 0; i <= count + 1 && i < 64; ++i) {
      uint16_t id = 0;
      if (FileResGetInd(m, type, i, &id) != 0) continue;
      FILEMEMBLOCK block = nullptr;
      uint32_t size = 0;
      if (FileResRead(m, type, id, &block, &size) == 0) {
        if (ZvMemSize(block) != size) __builtin_trap();
        const auto* bytes = static_cast<const uint8_t*>(ZvMemLock(block));
        zvfile::FileVersion version;
        zvfile::ReadFileVersion(std::span<const uint8_t>(bytes, size), &version);
        ZvMemUnlock(block);
        ZvMemFree(block);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvfile::FileVersion version;
  zvfile::ReadFileVersion(std::span<const uint8_t>(data, size), &version);

  const int fd = memfd_create("module", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  FILERESMODULE m = nullptr;
  if (FileResOpen(path.c_str(), &m) == 0) {
    ReadEveryResource(m);
    uint32_t high = 0, low = 0;
    FileGetApplVersion(m, &high, &low);
    if (FileResClose(m) != 0) __builtin_trap();
  }
  uint32_t high = 0, low = 0;
  FileGetVersion(path.c_str(), &high, &low);
  close(fd);
  return 0;
}
