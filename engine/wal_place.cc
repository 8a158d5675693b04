#include "engine/wal_place.h"

#include "engine/engine_errors.h"
#include "engine/file_storage.h"
#include "foundation/failinfo.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

namespace ZorvikCore {

namespace {

[[noreturn]] void FailSystem(uint32_t error) {
  const short code = SystemErrorCode(error);
  Fail(code, code);
  __builtin_unreachable();
}

// A storage that owns the file it works on; closing it closes the file.
class OwnedFileStorage final : public FileStorage {
 public:
  explicit OwnedFileStorage(std::unique_ptr<platform::FileObject> file) : FileStorage(*file), file_(std::move(file)) {}

 private:
  std::unique_ptr<platform::FileObject> file_;
};

}  // namespace

FileWalPlace::FileWalPlace(std::string database_path)
    : database_path_(std::move(database_path)), path_(LogPath(database_path_)) {}

std::unique_ptr<IPositionedStorage> FileWalPlace::OpenExisting() {
  if (!platform::PathExists(path_.c_str())) return nullptr;
  auto file = platform::FileObject::Open(path_.c_str(), platform::FileAccess::kReadWrite,
                                         platform::FileShare::kExclusive,
                                         platform::FileDisposition::kOpenExisting);
  if (!file) {
    const uint32_t error = platform::GetLastSystemError();
    // Gone between the two looks: nothing to replay.
    if (error == platform::kErrFileNotFound) return nullptr;
    // Held by the engine that has the database open in another process (a
    // server's log): the file is in use, as its recorded users say.
    if (error == platform::kErrSharingViolation) Fail(kErrAlreadyOpen, kErrAlreadyOpen);
    FailSystem(platform::kErrSharingViolation);
  }
  return std::make_unique<OwnedFileStorage>(std::move(file));
}

std::unique_ptr<IPositionedStorage> FileWalPlace::Create() {
  // Private until it has the database file's permissions.
  auto file = platform::FileObject::Open(path_.c_str(), platform::FileAccess::kReadWrite,
                                         platform::FileShare::kExclusive,
                                         platform::FileDisposition::kCreateAlways, false, 0600);
  if (!file) return nullptr;
  if (!platform::CopyPermissions(database_path_.c_str(), path_.c_str())) {
    file.reset();
    platform::RemoveFile(path_.c_str());
    return nullptr;
  }
  return std::make_unique<OwnedFileStorage>(std::move(file));
}

void FileWalPlace::Remove() {
  if (!platform::RemoveFile(path_.c_str()) && platform::GetLastSystemError() != platform::kErrFileNotFound)
    FailSystem(platform::GetLastSystemError());
}

void FileWalPlace::SetAside() {
  for (int n = 1;; ++n) {
    const std::string aside = AsidePath(database_path_, n);
    if (platform::PathExists(aside.c_str())) continue;
    if (!platform::MoveFile(path_.c_str(), aside.c_str())) FailSystem(platform::GetLastSystemError());
    return;
  }
}

}  // namespace ZorvikCore
