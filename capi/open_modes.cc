/*
 * Translates the open mode an application passes into the engine's base mode, with one table each
 * for opening, creating and changing the mode, because the same number can be accepted by one and
 * refused by another.
 */
#include "capi/open_modes.h"

#include "capi/capi_errors.h"
#include "engine/open_modes.h"
#include "foundation/failinfo.h"

using namespace ZorvikCore;

int16_t MapOpenMode(int16_t mode) {
  switch (mode) {
    case kAppOpenRefused3:
    // Raise does not return, so modes 3 and 4 never fall into the exclusive cases below.
    case kAppOpenRefused4: Raise(kErrBadOpenMode);
    case kAppOpenExclusive5:
    case kAppOpenExclusive:
    case kAppOpenExclusive9: return kOpenExclusive;
    case kAppOpenShared: return kOpenShared;
    case kAppOpenResetUsers: return kOpenResetUsers;
    default: return mode;
  }
}

int16_t MapCreateMode(int16_t mode) {
  switch (mode) {
    case kAppOpenRefused3:
    case kAppOpenRefused4:
    case kAppOpenExclusive5:
    case kAppOpenExclusive9: Raise(kErrBadOpenMode);
    case kAppOpenShared: return kOpenShared;
    case kAppOpenExclusive: return kOpenExclusive;
    default: return mode;
  }
}

int16_t MapBaseMode(int16_t mode) {
  switch (mode) {
    case kAppOpenRefused3:
    case kAppOpenShared: return kOpenShared;
    case kAppOpenRefused4:
    case kAppOpenExclusive5:
    case kAppOpenExclusive:
    case kAppOpenExclusive9: return kOpenExclusive;
    default: return mode;
  }
}
