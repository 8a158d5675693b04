// The list of observers behind an observable object.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/impl_interfaces.h"

class COBSERVABLEZORVIKIMPL : public COBSERVABLEIMPL {
 public:
  explicit COBSERVABLEZORVIKIMPL(COBSERVABLE* owner) : owner_(owner) {}

  void Attach(COBSERVER* observer) override;
  void Detach(COBSERVER* observer) override;
  void Notify(int16_t code, void* data) const override;

 private:
  // Each attachment is told apart, so that a walk knows which of its
  // entries are still attached.
  struct Entry {
    COBSERVER* observer;
    uint64_t serial;
  };
  bool IsAttached(uint64_t serial) const;

  std::vector<Entry> observers_;
  uint64_t next_serial_ = 0;
  COBSERVABLE* owner_;
};
