/*
 * Passes positioned reads, writes and size changes to a platform file object and turns each system
 * failure into a raised engine error.
 */
#include "engine/file_storage.h"

#include <algorithm>

#include "foundation/failinfo.h"
#include "platform/file.h"
#include "platform/file_handles.h"
#include "platform/last_error.h"

namespace ZorvikCore {

namespace {

[[noreturn]] void FailSystemError(uint32_t n) {
  Raise(SystemErrorCode(n));
}

// The system error is fetched right after the failed call, before another call can replace it.
void FailUnless(bool ok) {
  if (!ok) FailSystemError(platform::GetLastSystemError());
}

platform::FileObject& FileOfHandle(FILEHANDLE handle) {
  platform::FileObject* file = platform::LookupFile(reinterpret_cast<platform::FileHandleValue>(handle));
  if (!file) FailSystemError(platform::kErrInvalidHandle);
  return *file;
}

}  // namespace

FileStorage::FileStorage(FILEHANDLE handle) : file_(FileOfHandle(handle)) {}

// A short count is returned, not raised, so callers compare it with the length they need.
uint32_t FileStorage::ReadAt(uint32_t position, void* buffer, uint32_t length) {
  uint32_t done = 0;
  FailUnless(file_.ReadAt(position, buffer, length, &done));
  return done;
}

void FileStorage::WriteAt(uint32_t position, const void* data, uint32_t length) {
  if (uint64_t{position} + length > platform::kMaxFilePosition + 1) FailSystemError(platform::kErrDiskFull);
  uint32_t done = 0;
  FailUnless(file_.WriteAt(position, data, length, &done));
  // A write reported as successful but incomplete is treated as a full disk.
  if (done != length) FailSystemError(platform::kErrDiskFull);
}

uint32_t FileStorage::Size() {
  uint64_t size = 0;
  FailUnless(file_.GetSize(&size));
  return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

void FileStorage::Grow(uint32_t size) { FailUnless(file_.SetSize(size)); }

void FileStorage::Flush() { FailUnless(file_.Flush()); }

}  // namespace ZorvikCore
