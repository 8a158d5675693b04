#include "server/record_lock_table.h"

namespace ZorvikCore::ZorvikServer {

void RecordLockTable::Entries::Append(const Held& h) {
  if (count_ == 0) {
    first_ = h;
  } else {
    if (count_ == 1) more_.assign(1, first_);
    more_.push_back(h);
  }
  ++count_;
}

void RecordLockTable::Entries::Erase(Held* h) {
  if (count_ == 1) {
    count_ = 0;
    return;
  }
  more_.erase(more_.begin() + (h - more_.data()));
  if (--count_ == 1) {
    first_ = more_.front();
    more_.clear();
  }
}

void RecordLockTable::Count(std::vector<uint32_t>& counts, int16_t file, int delta) {
  const auto f = static_cast<size_t>(file);
  if (f >= counts.size()) counts.resize(f + 1, 0);
  counts[f] = static_cast<uint32_t>(static_cast<int64_t>(counts[f]) + delta);
}

RecordLockTable::Held* RecordLockTable::FindHeld(uint32_t position, int16_t session) {
  const auto it = by_position_.find(position);
  if (it == by_position_.end()) return nullptr;
  for (Held& h : it->second)
    if (h.lock.session == session) return &h;
  return nullptr;
}

RECORDLOCK* RecordLockTable::Find(uint32_t position, int16_t session) {
  Held* h = FindHeld(position, session);
  return h ? &h->lock : nullptr;
}

void RecordLockTable::Add(const RECORDLOCK& entry) {
  SessionPart& own = sessions_[static_cast<size_t>(entry.session)];
  by_position_[entry.position].Append(Held{entry, static_cast<uint32_t>(own.positions.size())});
  own.positions.push_back(entry.position);
  Count(own.per_file, entry.file, 1);
  Count(per_file_, entry.file, 1);
  ++size_;
}

void RecordLockTable::Remove(uint32_t position, int16_t session) {
  const auto it = by_position_.find(position);
  if (it == by_position_.end()) return;
  Held* h = nullptr;
  for (Held& e : it->second)
    if (e.lock.session == session) h = &e;
  if (!h) return;
  SessionPart& own = sessions_[static_cast<size_t>(session)];
  const int16_t file = h->lock.file;
  // The session's last position takes the place of this one in its list.
  const uint32_t at = h->listed_at;
  const uint32_t last = own.positions.back();
  own.positions[at] = last;
  own.positions.pop_back();
  it->second.Erase(h);
  if (it->second.Empty()) by_position_.erase(it);
  if (last != position) FindHeld(last, session)->listed_at = at;
  Count(own.per_file, file, -1);
  Count(per_file_, file, -1);
  --size_;
}

bool RecordLockTable::OtherHoldsInFile(int16_t file, int16_t session) const {
  const auto f = static_cast<size_t>(file);
  if (file < 0 || f >= per_file_.size()) return false;
  const std::vector<uint32_t>& own = sessions_[static_cast<size_t>(session)].per_file;
  return per_file_[f] > (f < own.size() ? own[f] : 0);
}

void RecordLockTable::RemoveAllOf(int16_t session) {
  SessionPart& own = sessions_[static_cast<size_t>(session)];
  while (!own.positions.empty()) Remove(own.positions.back(), session);
}

void RecordLockTable::Clear() {
  by_position_.clear();
  per_file_.clear();
  for (SessionPart& s : sessions_) s = SessionPart{};
  size_ = 0;
}

}  // namespace ZorvikCore::ZorvikServer
