// The tables that hold an engine object's temporary indexes and files. The
// engine numbers an object by its slot; how slots are found, how many there
// are and when a table shrinks belong to the table, so that each kind of
// engine object supplies its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

template <class T>
class ITempTable {
 public:
  virtual ~ITempTable() = default;
  // Slots the table has; every slot in use lies below it.
  virtual size_t Length() const = 0;
  virtual uint16_t InUse() const = 0;
  // The object of a slot, or null when the slot is free or out of range.
  virtual T* At(size_t slot) const = 0;
  // Puts `object` in a slot and answers it; -2610 with the table unchanged
  // when no slot can be had.
  virtual int16_t Take(std::unique_ptr<T> object) = 0;
  // Gives back the slot of the last Take, whose object could not be made.
  virtual void GiveBack(int16_t slot) = 0;
  // Frees a slot in use.
  virtual void Free(int16_t slot) = 0;
  // Forgets every object (their storage is closed by the caller).
  virtual void Clear() = 0;
};

// A table of N slots, each taken first free.
template <class T, size_t N>
class FixedTempTable final : public ITempTable<T> {
 public:
  size_t Length() const override { return N; }
  uint16_t InUse() const override { return in_use_; }
  T* At(size_t slot) const override { return slot < N ? slots_[slot].get() : nullptr; }
  int16_t Take(std::unique_ptr<T> object) override {
    size_t slot = 0;
    while (slot < N && slots_[slot]) ++slot;
    if (slot == N) Raise(kErrNoTempSlot);
    slots_[slot] = std::move(object);
    ++in_use_;
    return static_cast<int16_t>(slot);
  }
  void GiveBack(int16_t slot) override { Free(slot); }
  void Free(int16_t slot) override {
    if (slot < 0 || static_cast<size_t>(slot) >= N || !slots_[slot]) return;
    slots_[slot].reset();
    --in_use_;
  }
  void Clear() override {
    for (auto& s : slots_) s.reset();
    in_use_ = 0;
  }

 private:
  std::array<std::unique_ptr<T>, N> slots_;
  uint16_t in_use_ = 0;
};

}  // namespace ZorvikCore
