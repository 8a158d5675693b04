// An open file: descriptor, open mode and the byte ranges it holds locked.
// Every call returns false with the thread's last error set (Windows
// numbering) when it fails.
//
// Share modes follow the Windows rules between any two handles, also of one
// process: a shared open holds a read lock and an exclusive open a write
// lock on one byte far past any data (open-file-description locks; an
// exclusive reader uses a second byte instead), so a conflict is a sharing
// violation (32).
#pragma once

#include <atomic>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class FileAccess { kRead, kReadWrite };
// kShared: others may read and write; kExclusive: nobody else may open it.
enum class FileShare { kShared, kExclusive };
enum class FileDisposition {
  kOpenExisting,
  kCreateAlways,  // replaces the content, but only once the share lock is held
  kCreateNew,     // fails with 80 when the file exists
};

// The byte that carries the share lock: no 32-bit position reaches it.
inline constexpr int64_t kShareLockOffset = int64_t{1} << 62;
// The byte where an exclusive reader, which cannot hold a write lock, keeps
// shared openers out.
inline constexpr int64_t kExclusiveReaderOffset = kShareLockOffset + 1;

// The largest position the 32-bit interfaces can name (0xFFFFFFFF is their
// failure value).
inline constexpr uint64_t kMaxFilePosition = 0xFFFFFFFEu;

class FileObject {
 public:
  // Null with the last error set. A created file gets `permissions` (less
  // the umask). `unlink_at_once` removes the name as soon as the file is
  // open, so the file disappears with its last handle.
  static std::unique_ptr<FileObject> Open(const char* path, FileAccess access, FileShare share,
                                          FileDisposition disposition, bool unlink_at_once = false,
                                          uint32_t permissions = 0666);

  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  ~FileObject();

  // Positioned transfers; `done` gets the bytes moved even on failure. A read
  // that meets the end of the file succeeds with fewer bytes.
  bool ReadAt(uint64_t pos, void* buf, uint32_t n, uint32_t* done);
  bool WriteAt(uint64_t pos, const void* buf, uint32_t n, uint32_t* done);

  bool GetSize(uint64_t* size) const;
  // Growth reserves the space first, so a full disk fails here and not in a
  // later write; when the new size cannot be set the old one is restored.
  bool SetSize(uint64_t size);
  // Data to the disk (and the metadata after a change of size).
  bool Flush();

  // Windows byte-range rules: a range that overlaps one already locked
  // (through any handle) fails with 33; unlocking needs the exact range
  // locked before through this handle, else 158. A zero length locks nothing
  // but must still be unlocked.
  bool LockRange(uint64_t offset, uint64_t length);
  bool UnlockRange(uint64_t offset, uint64_t length);

  // Times in nanoseconds since 1970. Creation is the birth time where the
  // file system keeps one, else the modification time.
  bool GetTimes(int64_t* creation_ns, int64_t* modification_ns) const;
  bool SetModificationTime(int64_t ns);

  // Closes the descriptors and reports a failure of the close.
  bool Close();

  bool writable() const { return access_ == FileAccess::kReadWrite; }
  // The position of the sequential interface.
  uint64_t position() const { return position_; }
  void set_position(uint64_t pos) { position_ = pos; }

 private:
  struct Range {
    uint64_t offset;
    uint64_t length;
  };
  FileObject(int fd, FileAccess access, uint64_t size) : fd_(fd), access_(access), known_size_(size) {}

  int fd_;
  FileAccess access_;
  uint64_t position_ = 0;
  // The size last seen through this handle; a write past it marks a change
  // of size for the next flush.
  // Written by a writer while another thread may flush (a log's group
  // flush runs beside the next appends).
  std::atomic<uint64_t> known_size_;
  std::atomic<bool> size_changed_ = false;
  std::vector<Range> locks_;
};

// True when some handle holds the file open (its share lock is taken).
// False with the last error set when the file cannot be examined.
bool FileInUse(const char* path, bool* in_use);

}  // namespace platform
