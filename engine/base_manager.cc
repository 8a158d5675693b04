/*
 * Runs the two tables of the process-wide manager: the implementation managers, and the open
 * engine objects indexed by handle. Control follows a fixed order: a source function is set,
 * RegisterImplManagers asks it for the type-1 manager, Init hands the settings to the listed
 * managers, and OpenBaseObject can then obtain objects from the factory of an active one. Opening,
 * finding and closing bases share bases_ under table_mutex_. The last Release, matching the first
 * Init, destroys the manager and with it the objects still open.
 */
#include "engine/base_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/czorvik.h"
#include "engine/standard_path_manager.h"
#include "engine/versions.h"
#include "foundation/failinfo.h"
#include "foundation/file_api.h"
#include "platform/singleton.h"

namespace ZorvikCore {

namespace {

// Null until SetImplManagerSource runs; RegisterImplManagers then returns without adding anything.
std::atomic<ImplManagerSource> impl_manager_source{nullptr};

}  // namespace

void SetImplManagerSource(ImplManagerSource source) { impl_manager_source.store(source); }

ZORVIKMANAGER* CreateBaseManager() {
  return platform::Singleton<ZORVIKMANAGER>::Get([] { return new ZORVIKMANAGER; });
}

void DestroyBaseManager() { platform::Singleton<ZORVIKMANAGER>::Destroy(); }

ZORVIKMANAGER* GetBaseManager() { return platform::Singleton<ZORVIKMANAGER>::Peek(); }

ZORVIKMANAGER::~ZORVIKMANAGER() {
  // The engine objects still open go first: they write back their cached
  // blocks into a cache that belongs to their implementation manager.
  for (CZORVIK*& base : bases_) {
    // Closed bases leave null entries, and deleting null does nothing, so holes in the table need
    // no test.
    delete base;
    base = nullptr;
  }
  // A manager's destruction takes it out of managers_: walk a copy.
  const std::vector<ZORVIKIMPLMANAGER*> managers = std::move(managers_);
  // The standard does not promise that a moved-from vector is empty; clearing makes sure of it
  // before the managers' destructors look themselves up here.
  managers_.clear();
  for (ZORVIKIMPLMANAGER* manager : managers) {
    // A manager that did not become active is neither termed nor deleted here.
    if (!manager->IsActive()) continue;
    manager->Term();
    delete manager;
  }
  platform::Singleton<ZORVIKMANAGER>::Forget(this);
}

void ZORVIKMANAGER::ForgetImplManager(ZORVIKIMPLMANAGER* manager) noexcept {
  // The remaining managers keep their order, and a manager that is not listed changes nothing.
  managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
}

// --- Implementation managers -------------------------------------------------

void ZORVIKMANAGER::RegisterImplManagers() {
  try {
    // A second call finds the type-1 manager and stops, so repeated registration adds no
    // duplicate.
    for (ZORVIKIMPLMANAGER* manager : managers_)
      if (manager->GetType() == kServerImplType) return;
    const ImplManagerSource source = impl_manager_source.load();
    if (!source) return;
    ZORVIKIMPLMANAGER* manager = source();
    if (!manager) return;
    // Called before the manager is listed, so that one whose OnRegister throws stays out of the
    // list.
    manager->OnRegister();
    managers_.push_back(manager);
  } catch (...) {
    // Registration failures leave the list as it was.
  }
}

void ZORVIKMANAGER::Release() {
  // A Release without a matching Init ends here, and the count does not go below zero.
  if (init_count_ <= 0) return;
  if (--init_count_ > 0) return;
  Reserved4();
  // A manager object that is not the singleton is left to its owner. No member may be used after
  // this call, so it comes last.
  if (GetBaseManager() == this) DestroyBaseManager();  // deletes this
}

void ZORVIKMANAGER::Init(uint32_t interface_version, const char* app_name, uint16_t cache_size,
                         NotifyCallback callback) {
  if (init_count_ == 0) {
    // 1.
    if (!IsValidInterfaceVersion(interface_version)) Raise(kErrBadInterfaceVersion);
    // 2.
    interface_version_ = interface_version;
    callback_ = callback;
    // Zeroed first because strncpy writes no terminator when the name fills its 255 bytes; byte
    // 256 then stays zero. A null name leaves an empty string.
    app_name_.fill(0);
    if (app_name) std::strncpy(app_name_.data(), app_name, kAppNameSize);
    // 3.
    CSTANDARDPATHREGISTRY* registry = ZorvikObjet::CreatePathManager();
    // Done before the selection below, since a manager becomes active in its Init and
    // SelectImplType accepts only active ones.
    for (ZORVIKIMPLMANAGER* manager : managers_)
      manager->Init(interface_version, kMaxInterfaceVersion, app_name_.data(), cache_size,
                    registry);
    // 4.
    try {
      // A failed selection does not fail Init: type 1 is tried next, and if that is refused too,
      // selected_type_ keeps its value and the Init still counts.
      SelectImplType(GetDefaultImplType());
    } catch (const FAILINFO&) {
      try {
        SelectImplType(kServerImplType);
      } catch (const FAILINFO&) {
      }
    }
  }
  ++init_count_;
}

int16_t ZORVIKMANAGER::GetImplManager(uint16_t type) {
  // Being listed is enough here; SelectImplType and IsImplTypeAvailable also require the manager
  // to be active.
  for (ZORVIKIMPLMANAGER* manager : managers_)
    if (manager->GetType() == type) return 1;
  Raise(kErrNoImplementation);
}

ZORVIKIMPLMANAGER* ZORVIKMANAGER::SelectImplType(uint16_t type) {
  for (ZORVIKIMPLMANAGER* manager : managers_) {
    if (manager->GetType() == type && manager->IsActive()) {
      // Changed only on success, so a refused type leaves the earlier selection in force.
      selected_type_ = type;
      return manager;
    }
  }
  Raise(kErrNoImplementation);
}

int16_t ZORVIKMANAGER::GetImplManagerNb() { return static_cast<int16_t>(managers_.size()); }

ZORVIKIMPLMANAGER* ZORVIKMANAGER::ManagerAt(int16_t n) {
  // With one manager registered only n = 0 passes; -1 and 1 both raise.
  if (n < 0 || static_cast<size_t>(n) >= managers_.size()) Raise(kErrNoImplementation);
  return managers_[static_cast<size_t>(n)];
}

const char* ZORVIKMANAGER::GetImplDescription(int16_t n) { return ManagerAt(n)->GetDescription(); }
const char* ZORVIKMANAGER::GetImplName(int16_t n) { return ManagerAt(n)->GetName(); }
uint32_t ZORVIKMANAGER::GetImplVersion(int16_t n) { return ManagerAt(n)->GetVersion(); }
uint32_t ZORVIKMANAGER::GetImplMaxInterfaceVersion(int16_t n) {
  return ManagerAt(n)->GetMaxInterfaceVersion();
}
uint16_t ZORVIKMANAGER::GetImplTypeInd(int16_t n) { return ManagerAt(n)->GetType(); }

int16_t ZORVIKMANAGER::IsImplTypeAvailable(uint16_t type) noexcept {
  // The manager's calls are virtual and may throw, which would end the process in a noexcept
  // function; a throw counts as not available.
  try {
    for (ZORVIKIMPLMANAGER* manager : managers_)
      if (manager->GetType() == type && manager->IsActive()) return 1;
  } catch (...) {
  }
  return 0;
}

// --- Settings handed on ------------------------------------------------------

template <class Set>
void ZORVIKMANAGER::ForEachActive(Set&& set) {
  // A setting reaches only the managers active at the time of the call.
  for (ZORVIKIMPLMANAGER* manager : managers_)
    if (manager->IsActive()) set(*manager);
}

void ZORVIKMANAGER::SetCreator(const CreatorCode& creator) {
  creator_ = creator;
  ForEachActive([&](ZORVIKIMPLMANAGER& m) { m.SetCreator(creator); });
}

void ZORVIKMANAGER::SetOptionA(uint32_t value) {
  option_a_ = value;
  ForEachActive([&](ZORVIKIMPLMANAGER& m) { m.SetOptionA(value); });
}

void ZORVIKMANAGER::SetStationAddress(const void* address, int32_t length) {
  // Unlike the other settings, the address is not kept in this object.
  ForEachActive([&](ZORVIKIMPLMANAGER& m) { m.SetStationAddress(address, length); });
}

void ZORVIKMANAGER::SetOptionB(uint16_t value) {
  option_b_ = value;
  ForEachActive([&](ZORVIKIMPLMANAGER& m) { m.SetOptionB(value); });
}

void ZORVIKMANAGER::SetOptionC(uint16_t value) {
  option_c_ = value;
  ForEachActive([&](ZORVIKIMPLMANAGER& m) { m.SetOptionC(value); });
}

void ZORVIKMANAGER::SetOptionD(uint32_t value) {
  option_d_ = value;
  ForEachActive([&](ZORVIKIMPLMANAGER& m) { m.SetOptionD(value); });
}

// --- Open-base table ---------------------------------------------------------

CZORVIK* ZORVIKMANAGER::BaseAt(int16_t handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= bases_.size() || !bases_[handle])
    Raise(kErrBadHandle);
  return bases_[static_cast<size_t>(handle)];
}

int16_t ZORVIKMANAGER::GetOpenBaseNb() {
  platform::CSYNCWAITER hold(table_mutex_, 1);
  // Freed entries are left out: a table of {A, null, B} gives 2.
  return static_cast<int16_t>(
      std::count_if(bases_.begin(), bases_.end(), [](CZORVIK* b) { return b != nullptr; }));
}

CZORVIK* ZORVIKMANAGER::FindBaseByPath(const char* path) {
  if (!path) return nullptr;
  platform::CSYNCWAITER hold(table_mutex_, 1);
  for (CZORVIK* base : bases_)
    if (base && FileEqualName(base->GetBasePath().path, path) != 0) return base;
  return nullptr;
}

CZORVIK* ZORVIKMANAGER::GetBase(int16_t handle) {
  platform::CSYNCWAITER hold(table_mutex_, 1);
  // The lock ends with this call, so the caller must see to it that the base is not closed while
  // the pointer is in use.
  return BaseAt(handle);
}

void ZORVIKMANAGER::CloseBase(int16_t handle) {
  platform::CSYNCWAITER hold(table_mutex_, 1);
  // Deleted before the entry is free, so that no new object takes the slot
  // while this one still closes its file.
  CZORVIK* base = BaseAt(handle);
  delete base;
  // The entry is emptied, not erased, because erasing would shift the handles of the bases after
  // it.
  bases_[static_cast<size_t>(handle)] = nullptr;
}

int16_t ZORVIKMANAGER::GetOpenBaseInd(int16_t n) {
  platform::CSYNCWAITER hold(table_mutex_, 1);
  int16_t seen = 0;
  for (size_t i = 0; i < bases_.size(); ++i) {
    if (!bases_[i]) continue;
    // n counts open bases from 0: in {A, null, B}, n = 1 gives handle 2.
    if (seen++ == n) return static_cast<int16_t>(i);
  }
  Raise(kErrBadHandle);
}

CZORVIK* ZORVIKMANAGER::OpenBaseObject(int16_t mode, const PATHREF* path, int16_t* mode_out) {
  platform::CSYNCWAITER hold(table_mutex_, 1);
  // 1. The lowest free entry, else a new one; a handle is 16-bit.
  auto free = std::find(bases_.begin(), bases_.end(), nullptr);
  // With no free entry this is the table's size, the index of the entry added below.
  const size_t slot = static_cast<size_t>(free - bases_.begin());
  if (slot > static_cast<size_t>(INT16_MAX)) Raise(kErrNoImplementation);
  // Added as null, so a creation that fails leaves a free entry for the next open. The push may
  // invalidate the iterator; only slot is used from here on.
  if (free == bases_.end()) bases_.push_back(nullptr);
  // 2.
  std::unique_ptr<CZORVIK> base(CreateBaseObject(static_cast<uint16_t>(slot)));
  // 3.
  if (base) {
    // If this throws, the unique_ptr deletes the object and the entry stays null.
    base->SetBasePath(path);
    if (base->IsUnavailable() != 0) base.reset();
  }
  // 4.
  if (!base) Raise(kErrNoImplementation);
  // 5.
  if (mode_out) *mode_out = mode;
  // The table owns the object from here on, until CloseBase or the destructor deletes it.
  bases_[slot] = base.release();
  return bases_[slot];
}

CZORVIK* ZORVIKMANAGER::CreateBaseObject(uint16_t slot) noexcept {
  try {
    ZORVIKIMPLMANAGER* manager = nullptr;
    for (ZORVIKIMPLMANAGER* m : managers_)
      if (m->GetType() == kServerImplType && m->IsActive()) manager = m;
    if (!manager) return nullptr;
    ZORVIKIMPLFACTORY* factory = manager->GetFactory();
    return factory ? factory->CreateBase(slot, this) : nullptr;
  } catch (...) {
    // OpenBaseObject turns null into kErrNoImplementation, so the factory's own error does not
    // reach the caller.
    return nullptr;
  }
}

}  // namespace ZorvikCore
