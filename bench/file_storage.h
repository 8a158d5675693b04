// Positioned storage over a real file through pread and pwrite, so that the
// benchmark can also run against the disk.
#pragma once

#include <string>

#include "engine/storage.h"

namespace zvbench {

class FileStorage : public ZorvikCore::IPositionedStorage {
 public:
  // Creates or truncates the file.
  explicit FileStorage(const std::string& path);
  ~FileStorage() override;
  FileStorage(const FileStorage&) = delete;
  FileStorage& operator=(const FileStorage&) = delete;

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override;
  void WriteAt(uint32_t position, const void* data, uint32_t length) override;
  uint32_t Size() override;
  void Grow(uint32_t size) override;
  void Flush() override;

 private:
  int fd_ = -1;
};

}  // namespace zvbench
