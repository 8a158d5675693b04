/*
 * Fills the registry from a fixed table, once, when the single manager is first asked for. Each
 * row's routine finds its folder, and the result is wrapped in a counted path object and
 * registered.
 */
#include "engine/standard_path_manager.h"

#include "engine/standard_folders.h"
#include "foundation/scope_guard.h"
#include "platform/singleton.h"

namespace ZorvikObjet {
namespace {

struct StandardFolder {
  uint16_t id;
  const char* name;
  int16_t (*routine)(char* out);
  // The program's folder (status 1) stands in when the machine has none.
  bool fallback_allowed;
};

constexpr StandardFolder kStandardFolders[] = {
    {1, "APPLDATAPATH", &ZorvikCore::GetApplDataFolder, true},
    {2, "APPLDATASHAREPATH", &ZorvikCore::GetSharedApplDataFolder, true},
    {3, "USERDATAPATH", &ZorvikCore::GetUserDocumentsFolder, true},
    {4, "USERDATASHAREPATH", &ZorvikCore::GetSharedDocumentsFolder, true},
    {5, "PROGRAMPATH", &ZorvikCore::GetProgramsFolder, true},
    {6, "PROGCOMMONPATH", &ZorvikCore::GetCommonFilesFolder, false},
};

}  // namespace

CSTANDARDPATHMANAGER::CSTANDARDPATHMANAGER() {
  for (const StandardFolder& standard : kStandardFolders) {
    PATHREF folder;
    const int16_t status = standard.routine(folder.path);
    // Status 1 means that the program's folder was given instead. Rows that do not allow this are
    // left out, as is a folder that failed, so a later lookup of that id may find nothing.
    if (status != 0 && !(status == 1 && standard.fallback_allowed)) continue;
    CSTANDARDPATH* path = new CSTANDARDPATH(standard.id, "", standard.name, folder);
    // The object starts without a reference; this one keeps it alive until the end of the pass,
    // even if Register does not take it.
    path->AddRef();
    // The registry keeps its own reference.
    ScopeExit drop([path] { path->Release(); });
    Register(path);
  }
}

CSTANDARDPATHMANAGER* CreatePathManager() {
  return platform::Singleton<CSTANDARDPATHMANAGER>::Get([] { return new CSTANDARDPATHMANAGER; });
}

}  // namespace ZorvikObjet
