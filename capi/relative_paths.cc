#include "capi/relative_paths.h"

#include <array>
#include <cstring>
#include <strings.h>

#include "foundation/failinfo.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace {

constexpr size_t kMostPath = platform::kMaxPath - 1;
constexpr char kRelativePrefix[] = ".\\";
constexpr int kMostCandidates = 65535;

[[noreturn]] void RaiseSystem(uint32_t error) { Raise(SystemErrorCode(error)); }

void CheckLength(const std::string& path) {
  if (path.size() > kMostPath) RaiseSystem(platform::kErrFilenameTooLong);
}

std::string FullForm(const char* path) {
  std::string full;
  if (!platform::FullPath(path, &full)) RaiseSystem(platform::GetLastSystemError());
  return full;
}

// The folder part of a full path, with its final '/'.
std::string FolderOf(const std::string& full) { return full.substr(0, full.rfind('/') + 1); }

std::string DatabaseFolder(const char* base_path) { return FolderOf(FullForm(base_path)); }

// A folder with its links resolved ("short form" elsewhere), always ending
// in '/'; the folder itself when that cannot be had.
std::string ComparedFolder(const std::string& folder) {
  std::string form;
  if (!platform::ComparisonForm(folder.c_str(), &form)) form = folder;
  if (form.empty() || form.back() != '/') form += '/';
  return form;
}

bool IsRelative(const char* stored) {
  return stored[0] == '.' && (stored[1] == '\\' || stored[1] == '/');
}

// The only entry of `folder` that is `name` without regard to case; `name`
// itself when none or several are.
std::string MatchWithoutCase(const std::string& folder, const std::string& name) {
  std::string found;
  int matches = 0;
  int stopped = 0;
  platform::EnumDirectory(
      folder.c_str(),
      [&](const char* entry, bool) {
        if (strcasecmp(entry, name.c_str()) == 0 && std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) {
          found = entry;
          ++matches;
        }
        return 0;
      },
      &stopped);
  return matches == 1 ? found : name;
}

// Characters a multimedia name keeps; any other byte becomes '_'.
constexpr std::array<bool, 256> KeptCharacters() {
  std::array<bool, 256> kept{};
  for (int c = '0'; c <= '9'; ++c) kept[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) kept[c] = kept[c + 32] = true;
  for (int c : {33, 35, 36, 39, 40, 41, 43, 44, 45, 46, 59, 61, 64, 91, 93, 94, 95, 96, 126}) kept[c] = true;
  // à â ç è é ê î ï ô ù û of the Western code page.
  for (int c : {224, 226, 231, 232, 233, 234, 238, 239, 244, 249, 251}) kept[c] = true;
  return kept;
}
constexpr std::array<bool, 256> kKept = KeptCharacters();

std::string Candidate(const std::string& name, int n, const std::string* extension) {
  std::string c = n == 0 ? name : name + std::to_string(n);
  if (extension) c += "." + *extension;
  return c;
}

}  // namespace

void CopyBasePath(const ZorvikCore::CZORVIK& engine, char* out) {
  FailNull(out);
  std::memcpy(out, engine.GetBasePath().path, ZorvikCore::kPathSize);
  out[ZorvikCore::kPathSize - 1] = '\0';
}

std::string MakeRelativePath(const char* base_path, const char* path) {
  FailNull(path);
  const std::string full = FullForm(path);
  const std::string base = ComparedFolder(DatabaseFolder(base_path));
  const std::string folder = ComparedFolder(FolderOf(full));
  std::string out = full;
  if (folder.compare(0, base.size(), base) == 0)
    out = kRelativePrefix + folder.substr(base.size()) + full.substr(full.rfind('/') + 1);
  CheckLength(out);
  return out;
}

std::string ResolveRelativePath(const char* base_path, const char* stored) {
  FailNull(stored);
  if (!IsRelative(stored)) {
    std::string out = stored;
    CheckLength(out);
    return out;
  }
  std::string out = DatabaseFolder(base_path);
  const std::string rest = platform::NativePath(stored + 2);
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(at, end - at);
    if (!part.empty()) {
      const bool exists = platform::PathExists((out + part).c_str());
      out += exists ? part : MatchWithoutCase(out, part);
    }
    if (end < rest.size()) out += '/';
    at = end + 1;
  }
  CheckLength(out);
  return out;
}

std::string NewMultimediaFile(const char* base_path, const char* name, const char* source) {
  FailNull(source);
  const std::string folder = DatabaseFolder(base_path) + "Multimedia";
  CheckLength(folder);
  if (!platform::IsDirectory(folder.c_str()) && !platform::MakeDirectory(folder.c_str())) {
    const uint32_t error = platform::GetLastSystemError();
    // Made meanwhile by another caller.
    if (error != platform::kErrAlreadyExists || !platform::IsDirectory(folder.c_str())) RaiseSystem(error);
  }
  // The name part of the source: after its last '\', '/' or ':'.
  const char* part = source;
  for (const char* c = source; *c; ++c)
    if (*c == '\\' || *c == '/' || *c == ':') part = c + 1;
  std::string stem = part;
  std::string extension;
  const size_t dot = stem.rfind('.');
  const bool has_extension = dot != std::string::npos;
  if (has_extension) {
    extension = stem.substr(dot + 1);
    stem.resize(dot);
  }
  if (name) stem = name;
  for (char& c : stem)
    if (!kKept[static_cast<unsigned char>(c)]) c = '_';
  for (int n = 0; n <= kMostCandidates; ++n) {
    const std::string path = folder + "/" + Candidate(stem, n, has_extension ? &extension : nullptr);
    CheckLength(path);
    // Created exclusively: a name taken meanwhile, or a planted link, moves
    // on to the next candidate rather than being opened.
    if (platform::FileObject::Open(path.c_str(), platform::FileAccess::kReadWrite, platform::FileShare::kShared,
                                   platform::FileDisposition::kCreateNew))
      return path;
    const uint32_t error = platform::GetLastSystemError();
    if (error != platform::kErrFileExists) RaiseSystem(error);
  }
  RaiseSystem(platform::kErrFileExists);
}
