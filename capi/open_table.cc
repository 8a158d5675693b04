/*
 * Keeps the open databases by handle in one table, made on first use. FirstFree reserves nothing,
 * so its handle stays on offer until Place fills the slot. Get checks a handle for the other
 * calls, and CloseAndRelease ends its use.
 */
#include "capi/open_table.h"

#include "capi/capi_errors.h"
#include "foundation/failinfo.h"

namespace {

bool InRange(int16_t handle) { return handle >= 0 && handle < kOpenBaseSlots; }

}  // namespace

int16_t OpenBaseTable::FirstFree() const {
  for (int16_t h = 0; h < kOpenBaseSlots; ++h)
    if (!entries_[h]) return h;
  Raise(kErrNoFreeHandle);
}

void OpenBaseTable::Place(int16_t handle, BaseEntry entry) {
  if (!InRange(handle) || entries_[handle] || !entry) Raise(kErrBadHandle);
  entries_[handle] = std::move(entry);
}

BaseEntry OpenBaseTable::Take(int16_t handle) {
  // Called for its check alone, before anything moves. The move then leaves a null engine, which
  // marks the slot free.
  Get(handle);
  return std::move(entries_[handle]);
}

const BaseEntry& OpenBaseTable::Get(int16_t handle) const {
  if (!IsUsed(handle)) Raise(kErrBadHandle);
  return entries_[handle];
}

bool OpenBaseTable::IsUsed(int16_t handle) const {
  return InRange(handle) && static_cast<bool>(entries_[handle]);
}

int16_t OpenBaseTable::Count() const {
  int16_t n = 0;
  for (const BaseEntry& e : entries_) n += e ? 1 : 0;
  return n;
}

int16_t OpenBaseTable::HandleOfNth(int16_t i) const {
  // i counts down on used entries only: with handles 0, 2 and 5 in use, i = 1 gives 2.
  for (int16_t h = 0; h < kOpenBaseSlots; ++h)
    if (entries_[h] && i-- == 0) return h;
  Raise(kErrBadHandle);
}

void OpenBaseTable::Reset() {
  for (BaseEntry& e : entries_) e = BaseEntry();
}

OpenBaseTable& GetOpenBaseTable() {
  static OpenBaseTable table;
  return table;
}

ZorvikCore::CZORVIK& GetBaseObject(int16_t handle) {
  return *GetOpenBaseTable().Get(handle).engine;
}

void AttachNotifySink(int16_t handle, INotifySink* sink) {
  GetOpenBaseTable().Get(handle).notifier->AttachSink(sink);
}

int16_t CloseAndRelease(int16_t handle) {
  OpenBaseTable& table = GetOpenBaseTable();
  // Closed while still in the table: a raise here skips Take.
  const int16_t status = table.Get(handle).engine->CloseBase();
  table.Take(handle);
  return status;
}
