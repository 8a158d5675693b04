// The library's tables of temporary indexes and files: an array that grows
// by one slot when every slot is in use and is cut back when its end falls
// free, with at most 127 slots in use.
#pragma once

#include <memory>
#include <vector>

#include "engine/temp_tables.h"

inline constexpr uint16_t kLibraryTempSlots = 127;

template <class T>
class GrowableTempTable final : public ZorvikCore::ITempTable<T> {
 public:
  size_t Length() const override { return slots_.size(); }
  uint16_t InUse() const override { return in_use_; }
  T* At(size_t slot) const override { return slot < slots_.size() ? slots_[slot].get() : nullptr; }

  int16_t Take(std::unique_ptr<T> object) override {
    if (in_use_ >= kLibraryTempSlots) Raise(ZorvikCore::kErrNoTempSlot);
    size_t slot = 0;
    appended_ = in_use_ == slots_.size();
    if (appended_) {
      slot = slots_.size();
      slots_.push_back(nullptr);  // -100 from the memory layer, nothing taken
    } else {
      while (slots_[slot]) ++slot;
    }
    slots_[slot] = std::move(object);
    ++in_use_;
    return static_cast<int16_t>(slot);
  }

  // A slot the failed take had added goes again; a reused one stays, free.
  void GiveBack(int16_t slot) override {
    if (!Owns(slot)) return;
    slots_[static_cast<size_t>(slot)].reset();
    --in_use_;
    if (appended_ && static_cast<size_t>(slot) + 1 == slots_.size()) slots_.pop_back();
    appended_ = false;
  }

  // The last slot in use frees the array; two or more free slots at its end
  // cut it back to the last slot in use.
  void Free(int16_t slot) override {
    if (!Owns(slot)) return;
    slots_[static_cast<size_t>(slot)].reset();
    --in_use_;
    appended_ = false;
    if (in_use_ == 0) {
      std::vector<std::unique_ptr<T>>().swap(slots_);
      return;
    }
    size_t end = slots_.size();
    while (end > 0 && !slots_[end - 1]) --end;
    if (slots_.size() - end >= 2) slots_.resize(end);
  }

  void Clear() override {
    std::vector<std::unique_ptr<T>>().swap(slots_);
    in_use_ = 0;
    appended_ = false;
  }

 private:
  bool Owns(int16_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < slots_.size() && slots_[static_cast<size_t>(slot)];
  }

  std::vector<std::unique_ptr<T>> slots_;
  uint16_t in_use_ = 0;
  bool appended_ = false;  // the last take added its slot
};
