// Building, splitting and comparing paths.
#include <string>
#include <vector>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "foundation/res_modules.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/paths.h"

using zvfile::CopyOut;
using zvfile::CopyOutOrEmpty;

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty text here.
std::string Text(const char* s) { return s ? s : ""; }

// The full path without one final separator, or empty when it cannot be
// formed.
std::string TrimmedFullPath(const char* path) {
  std::string full;
  if (!platform::FullPath(path, &full)) return {};
  // "/a/b/" becomes "/a/b", so a final separator adds no empty last part. A full path of "/"
  // becomes empty, and the callers then see no parts at all.
  if (!full.empty() && full.back() == '/') full.pop_back();
  return full;
}

// Start and end of part n (from 1) of a full path, npos when it has fewer.
bool PartBounds(const std::string& full, int16_t n, size_t* start, size_t* end) {
  // Numbers below 1 mean part 1, which in an absolute path is the empty text before the first
  // separator. In "/usr/lib", part 1 is [0,0), part 2 is "usr" at [1,4) and part 3 is "lib" at
  // [5,8). The end is exclusive.
  if (n < 1) n = 1;
  size_t pos = 0;
  for (int16_t i = 1; i < n; ++i) {
    const size_t sep = full.find('/', pos);
    if (sep == std::string::npos) return false;
    pos = sep + 1;
  }
  const size_t sep = full.find('/', pos);
  *start = pos;
  *end = sep == std::string::npos ? full.size() : sep;
  return true;
}

// The path rebuilt as folder part + a new name part, written back when it
// keeps within the limits.
void ReplaceNamePart(char* path, const std::string& folder, const std::string& name) {
  // The callers have no status to return, so a result over either limit leaves the path exactly as
  // it was.
  if (name.size() > platform::kMaxNamePart) return;
  const std::string rebuilt = folder + name;
  if (rebuilt.size() < platform::kMaxPath) CopyOutOrEmpty(path, rebuilt);
}

}  // namespace

extern "C" {

int16_t FileGetFullPath(int16_t /*volume*/, const char* name, char* out) { return FileGetFullPathStr(name, out); }

int16_t FileGetFullPathStr(const char* name, char* out) {
  // Emptied first, so a name that cannot be resolved leaves an empty string rather than old text.
  if (out) out[0] = '\0';
  return GuardedStatus([&] { CopyOut(out, zvfile::FullPathOf(name)); });
}

void FileGetPathStr(const char* path, char* out) {
  std::string full;
  if (!platform::FullPath(path, &full)) return CopyOutOrEmpty(out, {});
  // A full path that ends in a separator is already a folder and is returned whole. Otherwise the
  // last part is cut by its text alone: "/data/a.txt" gives "/data/", and "/data" gives "/" even
  // when it is a folder.
  CopyOutOrEmpty(out, full.back() == '/' ? full : zvfile::FolderPart(full));
}

void FileGetPath(const char* path, char* out) { FileGetPathStr(path, out); }

// Works on the text as given, without forming a full path, so backslashes and colons can also end
// the folder part.
void FileGetNameStr(const char* path, char* out) { CopyOutOrEmpty(out, zvfile::NamePart(Text(path))); }

void FileGetName(const char* path, char* out) { FileGetNameStr(path, out); }

void FileMakePath(const char* folder, const char* name, char* out) {
  CopyOutOrEmpty(out, zvfile::Joined(folder, name));
}

void FileMakePathStr(const char* folder, const char* name, char* out) { FileMakePath(folder, name, out); }

int16_t FilePathIsNull(const char* path) { return (!path || !*path) ? 1 : 0; }

void FileGetExtension(const char* path, char* out) {
  const std::string p = Text(path);
  // The last dot decides, so "a.tar.gz" gives "gz". A name without a dot and a name ending in one
  // both give an empty result.
  const size_t dot = zvfile::ExtensionDot(p);
  CopyOutOrEmpty(out, dot == std::string::npos ? std::string() : p.substr(dot + 1));
}

void FileSetExtension(char* path, const char* extension) {
  if (!path) return;
  const std::string p = path, ext = Text(extension);
  const std::string folder = zvfile::FolderPart(p);
  std::string name = zvfile::NamePart(p);
  const size_t dot = zvfile::ExtensionDot(p);
  // The dot is an index into the whole path and must be made relative to the name. In "/d/a.txt"
  // the folder takes 3 characters and the dot is at 4, so the name keeps 4 - 3 = 1 character, "a".
  if (dot != std::string::npos) name.resize(dot - folder.size());
  // An empty or null extension removes the old one together with its dot.
  if (!ext.empty()) name += "." + ext;
  ReplaceNamePart(path, folder, name);
}

void FileAddExtension(char* path, const char* extension) {
  if (!path || !extension || !*extension) return;
  const std::string p = path;
  // Any present extension stays: "a.txt" with "bak" becomes "a.txt.bak".
  ReplaceNamePart(path, zvfile::FolderPart(p), zvfile::NamePart(p) + "." + extension);
}

void FileGetBaseName(const char* path, char* out) {
  std::string name = zvfile::NamePart(Text(path));
  // The folder is already gone, so its dots cannot match. A name whose only dot comes first, such
  // as ".profile", gives an empty result.
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  CopyOutOrEmpty(out, name);
}

int16_t FileGetApplPath(const void* module, char* out) {
  return GuardedStatus([&] {
    CopyOut(out, zvfile::FolderPart(zvfile::ModuleFileOf(module)));
  });
}

// No shell supplies display names here: the name part is what is shown.
void FileGetDisplayName(const char* path, char* out) { FileGetNameStr(path, out); }

int16_t FileIsBasePath(const char* base, const char* path) {
  std::string b, p;
  if (!platform::ComparisonForm(base, &b) || !platform::ComparisonForm(path, &p)) return 0;
  // A base ends at a separator: /data is no base of /database.
  if (p.compare(0, b.size(), b) != 0) return 0;
  return (p.size() == b.size() || p[b.size()] == '/') ? 1 : 0;
}

int16_t FileEqualName(const char* path1, const char* path2) {
  std::string a, b;
  if (!platform::ComparisonForm(path1, &a) || !platform::ComparisonForm(path2, &b)) return 0;
  // SameFile is asked only when the comparison forms differ, to catch two names of one file.
  return (a == b || platform::SameFile(a.c_str(), b.c_str())) ? 1 : 0;
}

int16_t FileGetNbPathPart(const char* path) {
  const std::string full = TrimmedFullPath(path);
  if (full.empty()) return 0;
  // One more than the separators, which matches the numbering in PartBounds: "/usr/lib" has 3
  // parts, the first of them empty.
  int16_t n = 1;
  for (char c : full) n = static_cast<int16_t>(n + (c == '/'));
  return n;
}

void FileGetPathPart(const char* path, int16_t part, char* out) {
  const std::string full = TrimmedFullPath(path);
  size_t start = 0, end = 0;
  if (full.empty() || !PartBounds(full, part, &start, &end)) return CopyOutOrEmpty(out, {});
  CopyOutOrEmpty(out, full.substr(start, end - start));
}

void FileSetPathPart(char* path, int16_t part, const char* text) {
  if (!path) return;
  std::string full;
  if (!platform::FullPath(path, &full)) return;
  // Trimming only removes a last character, so bounds found in the trimmed path also fit the full
  // one. Setting part 2 of "/a/b/" to "x" replaces [1,2) and gives "/x/b/". A relative path is
  // written back in its full form.
  const std::string trimmed = TrimmedFullPath(path);
  size_t start = 0, end = 0;
  if (trimmed.empty() || !PartBounds(trimmed, part, &start, &end)) return;
  // The rest keeps the final separator that the count ignored.
  const std::string rebuilt = full.substr(0, start) + Text(text) + full.substr(end);
  if (rebuilt.size() < platform::kMaxPath) CopyOutOrEmpty(path, rebuilt);
}

}  // extern "C"
