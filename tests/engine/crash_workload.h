// A workload for the crash tests: inserts that grow the file and split
// blocks, updates that move keys, deletes and vrac writes, each call chosen
// by its number and the state before it, so that a model of what the calls
// leave can be computed without an engine, and compared with what a file
// holds after a crash: the state after the calls acknowledged, or after one
// more (the call in flight, whole).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/czvlocal.h"
#include "engine/record_pos.h"
#include "foundation/guarded.h"
#include "tests/engine/record_fixture.h"

namespace crashtest {

using recordtest::kVracs;
using recordtest::Record;
using ZorvikCore::RECORDPOS;
using ZorvikCore::ZorvikFile::CZVLOCAL;

// What the calls leave: the unique key of each record, in the order the
// calls name them by, and the bytes of each vrac.
struct State {
  std::vector<uint32_t> keys;
  std::array<std::vector<uint8_t>, kVracs> vracs;
  bool operator==(const State&) const = default;
};

struct Call {
  enum Kind { kInsert, kUpdate, kDelete, kVrac } kind = kInsert;
  size_t at = 0;  // the record updated or deleted
  uint32_t key = 0;
  uint16_t duplicate = 0;
  uint8_t fill = 0;
  int16_t vrac = 0;
  std::vector<uint8_t> data;
};

inline Call CallOf(int n, const State& s) {
  std::mt19937 rng(static_cast<uint32_t>(n) * 2654435761u + 17);
  const unsigned pick = rng() % 100;
  Call c;
  c.kind = Call::kInsert;
  c.key = static_cast<uint32_t>(n) * 7 + 1;
  c.duplicate = static_cast<uint16_t>(rng() % 9);
  c.fill = static_cast<uint8_t>(rng());
  if (pick < 60 || s.keys.size() < 4) return c;
  c.at = rng() % s.keys.size();
  if (pick < 80) {
    c.kind = Call::kUpdate;
    c.key = static_cast<uint32_t>(n) * 7 + 3;
  } else if (pick < 93) {
    c.kind = Call::kDelete;
  } else {
    c.kind = Call::kVrac;
    c.vrac = static_cast<int16_t>(rng() % kVracs);
    c.data.assign(1 + rng() % 150, static_cast<uint8_t>(n));
    // A vrac keeps its length once it has one.
    const auto& current = s.vracs[static_cast<size_t>(c.vrac)];
    if (!current.empty()) c.data.resize(current.size(), static_cast<uint8_t>(n));
  }
  return c;
}

inline void Apply(const Call& c, State& s) {
  switch (c.kind) {
    case Call::kInsert: s.keys.push_back(c.key); break;
    case Call::kUpdate: s.keys[c.at] = c.key; break;
    case Call::kDelete: s.keys.erase(s.keys.begin() + static_cast<long>(c.at)); break;
    case Call::kVrac: s.vracs[static_cast<size_t>(c.vrac)] = c.data; break;
  }
}

// The state after the first `calls` calls.
inline State StateAfter(int calls) {
  State s;
  for (int n = 0; n < calls; ++n) Apply(CallOf(n, s), s);
  return s;
}

// Runs the calls on one engine: `positions` follows the model's keys.
class Runner {
 public:
  explicit Runner(CZVLOCAL& e) : e_(e) {}

  // The status of call `n`; a growth as the library makes one comes
  // first, as a call of its own, when room runs low.
  short Run(int n) {
    const Call c = CallOf(n, state_);
    if (e_.GetBaseFree() < 8192) {
      const short grown = GuardedStatus([&] { return e_.SetBaseLen(20000); });
      if (grown != 0) return grown;
    }
    const short s = GuardedStatus([&] { return Do(c); });
    if (s == 0) Apply(c, state_);
    return s;
  }
  const State& state() const { return state_; }

  // Takes up the calls after the first `calls` on a file that holds their
  // state: each record is found by its key.
  void Resume(int calls) {
    state_ = StateAfter(calls);
    std::map<uint32_t, uint32_t> at;
    Record buffer(recordtest::kRecordLength);
    RECORDPOS pos;
    int32_t end = 0;
    for (short s = GuardedStatus([&] { return e_.ReadFirst(recordtest::kUnique, buffer.data(), &pos, &end); });
         s == 0; s = GuardedStatus([&] { return e_.ReadNext(recordtest::kUnique, buffer.data(), &pos, &end); }))
      at[KeyIn(buffer)] = pos.record;
    positions_.clear();
    for (const uint32_t key : state_.keys) positions_.push_back(at.at(key));
  }
  static uint32_t KeyIn(const Record& r) {
    return uint32_t{r[0]} << 24 | uint32_t{r[1]} << 16 | uint32_t{r[2]} << 8 | r[3];
  }

 private:
  int16_t Do(const Call& c) {
    RECORDPOS pos;
    if (c.kind == Call::kInsert) {
      Record r = recordtest::MakeRecord(c.key, c.duplicate, 0, "t" + std::to_string(c.key), c.fill);
      const int16_t s = e_.WriteRecord(0, r.data(), &pos, nullptr, 0);
      positions_.push_back(pos.record);
      return s;
    }
    if (c.kind == Call::kUpdate) {
      // New keys but the counter, which may not change.
      Record r(recordtest::kRecordLength);
      const int16_t read = e_.SetRecordPos(recordtest::kUnique, positions_[c.at], r.data(), &pos);
      if (read != 0) return read;
      recordtest::PutBE(r, 0, c.key, 4);
      recordtest::PutBE(r, 4, c.duplicate, 2);
      r[40] = c.fill;
      uint8_t changed[32] = {};
      return e_.UpdateRecord(0, r.data(), &pos, 0, changed);
    }
    if (c.kind == Call::kDelete) {
      pos = RECORDPOS{0, positions_[c.at], ZorvikCore::kNoIndexPos, 1};
      const int16_t s = e_.DeleteRecord(0, &pos, 0);
      positions_.erase(positions_.begin() + static_cast<long>(c.at));
      return s;
    }
    return e_.WriteVrac(c.vrac, static_cast<int16_t>(c.data.size()), c.data.data());
  }

  CZVLOCAL& e_;
  State state_;
  std::vector<uint32_t> positions_;
};

// What an open file holds, as far as the model speaks of it; every index
// must walk with one entry per record (unless the open is shared, where no
// walk is allowed), and the unique index in key order. False (with the
// failures reported) when the file is damaged.
inline bool ReadState(CZVLOCAL& e, const State& model, State* out, bool walk_trees = true) {
  uint32_t count = 0;
  e.GetNbElem(0, 0, &count);
  for (int16_t i = 0; walk_trees && i < recordtest::kIndexes; ++i) {
    const int16_t walked = GuardedStatus([&] { return e.WalkTree(i); });
    EXPECT_EQ(walked, static_cast<int16_t>(count)) << "index " << i;
    if (walked != static_cast<int16_t>(count)) return false;
  }
  out->keys.clear();
  Record buffer(recordtest::kRecordLength);
  RECORDPOS pos;
  int32_t end = 0;
  for (short s = GuardedStatus([&] { return e.ReadFirst(recordtest::kUnique, buffer.data(), &pos, &end); }); s == 0;
       s = GuardedStatus([&] { return e.ReadNext(recordtest::kUnique, buffer.data(), &pos, &end); })) {
    const uint32_t key = Runner::KeyIn(buffer);
    if (!out->keys.empty() && key <= out->keys.back()) {
      ADD_FAILURE() << "keys out of order";
      return false;
    }
    out->keys.push_back(key);
  }
  EXPECT_EQ(out->keys.size(), count);
  for (size_t v = 0; v < kVracs; ++v) {
    // Vracs the model never wrote are not compared.
    const size_t length = model.vracs[v].size();
    out->vracs[v].assign(length, 0);
    if (length == 0) continue;
    if (GuardedStatus([&] { return e.ReadVrac(int16_t(v), int16_t(length), out->vracs[v].data()); }) != 0)
      out->vracs[v].clear();
  }
  return true;
}

// The model's state with its keys in key order, as ReadState gives them.
inline State Sorted(State s) {
  std::sort(s.keys.begin(), s.keys.end());
  return s;
}

// Whether the open file holds the state after `acknowledged` calls, or
// after the one in flight too.
inline bool HoldsAcknowledged(CZVLOCAL& e, int acknowledged) {
  const State before = StateAfter(acknowledged);
  State after = before;
  Apply(CallOf(acknowledged, before), after);
  State read;
  // Vracs are read at the lengths of the state they are compared with.
  if (ReadState(e, before, &read) && read == Sorted(before)) return true;
  return ReadState(e, after, &read) && read == Sorted(after);
}

}  // namespace crashtest
