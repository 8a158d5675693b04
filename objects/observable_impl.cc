#include "objects/observable_impl.h"

#include <algorithm>

#include "objects/observer.h"

void COBSERVABLEZORVIKIMPL::Attach(COBSERVER* observer) {
  observers_.push_back(Entry{observer, next_serial_++});
}

void COBSERVABLEZORVIKIMPL::Detach(COBSERVER* observer) {
  auto found = std::find_if(observers_.begin(), observers_.end(),
                            [&](const Entry& e) { return e.observer == observer; });
  if (found != observers_.end()) observers_.erase(found);
}

bool COBSERVABLEZORVIKIMPL::IsAttached(uint64_t serial) const {
  return std::any_of(observers_.begin(), observers_.end(),
                     [&](const Entry& e) { return e.serial == serial; });
}

void COBSERVABLEZORVIKIMPL::Notify(int16_t code, void* data) const {
  // An observer may attach or detach others from inside Update: the walk
  // goes over the entries as they were, skipping those gone since.
  const std::vector<Entry> walk = observers_;
  for (auto e = walk.rbegin(); e != walk.rend(); ++e)
    if (IsAttached(e->serial)) e->observer->Update(owner_, code, data);
}
