// Files read through a 2048-byte buffer.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/last_error.h"

namespace {

// Reads go through a block held in a heap record that knows the file offset where the block
// starts, how many bytes it holds and how many the caller has consumed. While a block is held, the
// caller's position is bufferStart + offset and the handle stands at the block's end; a
// bufferStart of -1 means no block, and the handle's own position counts. Writes, end-of-file
// calls and seeks outside the block therefore drop it before they go to the handle. Calls on an
// open record first look its pointer up in a locked set, which opening adds to and closing removes
// from.
constexpr int16_t kInvalidHandleStatus = zvfile::SystemStatus(platform::kErrInvalidHandle);

// The records handed out, so that a stale or invented pointer gets a status
// instead of being followed.
struct LiveBuffers {
  std::mutex mutex;
  std::unordered_set<const FILEBUFFER*> records;
};

// Allocated once and never deleted, so calls made while other statics are being destroyed at exit
// still find the mutex and the set.
LiveBuffers& Live() {
  static LiveBuffers* live = new LiveBuffers;
  return *live;
}

bool IsLive(const FILEBUFFER* b) {
  if (!b) return false;
  LiveBuffers& l = Live();
  std::lock_guard lock(l.mutex);
  return l.records.count(b) != 0;
}

// Leaves the handle where it is, and offset and count keep stale values, so those two mean
// something only while Valid holds.
void Drop(FILEBUFFER* b) { b->bufferStart = -1; }

bool Valid(const FILEBUFFER* b) { return b->bufferStart != -1; }

}  // namespace

extern "C" {

int16_t FileBufOpen(const char* path, int16_t volume, FILEBUFFER** buffer, int16_t mode) {
  if (!buffer) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  *buffer = nullptr;
  auto* b = static_cast<FILEBUFFER*>(std::calloc(1, sizeof(FILEBUFFER)));
  if (!b) return kErrOutOfMemory;
  // The zero left by calloc would pass for a block at the start of the file.
  b->bufferStart = -1;
  const int16_t status = FileOpen(path, volume, &b->handle, mode);
  if (status != 0) {
    std::free(b);
    return status;
  }
  // The insertion can run out of memory; the handle and the record must then both be given back
  // here, as the caller gets no pointer to close.
  const int16_t registered = GuardedStatus([&] {
    LiveBuffers& l = Live();
    std::lock_guard lock(l.mutex);
    l.records.insert(b);
  });
  if (registered != 0) {
    FileClose(b->handle);
    std::free(b);
    return registered;
  }
  *buffer = b;
  return kStatusOk;
}

int16_t FileBufClose(FILEBUFFER* buffer) {
  {
    LiveBuffers& l = Live();
    std::lock_guard lock(l.mutex);
    // The erase decides who owns the record: of two closes of one pointer, only the first gets
    // past this line to free it.
    if (!buffer || l.records.erase(buffer) == 0) return kInvalidHandleStatus;
  }
  const int16_t status = FileClose(buffer->handle);
  std::free(buffer);
  return status;
}

int16_t FileBufRead(FILEBUFFER* b, void* out, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (!IsLive(b)) return kInvalidHandleStatus;
  if (!out && count) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  auto* dest = static_cast<uint8_t*>(out);
  uint32_t left = count;
  int16_t status = kStatusOk;
  while (left > 0 && status == kStatusOk) {
    // Reading 3000 bytes from offset 0 fills 2048, copies them, refills from 2048 and copies 952.
    // In a 2500-byte file the second fill brings 452, and the call ends with *read at 2500 and the
    // short-read status.
    if (!Valid(b) || b->offset == b->count) {
      uint32_t pos = 0;
      int16_t s = FileGetPos(b->handle, &pos);
      uint32_t got = 0;
      if (s == 0) s = FileRead(b->handle, b->data, kFileBufferSize, &got);
      if (s != 0 && s != kErrShortRead) {
        Drop(b);
        return s;
      }
      status = s;
      b->bufferStart = static_cast<int32_t>(pos);
      b->offset = 0;
      b->count = static_cast<int32_t>(got);
      // An empty fill at the end of the file delivers nothing more.
      if (got == 0) break;
    }
    const uint32_t avail = static_cast<uint32_t>(b->count - b->offset);
    const uint32_t n = left < avail ? left : avail;
    std::memcpy(dest, b->data + b->offset, n);
    dest += n;
    b->offset += static_cast<int32_t>(n);
    if (read) *read += n;
    left -= n;
    // A short fill that still delivered all that was asked is no end of file.
    if (left == 0) status = kStatusOk;
  }
  return status;
}

int16_t FileBufWrite(FILEBUFFER* b, const void* data, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (!IsLive(b)) return kInvalidHandleStatus;
  int16_t status = kStatusOk;
  // The handle has read ahead: with a block from 0 to 2048 and 100 bytes consumed, the write must
  // land at 100, not 2048.
  if (Valid(b)) status = FileSetPos(b->handle, kFileFromStart, b->bufferStart + b->offset);
  Drop(b);
  if (status != 0) return status;
  return FileWrite(b->handle, data, count, written);
}

int16_t FileBufGetPos(FILEBUFFER* b, uint32_t* position) {
  if (!IsLive(b)) return kInvalidHandleStatus;
  if (!Valid(b)) return FileGetPos(b->handle, position);
  if (!position) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  *position = static_cast<uint32_t>(b->bufferStart + b->offset);
  return kStatusOk;
}

int16_t FileBufSetPos(FILEBUFFER* b, int16_t origin, int32_t offset) {
  if (!IsLive(b)) return kInvalidHandleStatus;
  if (!Valid(b)) return FileSetPos(b->handle, origin, offset);
  int64_t target = 0;
  switch (origin) {
    case kFileFromStart: target = offset; break;
    case kFileFromCurrent: target = int64_t{b->bufferStart} + b->offset + offset; break;
    default:
      // From the end, or an origin the handle will judge.
      Drop(b);
      return FileSetPos(b->handle, origin, offset);
  }
  // The block's end counts as inside, because the next read then refills from the handle, which
  // stands there. A block of 452 bytes at 2048 serves targets 2048 to 2500 without a system call.
  if (target >= b->bufferStart && target <= int64_t{b->bufferStart} + b->count) {
    b->offset = static_cast<int32_t>(target - b->bufferStart);
    return kStatusOk;
  }
  Drop(b);
  if (target < 0) return zvfile::SystemStatus(platform::kErrNegativeSeek);
  if (target > INT32_MAX) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  return FileSetPos(b->handle, kFileFromStart, static_cast<int32_t>(target));
}

int16_t FileBufSetPosEOF(FILEBUFFER* b, uint32_t* position) {
  if (!IsLive(b)) return kInvalidHandleStatus;
  Drop(b);
  return FileSetPosEOF(b->handle, position);
}

int16_t FileBufSetEOF(FILEBUFFER* b, uint32_t size) {
  if (!IsLive(b)) return kInvalidHandleStatus;
  Drop(b);
  return FileSetEOF(b->handle, size);
}

}  // extern "C"
