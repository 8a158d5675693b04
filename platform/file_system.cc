/*
 * Carries out operations on file names with POSIX calls and reports failures as Windows error
 * numbers in the thread's last error. Paths are first turned into native form; PathExists and
 * IsDirectory just answer true or false and leave the last error alone. CopyFile, and MoveFile
 * when a rename cannot cross file systems, share CopyIntoPlace, which fills a temporary file and
 * renames it over the target.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace platform {
namespace {

bool Fail(uint32_t code) {
  SetLastSystemError(code);
  return false;
}

// Reads errno itself, so it must follow the failed call directly. The path lets the error tell a
// missing file (2) from a missing folder (3).
bool FailPath(const std::string& path) {
  SetLastErrorForPath(errno, path.c_str());
  return false;
}

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Keeps the final slash: "/a/b.txt" gives "/a/", "/b" gives "/" and a bare "b.txt" gives "./". The
// temporary file has to be in the target's folder because rename works only within one file
// system.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return "./";
  return path.substr(0, cut + 1);
}

// Copies `source` to a new temporary file beside `target` and renames it
// into place.
bool CopyIntoPlace(const std::string& source, const std::string& target) {
  auto in = FileObject::Open(source.c_str(), FileAccess::kRead, FileShare::kShared, FileDisposition::kOpenExisting);
  if (!in) return false;
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) return FailPath(source);
  std::string temp;
  auto out = CreateTempFile(FolderOf(target), "KVTMP", false, &temp);
  if (!out) return false;
  // From here on each failure must remove the temporary file. The error arrives as an argument, so
  // it is read before unlink can overwrite errno.
  auto discard = [&temp](uint32_t err) {
    unlink(temp.c_str());
    return Fail(err);
  };
  std::vector<unsigned char> buf(1 << 16);
  // One offset serves both files. With full reads, 100000 bytes are copied at offsets 0 and 65536,
  // and the read at 100000 returns 0 and ends the loop; an empty source ends it at once.
  uint64_t pos = 0;
  while (true) {
    uint32_t got = 0, put = 0;
    if (!in->ReadAt(pos, buf.data(), static_cast<uint32_t>(buf.size()), &got)) return discard(GetLastSystemError());
    if (got == 0) break;
    if (!out->WriteAt(pos, buf.data(), got, &put)) return discard(GetLastSystemError());
    pos += got;
  }
  int64_t created = 0, modified = 0;
  // The time is set after the last write, since writing would change it again. Flush and close
  // come before the rename, so an error they report still leaves the old target untouched.
  if (!in->GetTimes(&created, &modified) || !out->SetModificationTime(modified) || !out->Flush() ||
      !out->Close()) {
    return discard(GetLastSystemError());
  }
  // Permissions are set while the file still has its temporary name, so the target never appears
  // with the wrong ones. The mask 07777 drops the file type and keeps the permission, setuid,
  // setgid and sticky bits.
  if (chmod(temp.c_str(), st.st_mode & 07777) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    return discard(WinErrorFromErrno(errno));
  }
  return true;
}

}  // namespace

bool PathExists(const char* path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0;
}

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetReadOnly(const char* path, bool* read_only) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return FailPath(native);
  *read_only = (st.st_mode & kWriteBits) == 0;
  return true;
}

bool SetReadOnly(const char* path, bool read_only) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return FailPath(native);
  // Setting clears all three write bits, but clearing restores the owner's alone: 0664 becomes
  // 0444 and then 0644, not 0664 again.
  const mode_t mode = read_only ? (st.st_mode & ~kWriteBits) : (st.st_mode | S_IWUSR);
  if (chmod(native.c_str(), mode & 07777) != 0) return FailPath(native);
  return true;
}

bool CopyPermissions(const char* source, const char* target) {
  const std::string from = NativePath(source), to = NativePath(target);
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return FailPath(from);
  if (chmod(to.c_str(), st.st_mode & 07777) != 0) return FailPath(to);
  return true;
}

bool RemoveFile(const char* path) {
  const std::string native = NativePath(path);
  struct stat st {};
  // lstat looks at a link itself, so a link is removed without the checks for regular files,
  // whatever it points to.
  if (lstat(native.c_str(), &st) != 0) return FailPath(native);
  if (S_ISDIR(st.st_mode)) return Fail(kErrAccessDenied);
  if (S_ISREG(st.st_mode)) {
    // unlink asks for write permission on the folder, not on the file, so a read-only file has to
    // be refused here.
    if ((st.st_mode & kWriteBits) == 0) return Fail(kErrAccessDenied);
    bool in_use = false;
    if (!FileInUse(native.c_str(), &in_use)) return false;
    if (in_use) return Fail(kErrSharingViolation);
  }
  if (unlink(native.c_str()) != 0) return FailPath(native);
  return true;
}

bool MakeDirectory(const char* path) {
  const std::string native = NativePath(path);
  if (native.empty()) return Fail(kErrPathNotFound);
  if (mkdir(native.c_str(), 0777) != 0) {
    // Mapped here because the general table turns EEXIST into 80, the number for files.
    if (errno == EEXIST) return Fail(kErrAlreadyExists);
    if (errno == ENOENT) return Fail(kErrPathNotFound);
    return FailPath(native);
  }
  return true;
}

bool MakeDirectoryTree(const char* path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return Fail(kErrPathNotFound);
  // Starts at 1 to skip the root slash: "/a/b/c" checks "/a" and "/a/b", and the last call makes
  // "/a/b/c". Levels already made stay when a later one fails.
  for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1)) {
    const std::string level = native.substr(0, at);
    if (!IsDirectory(level.c_str()) && !MakeDirectory(level.c_str())) return false;
  }
  return MakeDirectory(native.c_str());
}

bool RemoveDirectory(const char* path) {
  const std::string native = NativePath(path);
  if (rmdir(native.c_str()) != 0) {
    // A folder that is not empty may be reported as EEXIST or ENOTEMPTY; the table already maps
    // the second to 145.
    if (errno == EEXIST) return Fail(kErrDirNotEmpty);
    if (errno == ENOTDIR) return Fail(kErrDirectory);
    return FailPath(native);
  }
  return true;
}

bool CopyFile(const char* source, const char* target) {
  const std::string from = NativePath(source), to = NativePath(target);
  if (IsDirectory(from.c_str()) || IsDirectory(to.c_str())) return Fail(kErrAccessDenied);
  return CopyIntoPlace(from, to);
}

bool MoveFile(const char* source, const char* target) {
  const std::string from = NativePath(source), to = NativePath(target);
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // Saved because the stat inside PathExists can change errno.
  const int err = errno;
  if (err != EXDEV) {
    // A missing name is the source's unless the source is there.
    const std::string& named = err == ENOENT && PathExists(from.c_str()) ? to : from;
    SetLastErrorForPath(err, named.c_str());
    return false;
  }
  if (IsDirectory(from.c_str())) return Fail(kErrNotSameDevice);
  if (!CopyIntoPlace(from, to)) return false;
  // The source goes last, so a failure before this point leaves it in place. If this removal
  // fails, the result is false although the target is complete.
  if (unlink(from.c_str()) != 0) return FailPath(from);
  return true;
}

bool EnumDirectory(const char* folder, const std::function<int(const char* name, bool is_dir)>& visit,
                   int* stopped_with) {
  *stopped_with = 0;
  // A null or empty folder means the current one.
  const std::string native = (folder && *folder) ? NativePath(folder) : std::string(1, '.');
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(native.c_str()), closedir);
  if (!dir) {
    SetLastErrorFromErrno(errno, /*folder_missing=*/errno == ENOENT);
    return false;
  }
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared in each round because the visitor may have changed it.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) {
        SetLastErrorFromErrno(errno);
        return false;
      }
      return true;
    }
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not report a type, and a link has to be followed: a link to a folder
    // counts as a folder, a dangling one does not.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      is_dir = IsDirectory((native + "/" + entry->d_name).c_str());
    }
    const int r = visit(entry->d_name, is_dir);
    if (r != 0) {
      *stopped_with = r;
      return true;
    }
  }
}

}  // namespace platform
