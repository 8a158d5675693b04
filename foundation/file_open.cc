// Existence, creation, deletion, opening, reading and writing by handle.
#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/file_handles.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

using zvfile::FailSystem;
using zvfile::FailSystemUnless;
using zvfile::FailWin;
using zvfile::FileOf;

extern "C" {

// The answer is a yes or no, not a status as in the other functions here, and a null or empty path
// counts as not existing.
int16_t FileExist(const char* path, int16_t /*volume*/) {
  return (path && *path && platform::PathExists(path)) ? 1 : 0;
}

int16_t FileCreate(const char* path, int16_t /*volume*/, uint32_t /*creator*/, uint32_t /*type*/) {
  return GuardedStatus([&] {
    // Creating leaves nothing open: the exclusive handle is closed again below, and a caller that
    // wants to use the file calls FileOpen afterwards.
    auto file = platform::FileObject::Open(path, platform::FileAccess::kReadWrite, platform::FileShare::kExclusive,
                                           platform::FileDisposition::kCreateAlways);
    if (!file) FailSystem();
    FailSystemUnless(file->Close());
  });
}

int16_t FileDelete(const char* path, int16_t /*volume*/) {
  return GuardedStatus([&] { FailSystemUnless(platform::RemoveFile(path)); });
}

// The handle is cleared before the open, so a bad mode, a failed open or a failed registration
// leaves null there, not the caller's old value.
int16_t FileOpen(const char* path, int16_t /*volume*/, FILEHANDLE* handle, int16_t mode) {
  return GuardedStatus([&] {
    if (!handle) FailWin(platform::kErrInvalidParameter);
    *handle = nullptr;
    *handle = zvfile::Register(zvfile::OpenByMode(path, mode));
  });
}

int16_t FileClose(FILEHANDLE handle) {
  return GuardedStatus([&] {
    // The release comes before the close, so the handle has been given up even when Close fails.
    auto file = platform::ReleaseFile(reinterpret_cast<platform::FileHandleValue>(handle));
    if (!file) FailSystem();
    FailSystemUnless(file->Close());
  });
}

int16_t FileRead(FILEHANDLE handle, void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  return GuardedStatus([&]() -> short {
    platform::FileObject& file = FileOf(handle);
    if (!buffer && count) FailWin(platform::kErrInvalidParameter);
    uint32_t done = 0;
    const bool ok = file.ReadAt(file.position(), buffer, count, &done);
    // The position and the count are settled before a failure is raised, so bytes transferred by a
    // failing read still count. Asking for 100 bytes with 30 left moves the position by 30,
    // reports 30 and returns kErrShortRead.
    file.set_position(file.position() + done);
    if (read) *read = done;
    FailSystemUnless(ok);
    return done < count ? kErrShortRead : kStatusOk;
  });
}

int16_t FileWrite(FILEHANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  return GuardedStatus([&] {
    platform::FileObject& file = FileOf(handle);
    if (!buffer && count) FailWin(platform::kErrInvalidParameter);
    // The 32-bit positions cannot name bytes past this.
    if (file.position() + count > platform::kMaxFilePosition + 1) FailWin(platform::kErrDiskFull);
    uint32_t done = 0;
    const bool ok = file.WriteAt(file.position(), buffer, count, &done);
    // As in FileRead, a partial write is counted before its failure is raised.
    file.set_position(file.position() + done);
    if (written) *written = done;
    FailSystemUnless(ok);
  });
}

int16_t FileFlush(FILEHANDLE handle) {
  return GuardedStatus([&] { FailSystemUnless(FileOf(handle).Flush()); });
}

}  // extern "C"
