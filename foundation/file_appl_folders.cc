// The application's identity and its data folders, and those of its company.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/file_appl_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "foundation/res_modules.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/paths.h"

using zvfile::FailWin;

namespace {

// Names are kept so that the folder paths made of them fit 260-byte buffers.
constexpr size_t kMaxNameLength = platform::kMaxPath - 1;

struct Identity {
  std::mutex mutex;
  std::string application;
  std::string company;
};

Identity& Names() {
  static Identity* names = new Identity;
  return *names;
}

void SetName(std::string Identity::*field, const char* text) {
  std::string value = text ? text : "";
  if (value.size() > kMaxNameLength) value.resize(kMaxNameLength);
  Identity& n = Names();
  std::lock_guard lock(n.mutex);
  n.*field = std::move(value);
}

std::string GetName(std::string Identity::*field) {
  Identity& n = Names();
  std::lock_guard lock(n.mutex);
  return n.*field;
}

enum class Kind { kRoaming, kLocal, kDocuments, kCommon };

std::string KindFolder(Kind kind) {
  switch (kind) {
    case Kind::kRoaming: return platform::RoamingDataFolder();
    case Kind::kLocal: return platform::LocalDataFolder();
    case Kind::kDocuments: return platform::DocumentsFolder();
    case Kind::kCommon: return platform::CommonDataFolder();
  }
  return {};
}

std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && platform::IsSeparator(path.back())) path.pop_back();
  return path;
}

// The folder of a kind as the system gives it when asked to create it: made
// with its parents when missing. Empty when there is none or it cannot be
// made.
std::string MadeKindFolder(Kind kind) {
  const std::string folder = WithoutFinalSeparator(platform::NativePath(KindFolder(kind).c_str()));
  if (folder.empty() || folder.front() != '/') return {};
  if (platform::IsDirectory(folder.c_str()) || platform::MakeDirectoryTree(folder.c_str())) return folder;
  return {};
}

// The program's own folder, where the system gives no folder of the kind.
std::string ProgramFolder() { return WithoutFinalSeparator(zvfile::FolderPart(zvfile::ModuleFileOf(nullptr))); }

// A folder and the levels below it still to be made; nothing is made before
// the whole path is known to fit.
struct FolderPlan {
  std::string base;
  std::vector<std::string> names;
  bool common = false;  // the base is the common data folder

  std::string Path() const {
    std::string path = base;
    for (const std::string& n : names) path += "/" + n;
    return path;
  }
};

// A common folder is shared by the users' group, never with everyone.
bool GrantUsersAccess(const std::string& folder) {
  return platform::ShareFolderWithGroup(folder.c_str(), platform::UsersGroupName());
}

// Makes the missing levels. Each common folder this call made below the
// common root is shared with the users; an existing folder keeps its owner
// and mode.
int16_t MakeFolders(const FolderPlan& plan, char* out) {
  return GuardedStatus([&] {
    const std::string path = plan.Path();
    if (path.size() >= platform::kMaxPath) FailWin(platform::kErrFilenameTooLong);
    std::vector<std::string> made;
    std::string level = plan.base;
    for (const std::string& n : plan.names) {
      level += "/" + n;
      if (platform::IsDirectory(level.c_str())) continue;
      zvfile::FailSystemUnless(platform::MakeDirectory(level.c_str()));
      made.push_back(level);
    }
    zvfile::CopyOut(out, path);
    if (!plan.common) return;
    for (const std::string& folder : made) zvfile::FailSystemUnless(GrantUsersAccess(folder));
  });
}

int16_t Failed(char* out, uint32_t error) {
  if (out) out[0] = '\0';
  platform::SetLastSystemError(error);
  return zvfile::SystemStatus(error);
}

// The application's folder of a kind: the kind's folder, then the company
// and the application when both are set; the program's folder with no names
// when the system has no folder of the kind.
int16_t ApplicationFolder(Kind kind, char* out) {
  if (!out) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  const std::string company = GetName(&Identity::company);
  const std::string application = GetName(&Identity::application);
  FolderPlan plan;
  plan.base = WithoutFinalSeparator(platform::NativePath(KindFolder(kind).c_str()));
  if (!company.empty() && !application.empty()) plan.names = {company, application};
  if (plan.Path().size() >= platform::kMaxPath) return Failed(out, platform::kErrFilenameTooLong);
  plan.base = MadeKindFolder(kind);
  plan.common = kind == Kind::kCommon;
  if (plan.base.empty()) {
    std::string program;
    if (GuardedStatus([&] { program = ProgramFolder(); }) != 0) return Failed(out, platform::kErrPathNotFound);
    plan = FolderPlan{program, {}, false};
  }
  return MakeFolders(plan, out);
}

// The company's folder of a kind: the kind's folder, else the common-files
// folder (the program's folder, without the company, for documents), then
// the company when set. -3003 when neither folder exists.
int16_t CompanyFolder(Kind kind, char* out) {
  if (!out) return zvfile::SystemStatus(platform::kErrInvalidParameter);
  const std::string company = GetName(&Identity::company);
  FolderPlan plan;
  plan.base = WithoutFinalSeparator(platform::NativePath(KindFolder(kind).c_str()));
  if (!company.empty()) plan.names = {company};
  if (plan.Path().size() >= platform::kMaxPath) return Failed(out, platform::kErrFilenameTooLong);
  plan.base = MadeKindFolder(kind);
  plan.common = kind == Kind::kCommon;
  if (plan.base.empty()) {
    plan.common = false;
    if (kind == Kind::kDocuments) {
      plan.names.clear();
      if (GuardedStatus([&] { plan.base = ProgramFolder(); }) != 0) return Failed(out, platform::kErrPathNotFound);
    } else {
      plan.base = platform::ExistingCommonFilesFolder();
      if (plan.base.empty()) return Failed(out, platform::kErrPathNotFound);
    }
  }
  return MakeFolders(plan, out);
}

}  // namespace

extern "C" {

void FileSetApplName(const char* name) { SetName(&Identity::application, name); }

void FileGetApplName(char* out) { zvfile::CopyOutOrEmpty(out, GetName(&Identity::application)); }

void FileSetApplCompany(const char* company) { SetName(&Identity::company, company); }

void FileGetApplCompany(char* out) { zvfile::CopyOutOrEmpty(out, GetName(&Identity::company)); }

int16_t FileGetApplDataPath(char* out) { return ApplicationFolder(Kind::kRoaming, out); }

int16_t FileGetApplLocalDataPath(char* out) { return ApplicationFolder(Kind::kLocal, out); }

int16_t FileGetApplUserDataPath(char* out) { return ApplicationFolder(Kind::kDocuments, out); }

int16_t FileGetApplCommonDataPath(char* out) { return ApplicationFolder(Kind::kCommon, out); }

int16_t FileGetApplCommonLocalDataPath(char* out) { return ApplicationFolder(Kind::kCommon, out); }

int16_t FileGetCompanyDataPath(char* out) { return CompanyFolder(Kind::kRoaming, out); }

int16_t FileGetCompanyLocalDataPath(char* out) { return CompanyFolder(Kind::kLocal, out); }

int16_t FileGetCompanyUserDataPath(char* out) { return CompanyFolder(Kind::kDocuments, out); }

int16_t FileGetCompanyCommonDataPath(char* out) { return CompanyFolder(Kind::kCommon, out); }

int16_t FileGetCompanyCommonLocalDataPath(char* out) { return CompanyFolder(Kind::kCommon, out); }

}  // extern "C"
