// Operations on names: existence, folders, attributes, deletion, copies and
// moves. False with the thread's last error set when a call fails.
#pragma once

#include <functional>
#include <string>

namespace platform {

bool PathExists(const char* path);
bool IsDirectory(const char* path);

// Read-only means no write permission bit is set; clearing it gives the
// owner write permission back.
bool GetReadOnly(const char* path, bool* read_only);
bool SetReadOnly(const char* path, bool read_only);

// Gives `target` the permission bits of `source`.
bool CopyPermissions(const char* source, const char* target);

// Deletes a file as Windows does: a folder or a read-only file is refused
// (5), a file that some handle holds open too (32).
bool RemoveFile(const char* path);

// One folder; an existing name is 183, a missing parent 3.
bool MakeDirectory(const char* path);
// A folder with every missing folder above it; the last level is made by
// MakeDirectory, so an existing one is 183 there too.
bool MakeDirectoryTree(const char* path);
// An empty folder; one that is not empty is 145.
bool RemoveDirectory(const char* path);

// Copies a file over `target` without ever leaving a partial target: the
// copy goes to a temporary name beside the target and is renamed into place.
// Permissions and modification time follow the source.
bool CopyFile(const char* source, const char* target);

// Moves a file or folder, replacing an existing target in one step. Across
// file systems a file is copied beside the target, renamed into place and
// then its source removed; a folder cannot cross (17).
bool MoveFile(const char* source, const char* target);

// Calls `visit` for every entry of the folder, "." and ".." included, until
// it returns non-zero; that value goes to `stopped_with` (0 when the walk
// ended). A missing folder is 3.
bool EnumDirectory(const char* folder, const std::function<int(const char* name, bool is_dir)>& visit,
                   int* stopped_with);

}  // namespace platform
