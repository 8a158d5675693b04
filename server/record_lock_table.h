// The record locks of one database: one entry per (record, session) that
// holds a record lock, found by the record's position (each position keeps
// its entries in the order of creation), and counted per file and per
// session, so that no operation walks every entry.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "server/lock_chains.h"
#include "server/lock_types.h"

namespace ZorvikCore::ZorvikServer {

class RecordLockTable {
 public:
  // Visits the entries of a position, in the order of creation.
  template <class Visit>
  void ForEachAt(uint32_t position, Visit visit) const {
    const auto it = by_position_.find(position);
    if (it == by_position_.end()) return;
    for (const Held& h : it->second) visit(h.lock);
  }
  RECORDLOCK* Find(uint32_t position, int16_t session);
  void Add(const RECORDLOCK& entry);
  // Removes the session's entry of the position, keeping the others' order.
  void Remove(uint32_t position, int16_t session);
  // Whether a session other than `session` holds a record of the file.
  bool OtherHoldsInFile(int16_t file, int16_t session) const;
  // Removes every entry of the session.
  void RemoveAllOf(int16_t session);
  size_t Size() const { return size_; }
  // Every entry, position by position.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const auto& p : by_position_)
      for (const Held& h : p.second) visit(h.lock);
  }
  // Visits the entries of one session.
  template <class Visit>
  void ForEachOf(int16_t session, Visit visit) const {
    if (session < 0 || static_cast<size_t>(session) >= sessions_.size()) return;
    for (uint32_t position : sessions_[static_cast<size_t>(session)].positions) {
      const auto it = by_position_.find(position);
      if (it == by_position_.end()) continue;
      for (const Held& h : it->second)
        if (h.lock.session == session) visit(h.lock);
    }
  }
  void Clear();

 private:
  // An entry, with where its position stands in its session's list.
  struct Held {
    RECORDLOCK lock;
    uint32_t listed_at;
  };
  // Most positions have one entry: it lives in the map's node.
  class Entries {
   public:
    Held* begin() { return count_ == 0 ? nullptr : count_ == 1 ? &first_ : more_.data(); }
    Held* end() { return begin() + count_; }
    const Held* begin() const { return const_cast<Entries*>(this)->begin(); }
    const Held* end() const { return begin() + count_; }
    bool Empty() const { return count_ == 0; }
    void Append(const Held& h);
    void Erase(Held* h);

   private:
    uint32_t count_ = 0;
    Held first_{};
    std::vector<Held> more_;  // all of them, once there are two or more
  };
  struct SessionPart {
    std::vector<uint32_t> positions;  // each held position once
    std::vector<uint32_t> per_file;   // entries per file
  };
  Held* FindHeld(uint32_t position, int16_t session);
  static void Count(std::vector<uint32_t>& counts, int16_t file, int delta);

  std::unordered_map<uint32_t, Entries> by_position_;
  std::vector<uint32_t> per_file_;  // entries of every session per file
  std::array<SessionPart, kSessionSlots> sessions_;
  size_t size_ = 0;
};

}  // namespace ZorvikCore::ZorvikServer
