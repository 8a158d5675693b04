/*
 * Maps opaque handle numbers to owned file objects in one process-wide table. Registering moves a
 * file in under a fresh number, a lookup lends a raw pointer, and a release moves the ownership
 * back out. Lookups share the lock, while the two calls that change the map hold it alone.
 */
#include "platform/file_handles.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/last_error.h"

namespace platform {
namespace {

struct HandleTable {
  std::shared_mutex mutex;
  std::unordered_map<FileHandleValue, std::unique_ptr<FileObject>> files;
  // Far from 0 and from -1, the two values callers use for "no handle".
  FileHandleValue next = 0x1000;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives until exit, for late closes
  return *table;
}

}  // namespace

FileHandleValue RegisterFile(std::unique_ptr<FileObject> file) {
  HandleTable& t = Table();
  try {
    std::unique_lock lock(t.mutex);
    // The counter only goes up, even when the insertion below throws: the first file gets 0x1000,
    // the next 0x1001.
    const FileHandleValue h = t.next++;
    t.files.emplace(h, std::move(file));
    return h;
  } catch (const std::bad_alloc&) {
    SetLastSystemError(kErrNotEnoughMemory);
    return 0;
  }
}

FileObject* LookupFile(FileHandleValue handle) {
  HandleTable& t = Table();
  std::shared_lock lock(t.mutex);
  auto it = t.files.find(handle);
  if (it == t.files.end()) {
    SetLastSystemError(kErrInvalidHandle);
    return nullptr;
  }
  // The lock covers the search, not the caller's later use of the pointer.
  return it->second.get();
}

std::unique_ptr<FileObject> ReleaseFile(FileHandleValue handle) {
  HandleTable& t = Table();
  std::unique_lock lock(t.mutex);
  auto it = t.files.find(handle);
  if (it == t.files.end()) {
    SetLastSystemError(kErrInvalidHandle);
    return nullptr;
  }
  // Moved out first, because erasing the entry would destroy a file it still owned.
  std::unique_ptr<FileObject> file = std::move(it->second);
  t.files.erase(it);
  return file;
}

}  // namespace platform
