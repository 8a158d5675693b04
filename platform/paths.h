// Paths: native POSIX paths with '/' as separator. A '\' that comes from a
// client, a stored file or a description is read as '/'.
#pragma once

#include <string>

namespace platform {

// Windows keeps paths below 260 bytes, terminator included.
inline constexpr size_t kMaxPath = 260;
// Longest name part.
inline constexpr size_t kMaxNamePart = 255;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path with every '\' read as '/'; a null path is empty.
std::string NativePath(const char* path);

// Sets the last error for a failed call on `path`: a missing file is 2, a
// missing folder on the way to it 3.
uint32_t SetLastErrorForPath(int err, const char* path);

// The full form of a name, made absolute against the current folder and
// with "." and ".." resolved as text (the file need not exist); a final
// separator is kept. False with the last error set when the name is empty
// (123) or the result does not fit in kMaxPath (206).
bool FullPath(const char* name, std::string* out);

// The form two names are compared in: the full path with links resolved as
// far as the path exists, without a final separator ("/" gives "").
bool ComparisonForm(const char* name, std::string* out);

// True when both paths exist and name one file (same device and inode).
bool SameFile(const char* a, const char* b);

}  // namespace platform
