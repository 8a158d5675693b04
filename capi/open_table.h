// The table of 30 open databases. A handle is the index of its entry; the
// entry owns the engine object and the notification path it reports to.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "capi/init_context.h"
#include "capi/notify.h"
#include "engine/czorvik.h"

inline constexpr int16_t kOpenBaseSlots = 30;

struct BaseEntry {
  // Declared first: the engine object reports to it until it is destroyed.
  std::unique_ptr<LibraryNotifier> notifier;
  std::unique_ptr<ZorvikCore::CZORVIK> engine;

  explicit operator bool() const { return engine != nullptr; }
};

// An engine object of type Engine for table entry `handle`, built as
// Engine(handle, notifier, args...) over a notification path of its own.
template <class Engine, class... Args>
BaseEntry MakeBaseEntry(int16_t handle, Args&&... args) {
  BaseEntry entry;
  entry.notifier = std::make_unique<LibraryNotifier>(GetInitContext());
  entry.engine = std::make_unique<Engine>(static_cast<uint16_t>(handle), entry.notifier.get(),
                                          std::forward<Args>(args)...);
  return entry;
}

class OpenBaseTable {
 public:
  // The first free entry from entry 0; -2418 when all are in use.
  int16_t FirstFree() const;
  // Puts the entry under its handle, which must be free.
  void Place(int16_t handle, BaseEntry entry);
  // Takes the entry out; the handle is free again.
  BaseEntry Take(int16_t handle);
  // -2013 for a handle below 0, above 29 or naming a free entry.
  const BaseEntry& Get(int16_t handle) const;
  bool IsUsed(int16_t handle) const;

  int16_t Count() const;
  // The handle of the i-th used entry in table order; -2013 past the last.
  int16_t HandleOfNth(int16_t i) const;
  // Frees every entry without closing anything.
  void Reset();

 private:
  std::array<BaseEntry, kOpenBaseSlots> entries_;
};

OpenBaseTable& GetOpenBaseTable();

// The engine object of a handle, as every handle function and the object
// API find it; -2013 for a bad handle.
ZorvikCore::CZORVIK& GetBaseObject(int16_t handle);
// The object API's database object attaches itself after ZV_Ouvre and
// detaches (null) before ZV_Ferme. -2013 for a bad handle.
void AttachNotifySink(int16_t handle, INotifySink* sink);

// Closes the database of `handle` and destroys its engine object, freeing
// the entry; the close's status is returned. When the close raises, the
// error goes on and the database stays open under its handle.
int16_t CloseAndRelease(int16_t handle);
