// Structures that cross the engine interface: identifiers, path records and
// the descriptions callers pass to create temporary objects or read locks.
// They are in host form and in the memory layout callers of the C API use.
#pragma once

#include <array>
#include <cstdint>

#include "engine/descriptors.h"
#include "foundation/cell_layouts.h"
#include "foundation/table_layouts.h"

class CDATE;

namespace ZorvikCore {

// A 16-byte identifier (site, base), compared byte by byte.
struct GUID {
  std::array<uint8_t, 16> bytes{};
  bool IsNull() const {
    for (uint8_t b : bytes)
      if (b != 0) return false;
    return true;
  }
  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

// A path record: a zero-terminated path in a buffer of 260 bytes.
inline constexpr int kPathSize = 260;
struct PATHREF {
  char path[kPathSize] = {};
};
static_assert(sizeof(PATHREF) == kPathSize);
// Base links store a path record as it is.
static_assert(kPathSize == BaseLinkLayout::kPathSize);

// The module that holds an application's compiled descriptions.
using ModuleHandle = void*;

// One index of a temporary file: the segments 0 to `last_segment`.
struct DEFFILEINDEX {
  int16_t last_segment = 0;
  DEFSSINDEX segments[kMaxSegments] = {};
};
static_assert(sizeof(DEFFILEINDEX) == 66);

// One field of a temporary file's field list; only the length and the
// description type are read.
struct TEMPFIELD {
  uint16_t length = 0;
  uint16_t type = 0;
  uint8_t unused[30] = {};
};
static_assert(sizeof(TEMPFIELD) == 34);

// An auxiliary-field definition as callers pass it.
inline constexpr int kAuxNameSize = AuxDefLayout::kNameSize;
struct DEFAUXFIELD {
  uint16_t length = 0;
  uint16_t type = 0;
  uint16_t number = 0;  // within its file, from 1
  char name[kAuxNameSize] = {};
};
static_assert(sizeof(DEFAUXFIELD) == 38);

// A session's workstation name and whether it waits for a lock.
struct USERDESC {
  char station[34] = {};
  uint16_t waiting = 0;
};

// The locks a user holds on one file.
struct FILELOCKDESC {
  uint16_t shared = 0, exclusive = 0, modify = 0, deny = 0, record_locks = 0;
};
static_assert(sizeof(FILELOCKDESC) == 10);

// A change-log entry in host form (its stored layout is LogEntryLayout).
inline constexpr int kLogKeySize = LogEntryLayout::kKeySize;
struct LOGENTRY {
  uint32_t record = 0;
  uint32_t next = 0;
  uint32_t previous = 0;
  uint32_t next_removed = 0;
  uint16_t operation = 0;  // kLogInsert, kLogModify, kLogDelete
  uint16_t date = 0;       // SDATE
  uint32_t creator = 0;
  uint16_t site = 0;       // site slot, kLogSiteHere for a change made here
  uint32_t sequence = 0;
  std::array<uint8_t, kLogKeySize> key{};
};
inline constexpr uint16_t kLogInsert = 1;
inline constexpr uint16_t kLogModify = 2;
inline constexpr uint16_t kLogDelete = 3;
inline constexpr uint16_t kLogSiteHere = 0xFFFF;

// NOTIFYPHASE and NOTIFYEVENT.
inline constexpr int16_t kPhaseBegin = 1;
inline constexpr int16_t kPhaseStep = 2;
inline constexpr int16_t kPhaseEnd = 3;
inline constexpr int16_t kPhaseContext = 5;  // carries 32 bytes for the engine object's context
inline constexpr int16_t kPhaseOpened = 10;
inline constexpr int16_t kPhaseClosing = 11;
inline constexpr int16_t kEventCreation = 100;
inline constexpr int16_t kEventIndexFill = 101;
inline constexpr int16_t kEventGrowth = 104;

// The base manager's notification view, through which every engine object
// reports its events.
class ZORVIKNOTIFMANAGERINTF {
 public:
  virtual ~ZORVIKNOTIFMANAGERINTF() = default;
  virtual int16_t Notify(uint16_t handle, uint16_t kind, int16_t phase, int16_t a, int16_t b,
                         int32_t c, int16_t d, int32_t e, void* information) = 0;
  virtual void BeginNotify(uint16_t handle, int16_t operation, int16_t argument,
                           int32_t growth) = 0;
  virtual void EndNotify(uint16_t handle, int16_t operation, int16_t argument,
                         int32_t growth) = 0;
  virtual int16_t IsNotifyOpen() = 0;
  virtual void SetNotifyFlag() = 0;
  virtual uint32_t GetNotifyFlag() = 0;
  virtual void ClearNotifyFlag() = 0;
};

// Describes one engine implementation (its interface version, creator code
// and factory); defined with the base manager.
class ZORVIKIMPLMANAGER;

}  // namespace ZorvikCore
