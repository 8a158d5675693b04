// Positions, end of file and byte-range locks of an open file.
#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/last_error.h"

using zvfile::FailSystemUnless;
using zvfile::FailWin;
using zvfile::FileOf;

namespace {

// The length of a lock: a signed 16-bit value widened to the 32-bit length
// of the system call, so -1 locks 0xFFFFFFFF bytes.
uint64_t LockLength(int16_t length) { return static_cast<uint32_t>(static_cast<int32_t>(length)); }

uint32_t* Required(uint32_t* out) {
  if (!out) FailWin(platform::kErrInvalidParameter);
  return out;
}

}  // namespace

extern "C" {

int16_t FileGetPos(FILEHANDLE handle, uint32_t* position) {
  return GuardedStatus([&] {
    platform::FileObject& file = FileOf(handle);
    *Required(position) = static_cast<uint32_t>(file.position());
  });
}

int16_t FileSetPos(FILEHANDLE handle, int16_t origin, int32_t offset) {
  return GuardedStatus([&] {
    platform::FileObject& file = FileOf(handle);
    int64_t base = 0;
    switch (origin) {
      case kFileFromStart: break;
      case kFileFromCurrent: base = static_cast<int64_t>(file.position()); break;
      case kFileFromEnd: {
        uint64_t size = 0;
        FailSystemUnless(file.GetSize(&size));
        base = static_cast<int64_t>(size);
        break;
      }
      default: FailWin(platform::kErrInvalidParameter);
    }
    const int64_t target = base + offset;
    if (target < 0) FailWin(platform::kErrNegativeSeek);
    if (static_cast<uint64_t>(target) > platform::kMaxFilePosition) FailWin(platform::kErrInvalidParameter);
    file.set_position(static_cast<uint64_t>(target));
  });
}

int16_t FileSetPosEOF(FILEHANDLE handle, uint32_t* position) {
  return GuardedStatus([&] {
    platform::FileObject& file = FileOf(handle);
    uint64_t size = 0;
    FailSystemUnless(file.GetSize(&size));
    if (size > platform::kMaxFilePosition) FailWin(platform::kErrInvalidParameter);
    file.set_position(size);
    if (position) *position = static_cast<uint32_t>(size);
  });
}

int16_t FileSetEOF(FILEHANDLE handle, uint32_t size) {
  return GuardedStatus([&] {
    platform::FileObject& file = FileOf(handle);
    uint64_t old = 0;
    FailSystemUnless(file.GetSize(&old));
    // The end is set by moving there; a failed end restores the old size
    // and leaves the position at it.
    const bool ok = file.SetSize(size);
    file.set_position(ok ? size : old);
    FailSystemUnless(ok);
  });
}

int16_t FileLock(FILEHANDLE handle, uint32_t offset, int16_t length) {
  return GuardedStatus([&] { FailSystemUnless(FileOf(handle).LockRange(offset, LockLength(length))); });
}

int16_t FileUnlock(FILEHANDLE handle, uint32_t offset, int16_t length) {
  return GuardedStatus([&] { FailSystemUnless(FileOf(handle).UnlockRange(offset, LockLength(length))); });
}

}  // extern "C"
