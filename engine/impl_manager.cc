/*
 * Holds the settings of one implementation manager: Init takes them and marks the manager active,
 * and the station address is either given by the caller or fetched on first request. The address
 * and its given flag are shared under station_mutex_.
 */
#include <algorithm>
#include <cstring>

#include "engine/base_manager.h"
#include "foundation/failinfo.h"
#include "platform/station_address.h"

namespace ZorvikCore {

ZORVIKIMPLMANAGER::~ZORVIKIMPLMANAGER() {
  // There may be no base manager at this point, hence the test.
  if (ZORVIKMANAGER* base_manager = GetBaseManager()) base_manager->ForgetImplManager(this);
}

void ZORVIKIMPLFACTORY::Reserved2() { Raise(kErrUnavailable); }

void ZORVIKIMPLMANAGER::Init(uint32_t interface_version, uint32_t manager_version,
                             const char* app_name, uint16_t cache_size,
                             CSTANDARDPATHREGISTRY* registry) {
  try {
    // An unsupported version returns before any member is changed.
    if (!IsInterfaceVersionSupported(manager_version)) return;
    interface_version_ = interface_version;
    path_registry_ = registry;
    app_name_.fill(0);
    if (app_name) std::strncpy(app_name_.data(), app_name, kAppNameSize);
    SetCacheSize(cache_size);
    // Set last, so a failure in SetCacheSize skips it.
    active_ = true;
  } catch (...) {
    // A manager that cannot take the settings stays inactive.
  }
}

void ZORVIKIMPLMANAGER::SetStationAddress(const void* address, int32_t length) {
  std::lock_guard lock(station_mutex_);
  station_.fill(0);
  // A negative length becomes 0 and a longer one is cut; the rest stays zero.
  const int32_t n = std::clamp<int32_t>(length, 0, kStationAddressSize);
  if (address && n > 0) std::memcpy(station_.data(), address, static_cast<size_t>(n));
  station_given_ = true;
}

void ZORVIKIMPLMANAGER::GetStationAddress(uint8_t* out) {
  std::lock_guard lock(station_mutex_);
  // No terminal sessions here: the machine's own address.
  if (!station_given_) {
    // Fetched once and kept for later calls.
    platform::FirstStationAddress(station_.data());
    station_given_ = true;
  }
  std::memcpy(out, station_.data(), station_.size());
}

}  // namespace ZorvikCore
