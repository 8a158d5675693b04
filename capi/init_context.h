// The library's process-wide context: what ZV_Init was given, the index-block
// cache shared by every open database, and the count of outstanding
// ZV_Init calls. Plain data without a lock: the library is called from one
// thread at a time.
#pragma once

#include <cstdint>

#include "capi/page_cache.h"
#include "capi/zv_api.h"

inline constexpr int16_t kMaxUsersLimit = 256;
inline constexpr int16_t kMinCacheBuffers = 100;
inline constexpr int16_t kMaxCacheBuffers = 1950;
inline constexpr int kUserNameSize = 255;
inline constexpr uint32_t kCreatorUnknown = 0x3F3F3F3F;  // "????"

// The interface versions an application may announce to ZV_Init.
bool IsLibraryInterfaceVersion(uint32_t version);

struct CINITCONTEXT {
  ZVNOTIFYPROC callback = nullptr;
  // Nesting of end-of-call notifications; nothing in the library raises it.
  int16_t notifyDepth = 0;
  int16_t maxUsers = kMaxUsersLimit;
  int16_t cacheBuffers = kMinCacheBuffers;
  PAGECACHE cache;
  char userName[kUserNameSize] = {};
  int32_t initialised = 0;
  int16_t useCount = 0;
  uint32_t interfaceVersion = 0;
  uint32_t creator = kCreatorUnknown;
  // Stored by ZV_SetNbConnection; nothing reads it.
  int16_t connectionCount = 0;

  // Calls of the library under way (brackets of handle functions, opens and
  // creations): what a ZV_End from inside a callback must not free.
  int32_t callsUnderWay = 0;
  // The status of the last ZV_End.
  int16_t endStatus = 0;
};

CINITCONTEXT& GetInitContext();

// Counts one caller in; the first one fills the context from its arguments.
void AcquireInitContext(ZVNOTIFYPROC callback, int16_t maxUsers, int16_t cacheBuffers,
                        const char* userName, uint32_t interfaceVersion);
void ReleaseInitContext();

// The state of a freshly loaded library: no database open, the context not
// initialised, creator "????".
void ResetOpenBaseTable();

// The status of the last ZV_End (0 when it closed and freed everything).
int16_t EndStatus();

// The interface version decides what an open does with the growth step:
// callers of 0x10000 to 0x10002 get no growth minimum.
bool HasGrowthMinimum(uint32_t interfaceVersion);
