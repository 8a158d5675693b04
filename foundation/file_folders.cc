// Folders, attributes, sizes and file times.
#include <string>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"

using zvfile::FailSystemUnless;
using zvfile::FailWin;

namespace {

// Answers questions about paths and creates, removes or marks them, mostly through the platform
// layer, with failures turned into a 16-bit status by GuardedStatus. The size and time calls open
// the file first, so one that cannot be opened in the needed mode fails before anything is read or
// set. The yes/no calls return 1 or 0 instead of a status, and a null or empty path gives 0.
constexpr int32_t kFolderAttribute = 0x10;

// Windows file times count 100-nanosecond steps from 1601; ours count
// nanoseconds from 1970.
constexpr int64_t kEpochDifference = 116444736000000000;  // in 100 ns steps

// One second after the start of 1970 is 1000000000 ns, or 10000000 steps, giving
// 116444736010000000. Anything finer than 100 ns is lost.
uint64_t ToFileTime(int64_t ns) { return static_cast<uint64_t>(ns / 100 + kEpochDifference); }

// The difference is taken before the multiplication; a present-day file time multiplied by 100
// first would overflow 64 bits.
int64_t FromFileTime(uint64_t ft) { return (static_cast<int64_t>(ft) - kEpochDifference) * 100; }

std::unique_ptr<platform::FileObject> OpenForTimes(const char* path, int16_t mode) {
  return zvfile::OpenByMode(zvfile::FullPathOf(path).c_str(), mode);
}

int16_t GetTime(const char* path, bool creation, uint64_t* time) {
  return GuardedStatus([&] {
    auto file = OpenForTimes(path, kFileModeReadOnly);
    int64_t created = 0, modified = 0;
    FailSystemUnless(file->GetTimes(&created, &modified));
    if (time) *time = ToFileTime(creation ? created : modified);
  });
}

}  // namespace

extern "C" {

int16_t FileEnumDir(const char* folder, int16_t /*volume*/, FILEENUMPROC callback, void* user, int16_t* count) {
  if (count) *count = 0;
  return GuardedStatus([&]() -> short {
    int16_t n = 0;
    int stopped = 0;
    const bool ok = platform::EnumDirectory(
        folder,
        [&](const char* name, bool is_dir) -> int {
          // Counted before the filter, so dot entries the listing yields are included though the
          // callback never sees them. *count is updated here, so it is already current inside the
          // callback.
          ++n;
          if (count) *count = n;
          const std::string entry = name;
          if (entry == "." || entry == ".." || !callback) return 0;
          return callback(name, is_dir ? kFolderAttribute : 0, user);
        },
        &stopped);
    FailSystemUnless(ok);
    return static_cast<short>(stopped);
  });
}

int16_t FileExistDir(const char* path, int16_t /*volume*/) {
  return (path && *path && platform::IsDirectory(path)) ? 1 : 0;
}

int16_t FileIsDir(const char* path) { return (path && *path && platform::IsDirectory(path)) ? 1 : 0; }

int16_t FileCreateDir(const char* path, int16_t /*volume*/) {
  return GuardedStatus([&] { FailSystemUnless(platform::MakeDirectory(path)); });
}

int16_t FileDeleteDir(const char* path) {
  return GuardedStatus([&] { FailSystemUnless(platform::RemoveDirectory(path)); });
}

int16_t FileGetSize(const char* path, int16_t /*volume*/, uint32_t* size) {
  return GuardedStatus([&] {
    auto file = zvfile::OpenByMode(path, kFileModeReadOnly);
    uint64_t n = 0;
    FailSystemUnless(file->GetSize(&n));
    // A larger size is refused rather than cut to 32 bits, and *size is then left untouched.
    if (n > platform::kMaxFilePosition) FailWin(platform::kErrInvalidParameter);
    FailSystemUnless(file->Close());
    if (size) *size = static_cast<uint32_t>(n);
  });
}

int16_t FileSetLocked(const char* path, int16_t flag) {
  return GuardedStatus(
      [&] { FailSystemUnless(platform::SetReadOnly(zvfile::FullPathOf(path).c_str(), flag != 0)); });
}

int16_t FileIsLocked(const char* path) {
  bool read_only = false;
  // A failed query counts as not locked, so 0 does not prove that the file exists.
  return (path && *path && platform::GetReadOnly(path, &read_only) && read_only) ? 1 : 0;
}

// Hidden files are the ones whose name starts with a dot.
int16_t FileIsVisible(const char* path) {
  // A missing file also gives 0, the same answer as a hidden one.
  if (!path || !*path || !platform::PathExists(path)) return 0;
  // Only the last part of the path is judged: a.txt inside a folder named .cfg is visible.
  return zvfile::NamePart(platform::NativePath(path)).starts_with('.') ? 0 : 1;
}

int16_t FileGetCreationDate(const char* path, uint64_t* time) { return GetTime(path, true, time); }

int16_t FileGetModificationDate(const char* path, uint64_t* time) { return GetTime(path, false, time); }

// The file systems here keep a birth time that nothing can set.
int16_t FileSetCreationDate(const char* path, uint64_t /*time*/) {
  return GuardedStatus([&] {
    // Opened only for its errors: a missing or busy file reports its own status before the general
    // refusal.
    OpenForTimes(path, kFileModeExclusive);
    FailWin(platform::kErrNotSupported);
  });
}

int16_t FileSetModificationDate(const char* path, uint64_t time) {
  return GuardedStatus([&] {
    auto file = OpenForTimes(path, kFileModeExclusive);
    FailSystemUnless(file->SetModificationTime(FromFileTime(time)));
    // Closed explicitly so that a failing close reaches the caller's status.
    FailSystemUnless(file->Close());
  });
}

}  // extern "C"
