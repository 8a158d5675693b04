#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/paths.h"

namespace platform {
namespace {

bool Fail(uint32_t code) {
  SetLastSystemError(code);
  return false;
}

bool FailErrno() {
  SetLastErrorFromErrno(errno);
  return false;
}

// Sets an open-file-description lock without waiting; false with errno set.
bool SetOfdLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Zeros over [from, to) of the file; 0, or the errno of the failed write.
int WriteZeros(int fd, uint64_t from, uint64_t to) {
  static const std::vector<unsigned char> zeros(1u << 16);
  while (from < to) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), to - from));
    const ssize_t r = pwrite(fd, zeros.data(), n, static_cast<off_t>(from));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return ENOSPC;
    from += static_cast<uint64_t>(r);
  }
  return 0;
}

bool IsLockConflict(int err) { return err == EAGAIN || err == EACCES; }

bool ReadOnlyAttribute(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Another description holds a lock on the byte at `offset` (a test for a
// write lock ignores the locks of `fd`'s own description).
bool HeldByOther(int fd, int64_t offset) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
}

// The share lock of a new description; 0, or the Windows error.
uint32_t TakeShareLock(int fd, FileAccess access, FileShare share) {
  auto error = []() -> uint32_t { return IsLockConflict(errno) ? uint32_t{kErrSharingViolation} : WinErrorFromErrno(errno); };
  constexpr uint32_t kFree = 0;
  if (share == FileShare::kShared) {
    if (!SetOfdLock(fd, F_RDLCK, kShareLockOffset, 1)) return error();
    return HeldByOther(fd, kExclusiveReaderOffset) ? uint32_t{kErrSharingViolation} : kFree;
  }
  if (access == FileAccess::kReadWrite) return SetOfdLock(fd, F_WRLCK, kShareLockOffset, 1) ? kFree : error();
  // A read-only description cannot hold a write lock. It announces itself on
  // a second byte, then takes the share byte as any opener does, and backs
  // out when another opener came in between: of two racing opens, at most
  // one succeeds.
  if (!SetOfdLock(fd, F_RDLCK, kExclusiveReaderOffset, 1)) return error();
  if (HeldByOther(fd, kShareLockOffset)) return kErrSharingViolation;
  if (!SetOfdLock(fd, F_RDLCK, kShareLockOffset, 1)) return error();
  return HeldByOther(fd, kExclusiveReaderOffset) ? uint32_t{kErrSharingViolation} : kFree;
}

// Closes a descriptor on every path that does not hand it on.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileObject> FileObject::Open(const char* path, FileAccess access, FileShare share,
                                             FileDisposition disposition, bool unlink_at_once,
                                             uint32_t permissions) {
  const std::string native = NativePath(path);
  if (native.empty()) {
    SetLastSystemError(kErrFileNotFound);
    return nullptr;
  }
  // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared below.
  int flags = (access == FileAccess::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  if (disposition == FileDisposition::kCreateAlways) flags |= O_CREAT;
  // A new file is never made through a link planted at its name.
  if (disposition == FileDisposition::kCreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  FdGuard guard(open(native.c_str(), flags, static_cast<mode_t>(permissions & 07777)));
  const int fd = guard.get();
  if (fd < 0) {
    SetLastErrorForPath(errno, native.c_str());
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  // Only files and devices are opened as files; a folder or a FIFO is
  // refused as Windows refuses a folder.
  const bool file_like = S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
  // The read-only attribute holds even for root, as it does on Windows.
  const bool denied = !file_like || (access == FileAccess::kReadWrite && S_ISREG(st.st_mode) &&
                                     ReadOnlyAttribute(st) && disposition != FileDisposition::kCreateNew);
  if (denied || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    if (denied) SetLastSystemError(kErrAccessDenied);
    else SetLastErrorFromErrno(errno);
    return nullptr;
  }

  const uint32_t share_error = TakeShareLock(fd, access, share);
  if (share_error != 0) {
    // The close drops whatever part of the lock was taken.
    SetLastSystemError(share_error);
    return nullptr;
  }
  // Truncating only now keeps a file that another handle has open intact.
  if (disposition == FileDisposition::kCreateAlways && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    SetLastErrorFromErrno(errno);
    return nullptr;
  }
  if (unlink_at_once) unlink(native.c_str());
  auto file = std::unique_ptr<FileObject>(new (std::nothrow) FileObject(fd, access, disposition == FileDisposition::kOpenExisting ? static_cast<uint64_t>(st.st_size) : 0));
  if (!file) {
    SetLastSystemError(kErrNotEnoughMemory);
    return nullptr;
  }
  guard.release();  // the object owns it now
  return file;
}

FileObject::~FileObject() { Close(); }

bool FileObject::Close() {
  bool ok = true;
  if (fd_ >= 0 && close(fd_) != 0) ok = FailErrno();
  fd_ = -1;
  locks_.clear();
  return ok;
}

bool FileObject::ReadAt(uint64_t pos, void* buf, uint32_t n, uint32_t* done) {
  *done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (*done < n) {
    const ssize_t r = pread(fd_, p + *done, n - *done, static_cast<off_t>(pos + *done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (r == 0) break;
    *done += static_cast<uint32_t>(r);
  }
  return true;
}

bool FileObject::WriteAt(uint64_t pos, const void* buf, uint32_t n, uint32_t* done) {
  *done = 0;
  if (!writable()) return Fail(kErrAccessDenied);
  auto* p = static_cast<const unsigned char*>(buf);
  while (*done < n) {
    const ssize_t r = pwrite(fd_, p + *done, n - *done, static_cast<off_t>(pos + *done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (r == 0) return Fail(kErrDiskFull);
    *done += static_cast<uint32_t>(r);
  }
  if (pos + n > known_size_) {
    known_size_ = pos + n;
    size_changed_ = true;
  }
  return true;
}

bool FileObject::GetSize(uint64_t* size) const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return FailErrno();
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileObject::SetSize(uint64_t size) {
  if (!writable()) return Fail(kErrAccessDenied);
  if (size > kMaxFilePosition) return Fail(kErrInvalidParameter);
  uint64_t old = 0;
  if (!GetSize(&old)) return false;
  size_changed_ = true;
  known_size_ = size;
  if (size > old) {
    // Zeros written, not a reservation: a reserved extent stays unwritten,
    // and every later durable write into it costs a metadata commit. A full
    // disk still fails the growth, not a later write.
    const int err = WriteZeros(fd_, old, size);
    if (err != 0) {
      // A partial growth moved the end: put it back.
      while (ftruncate(fd_, static_cast<off_t>(old)) != 0 && errno == EINTR) {
      }
      SetLastErrorFromErrno(err);
      return false;
    }
  }
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    const int err = errno;
    while (ftruncate(fd_, static_cast<off_t>(old)) != 0 && errno == EINTR) {
    }
    SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

bool FileObject::Flush() {
  // Taken before the sync: a size changed by a write during it goes with
  // the next flush.
  const bool size_changed = size_changed_.exchange(false);
  const int r = size_changed ? fsync(fd_) : fdatasync(fd_);
  // A device that keeps no data (EINVAL) has nothing to flush.
  if (r != 0 && errno != EINVAL) {
    if (size_changed) size_changed_ = true;
    return FailErrno();
  }
  return true;
}

bool FileObject::LockRange(uint64_t offset, uint64_t length) {
  for (const Range& r : locks_) {
    if (length != 0 && r.length != 0 && offset < r.offset + r.length && r.offset < offset + length)
      return Fail(kErrLockViolation);
  }
  if (length != 0) {
    // A read-only description can hold only a read lock; its handle was
    // opened exclusively, so no other handle can compete anyway.
    const short type = writable() ? F_WRLCK : F_RDLCK;
    if (!SetOfdLock(fd_, type, static_cast<int64_t>(offset), static_cast<int64_t>(length))) {
      return Fail(IsLockConflict(errno) ? kErrLockViolation : WinErrorFromErrno(errno));
    }
  }
  locks_.push_back({offset, length});
  return true;
}

bool FileObject::UnlockRange(uint64_t offset, uint64_t length) {
  for (auto it = locks_.begin(); it != locks_.end(); ++it) {
    if (it->offset != offset || it->length != length) continue;
    if (length != 0 &&
        !SetOfdLock(fd_, F_UNLCK, static_cast<int64_t>(offset), static_cast<int64_t>(length))) {
      return FailErrno();
    }
    locks_.erase(it);
    return true;
  }
  return Fail(kErrNotLocked);
}

bool FileObject::GetTimes(int64_t* creation_ns, int64_t* modification_ns) const {
  struct statx sx {};
  if (statx(fd_, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &sx) != 0) return FailErrno();
  auto ns = [](const struct statx_timestamp& t) { return t.tv_sec * 1000000000 + t.tv_nsec; };
  *modification_ns = ns(sx.stx_mtime);
  *creation_ns = (sx.stx_mask & STATX_BTIME) ? ns(sx.stx_btime) : *modification_ns;
  return true;
}

bool FileObject::SetModificationTime(int64_t ns) {
  if (!writable()) return Fail(kErrAccessDenied);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = ns / 1000000000;
  times[1].tv_nsec = ns % 1000000000;
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    times[1].tv_sec -= 1;
  }
  if (futimens(fd_, times) != 0) return FailErrno();
  return true;
}

bool FileInUse(const char* path, bool* in_use) {
  const std::string native = NativePath(path);
  FdGuard guard(open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int fd = guard.get();
  if (fd < 0) {
    SetLastErrorForPath(errno, native.c_str());
    return false;
  }
  // Asking does not need write access: any lock on the share byte means some
  // handle has the file open.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockOffset;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  *in_use = fl.l_type != F_UNLCK;
  return true;
}

}  // namespace platform
