// Temporary files, named by the Windows temporary-name rule: the folder, the
// first three characters of the prefix, a number in hexadecimal and ".tmp".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace platform {

// Numbers tried before giving up, as the Windows rule has 16-bit numbers.
inline constexpr uint32_t kMaxTempNumber = 0xFFFF;

// The folder for temporary files: $TMPDIR, else /tmp, with a final '/'.
std::string TempFolder();

// The name for number n in `folder` (which ends in a separator).
std::string TempFileName(const std::string& folder, const char* prefix, uint32_t n);

// Creates a new file of that rule in `folder`, trying numbers from 1 while a
// name is taken (80) or refused (5); created with O_EXCL and mode 0600, open
// for reading and writing, exclusive. `unlink_at_once` makes it disappear
// with its handle. Null with the last error set: 206 when the name cannot
// fit, 80 when every number is taken.
std::unique_ptr<FileObject> CreateTempFile(const std::string& folder, const char* prefix,
                                           bool unlink_at_once, std::string* name);

}  // namespace platform
