// Copies, moves and renames, and names not yet taken. A replaced target
// is never deleted first: it is swapped for the new file in one step.
#include <cstdio>
#include <string>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"

using zvfile::FailSystemUnless;
using zvfile::FailWin;

namespace {

// Candidates tried by FileGetUniqueName before giving up.
constexpr uint32_t kMaxUniqueNumber = 0xFFFF;

// A file that some handle holds open cannot move, as on Windows.
void CheckMovable(const std::string& source) {
  // Tested first, so that a missing source is reported as not found before the in-use test can
  // fail on it.
  if (!platform::PathExists(source.c_str())) FailWin(platform::kErrFileNotFound);
  if (platform::IsDirectory(source.c_str())) return;
  bool in_use = false;
  FailSystemUnless(platform::FileInUse(source.c_str(), &in_use));
  if (in_use) FailWin(platform::kErrSharingViolation);
}

// A move onto the same file succeeds at once, before any check, whereas FileCopy refuses that
// case. Otherwise both ends are checked before anything changes.
void Move(const std::string& source, const std::string& target) {
  if (platform::SameFile(source.c_str(), target.c_str())) return;
  CheckMovable(source);
  zvfile::CheckReplaceable(target);
  FailSystemUnless(platform::MoveFile(source.c_str(), target.c_str()));
}

}  // namespace

extern "C" {

int16_t FileCopy(const char* source, int16_t /*volume*/, const char* target) {
  return GuardedStatus([&] {
    const std::string from = platform::NativePath(source), to = platform::NativePath(target);
    if (from.empty() || to.empty()) FailWin(platform::kErrFileNotFound);
    if (platform::SameFile(from.c_str(), to.c_str())) FailWin(platform::kErrSharingViolation);
    zvfile::CheckReplaceable(to);
    FailSystemUnless(platform::CopyFile(from.c_str(), to.c_str()));
  });
}

int16_t FileMove(const char* source, int16_t /*source_volume*/, const char* target, int16_t /*target_volume*/) {
  return GuardedStatus([&] {
    const std::string from = platform::NativePath(source), to = platform::NativePath(target);
    if (from.empty() || to.empty()) FailWin(platform::kErrFileNotFound);
    Move(from, to);
  });
}

int16_t FileRename(const char* old_name, const char* new_name, const char* folder) {
  return GuardedStatus([&] {
    // Refused before the join, since an empty name joined to a folder would no longer look empty.
    if (!old_name || !*old_name || !new_name || !*new_name) FailWin(platform::kErrFileNotFound);
    const std::string from = zvfile::Joined(folder, old_name), to = zvfile::Joined(folder, new_name);
    // Measured on the joined texts, before they are turned into native paths.
    if (from.size() >= platform::kMaxPath || to.size() >= platform::kMaxPath) FailWin(platform::kErrFilenameTooLong);
    Move(platform::NativePath(from.c_str()), platform::NativePath(to.c_str()));
  });
}

// Returns the path unchanged when it is free, else puts the first free number before the
// extension: with report.txt and report1.txt taken, the answer is report2.txt. Nothing is created,
// so another process may take the name before it is used; FileUnCompress opens its result as
// create-new for that reason.
int16_t FileGetUniqueName(const char* path, char* out) {
  return GuardedStatus([&] {
    const std::string p = path ? path : "";
    if (!FileExist(p.c_str(), 0)) return zvfile::CopyOut(out, p);
    const std::string folder = zvfile::FolderPart(p);
    std::string base = zvfile::NamePart(p), ext;
    // Only the last dot splits the name, so a.tar.gz becomes a.tar1.gz, and .profile, whose base
    // is empty, becomes 1.profile. A final dot counts as an empty extension and is kept.
    const size_t dot = base.find_last_of('.');
    const bool has_ext = dot != std::string::npos;
    if (has_ext) {
      ext = base.substr(dot + 1);
      base.resize(dot);
    }
    for (uint32_t n = 1; n <= kMaxUniqueNumber; ++n) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(n));
      const std::string number = digits;
      const size_t name_len = base.size() + number.size() + (has_ext ? ext.size() + 1 : 0);
      // The base name gives way so the name part stays within 255.
      if (name_len > platform::kMaxNamePart) {
        // A 251-byte base with extension txt and number 1 makes 256, so the base loses one byte.
        // The cut stays for later numbers, and 10 then costs one byte more. A base that would
        // vanish altogether is an error.
        const size_t excess = name_len - platform::kMaxNamePart;
        if (excess >= base.size()) FailWin(platform::kErrFilenameTooLong);
        base.resize(base.size() - excess);
      }
      const std::string candidate = folder + base + number + (has_ext ? "." + ext : std::string());
      // The name part may fit while folder and name together do not, so the whole path has its own
      // limit.
      if (candidate.size() >= platform::kMaxPath) FailWin(platform::kErrFilenameTooLong);
      if (!FileExist(candidate.c_str(), 0)) return zvfile::CopyOut(out, candidate);
    }
    // Reached only when every number up to kMaxUniqueNumber is taken.
    FailWin(platform::kErrFileExists);
  });
}

}  // extern "C"
