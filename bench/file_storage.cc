/*
 * Implements positioned storage on one descriptor, opened by the constructor and closed by the
 * destructor; each transfer names its own offset, so calls share no file position.
 */
#include "bench/file_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/failinfo.h"

namespace zvbench {

FileStorage::FileStorage(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  FailErrno(fd_);
}

FileStorage::~FileStorage() {
  if (fd_ >= 0) ::close(fd_);
}

uint32_t FileStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  const ssize_t n = ::pread(fd_, buffer, length, position);
  FailErrno(n < 0 ? -1 : 0);
  return static_cast<uint32_t>(n);
}

void FileStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  const ssize_t n = ::pwrite(fd_, data, length, position);
  FailErrno(n < 0 ? -1 : 0);
  // A partial write is an error, while ReadAt hands a short count back to its caller, 0 at the end
  // of the file.
  if (static_cast<uint32_t>(n) != length) Fail(-111, -111);
}

uint32_t FileStorage::Size() {
  struct stat st {};
  FailErrno(::fstat(fd_, &st));
  return static_cast<uint32_t>(st.st_size);
}

void FileStorage::Grow(uint32_t size) { FailErrno(::ftruncate(fd_, size)); }

void FileStorage::Flush() { FailErrno(::fsync(fd_)); }

}  // namespace zvbench
