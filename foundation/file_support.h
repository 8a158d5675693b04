// What the File functions share inside the library: raising the thread's
// last system error, finding the object behind a handle, opening by mode,
// and copying results into the callers' 260-byte buffers.
#pragma once

#include <memory>
#include <string>

#include "foundation/failinfo.h"
#include "foundation/file_api.h"
#include "platform/file.h"

namespace zvfile {

// The status of system error n, for functions that return one directly.
constexpr int16_t SystemStatus(uint32_t n) { return static_cast<int16_t>(-3000 - static_cast<int32_t>(n)); }

// Throws -3000-n for the thread's last system error n.
[[noreturn]] void FailSystem();
// Throws -3000-code after making it the last error.
[[noreturn]] void FailWin(uint32_t code);
inline void FailSystemUnless(bool ok) {
  if (!ok) FailSystem();
}

// The file behind a live handle; throws -3006 otherwise.
platform::FileObject& FileOf(FILEHANDLE handle);

// Opens an existing file in mode 0, 1 or 2; any other mode is -3087.
std::unique_ptr<platform::FileObject> OpenByMode(const char* path, int16_t mode);

// The refusals a replaced file gets, in the order a delete of it would give
// them: read-only (-3005), then held open by some handle (-3032). A folder
// or a missing file passes.
void CheckReplaceable(const std::string& target);

// Hands the file to the handle table.
FILEHANDLE Register(std::unique_ptr<platform::FileObject> file);

// The full form of a name; throws its system error.
std::string FullPathOf(const char* name);

// The full form of the name of an existing file or folder; throws -3002 when
// there is none, -3087 for a null name.
std::string ExistingFile(const char* name);

// Copies a result into a 260-byte buffer; throws -3206 when it does not fit
// (the buffer then holds an empty string) and -3087 for a null buffer.
void CopyOut(char* out, const std::string& text);
// The same for functions without a status: an empty result when it does
// not fit.
void CopyOutOrEmpty(char* out, const std::string& text);

// Path parts by the name rule: the name part follows the last separator or,
// with none, the last colon.
size_t NamePartStart(const std::string& path);
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);
// Position of the extension's dot in the name part, npos when none.
size_t ExtensionDot(const std::string& path);
std::string Joined(const char* folder, const char* name);

}  // namespace zvfile
