// The scoped locks of the request handlers. Each knows whether it holds its
// lock, can be released early and taken again, and releases in its
// destructor, so that a raised error frees everything it took. An early
// release raises what the release raises; the destructor's never does.
#pragma once

#include <cstdint>

namespace ZorvikCore {
class CZORVIK;
}

namespace ZorvikCore::ZorvikServer {

class CZVSERVER;
struct CSESSION;

// The lock shape shared by the four guards: Take and Give are the lock's own
// operations.
template <class Lock>
class HeldLock {
 public:
  template <class... Args>
  explicit HeldLock(Args&&... args) : lock_(static_cast<Args&&>(args)...) {
    Take();
  }
  ~HeldLock() {
    if (!held_) return;
    held_ = false;
    try {
      lock_.Give();
    } catch (...) {
      // A release that fails at the end of a request changes nothing more.
    }
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool Held() const { return held_; }
  void Take() {
    if (held_) return;
    lock_.Take();
    held_ = true;
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    lock_.Give();
  }
  // Leaves the lock held past the guard, for a later request to give back.
  void Keep() { held_ = false; }

 private:
  Lock lock_;
  bool held_ = false;
};

struct BaseLock {
  BaseLock(CSESSION& session, int16_t mode);
  void Take();
  void Give();
  CSESSION& session;
  int16_t mode;
};

struct FileLock {
  FileLock(CSESSION& session, int16_t file, int16_t mode);
  void Take();
  void Give();
  CSESSION& session;
  int16_t file;
  int16_t mode;
};

// File lock 1 of a write, refused in the same step while another session
// holds the file in mode 3 or a lock on `*record`.
struct WriteFileLock {
  WriteFileLock(CSESSION& session, int16_t file, const uint32_t* record);
  void Take();
  void Give();
  CSESSION& session;
  int16_t file;
  const uint32_t* record;
};

struct VracIoLock {
  explicit VracIoLock(CZVSERVER& database) : database(database) {}
  void Take();
  void Give();
  CZVSERVER& database;
};

struct ExclusiveSection {
  explicit ExclusiveSection(CZORVIK& database) : database(database) {}
  void Take();
  void Give();
  CZORVIK& database;
};

// The database-level lock of the session's database.
using BaseLockGuard = HeldLock<BaseLock>;
// A file lock; nothing for temporary files or while locks are out of force.
using FileLockGuard = HeldLock<FileLock>;
using WriteFileLockGuard = HeldLock<WriteFileLock>;
// The database's vrac input/output mutex.
using VracIoGuard = HeldLock<VracIoLock>;
using ExclusiveSectionGuard = HeldLock<ExclusiveSection>;

}  // namespace ZorvikCore::ZorvikServer
