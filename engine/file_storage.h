// Positioned storage over an open file handle of the file layer: the
// database file or a temporary storage file. The handle stays the caller's;
// the storage only reads and writes through it.
#pragma once

#include <cstdint>

#include "engine/storage.h"
#include "foundation/file_api.h"

namespace platform {
class FileObject;
}

namespace ZorvikCore {

class FileStorage : public IPositionedStorage {
 public:
  // A handle that names no open file is -3006.
  explicit FileStorage(FILEHANDLE handle);
  // Over a file object that outlives the storage.
  explicit FileStorage(platform::FileObject& file) : file_(file) {}
  FileStorage(const FileStorage&) = delete;
  FileStorage& operator=(const FileStorage&) = delete;

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override;
  // Bytes past the last 32-bit position cannot be named: -3112 (disk full).
  void WriteAt(uint32_t position, const void* data, uint32_t length) override;
  // A file beyond 4 GB reads as 0xFFFFFFFF bytes long.
  uint32_t Size() override;
  void Grow(uint32_t size) override;
  void Flush() override;

 private:
  platform::FileObject& file_;
};

}  // namespace ZorvikCore
