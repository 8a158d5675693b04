// The table behind the opaque file handles of the interfaces: a handle is a
// number that is never reused, so a stale or invented handle is refused
// (6, invalid handle) instead of reaching freed memory.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace platform {

using FileHandleValue = uintptr_t;

// Takes ownership; 0 with the last error set when memory runs out.
FileHandleValue RegisterFile(std::unique_ptr<FileObject> file);

// The file of a live handle; null with the last error 6 otherwise. The
// pointer stays valid until the handle is released.
FileObject* LookupFile(FileHandleValue handle);

// Removes the handle and hands the file back; null with the last error 6
// when the handle is not live.
std::unique_ptr<FileObject> ReleaseFile(FileHandleValue handle);

}  // namespace platform
