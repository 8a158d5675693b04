// A database file for the record operations: one file with a unique key, a
// key with many duplicates, a counter and a long field, opened through the
// local engine; and an in-memory model of what its indexes must hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/czvlocal.h"
#include "foundation/guarded.h"
#include "tests/engine/disk_database.h"

namespace recordtest {

using ZorvikCore::RECORDPOS;
using ZorvikCore::ZorvikFile::CZVLOCAL;

inline constexpr uint16_t kRecordLength = 64;
inline constexpr uint16_t kLongAt = 16;   // declared 20: a prefix byte and 21 bytes of room
inline constexpr uint16_t kLongSize = 22;
inline constexpr int16_t kUnique = 0, kDuplicates = 1, kCounter = 2;
inline constexpr int kIndexes = 3;
inline constexpr uint16_t kVracs = 4;

inline bool HasFlags(uint32_t version) { return version >= 0x30001; }

inline testdb::Description RecordDescription(uint32_t version, uint32_t min_size = 0) {
  testdb::Description d;
  d.version = version;
  d.files = {testdb::File{kRecordLength, {testdb::LongField{20, kLongAt}}}};
  d.indexes = {
      testdb::Index{0, 0x02, {testdb::Segment{0, 4, 24}}},
      testdb::Index{0, 0x00, {testdb::Segment{4, 2, 20}}},
      testdb::Index{0, 0x01, {testdb::Segment{8, 4, 24}}},
  };
  d.size_classes = {16, 32, 64, 128, 256};
  d.vrac_count = kVracs;
  d.aux = {{}};
  d.min_size = min_size;
  return d;
}

using Record = std::vector<uint8_t>;

inline void PutBE(Record& r, size_t at, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) r[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}

inline Record MakeRecord(uint32_t unique, uint16_t dup, uint32_t counter, const std::string& text,
                         uint8_t fill) {
  Record r(kRecordLength, fill);
  PutBE(r, 0, unique, 4);
  PutBE(r, 4, dup, 2);
  PutBE(r, 8, counter, 4);
  std::fill(r.begin() + kLongAt, r.begin() + kLongAt + kLongSize, 0);
  r[kLongAt] = static_cast<uint8_t>(text.size());
  std::memcpy(r.data() + kLongAt + 1, text.data(), text.size());
  return r;
}

// The 128-byte key of a record in one index.
inline std::vector<uint8_t> KeyOf(const Record& r, int16_t index) {
  std::vector<uint8_t> k(128, 0);
  const size_t at = index == kUnique ? 0 : index == kDuplicates ? 4 : 8;
  const size_t n = index == kDuplicates ? 2 : 4;
  std::copy(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + n), k.begin());
  return k;
}

inline int CompareKeys(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int16_t index) {
  return std::memcmp(a.data(), b.data(), index == kDuplicates ? 2 : 4);
}

// What the file must hold: records by position, and for each index the
// order of insertion of its entries (equal keys keep it).
class Model {
 public:
  void Add(uint32_t position, const Record& r) {
    records_[position] = r;
    for (auto& s : seq_) s[position] = next_++;
  }
  void Update(uint32_t position, const Record& r) {
    for (int16_t i = 0; i < kIndexes; ++i)
      if (CompareKeys(KeyOf(records_.at(position), i), KeyOf(r, i), i) != 0)
        seq_[static_cast<size_t>(i)][position] = next_++;
    records_[position] = r;
  }
  void Remove(uint32_t position) {
    records_.erase(position);
    for (auto& s : seq_) s.erase(position);
  }
  const std::map<uint32_t, Record>& Records() const { return records_; }
  size_t Size() const { return records_.size(); }
  // Positions in the order of the index.
  std::vector<uint32_t> Order(int16_t index) const {
    std::vector<uint32_t> o;
    for (const auto& [p, r] : records_) o.push_back(p);
    const auto& s = seq_[static_cast<size_t>(index)];
    std::sort(o.begin(), o.end(), [&](uint32_t a, uint32_t b) {
      const int c = CompareKeys(KeyOf(records_.at(a), index), KeyOf(records_.at(b), index), index);
      return c != 0 ? c < 0 : s.at(a) < s.at(b);
    });
    return o;
  }

 private:
  std::map<uint32_t, Record> records_;
  std::array<std::map<uint32_t, uint64_t>, kIndexes> seq_;
  uint64_t next_ = 0;
};

// An open engine over a file of that description.
struct RecordFile {
  explicit RecordFile(const testdb::Description& d) : disk(d), engine(testdb::EngineOn(disk)) {
    EXPECT_EQ(engine->OpenBase(ZorvikCore::kOpenExclusive), 0);
    engine->LeaveCall();
  }
  ~RecordFile() { engine->CloseBase(); }

  CZVLOCAL& e() { return *engine; }

  // Adds a record; its counter is given back in `r`.
  uint32_t Add(Record& r) {
    RECORDPOS pos;
    EXPECT_EQ(Status([&] { return e().WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
    return pos.record;
  }
  template <class Body>
  static short Status(Body&& body) { return GuardedStatus(body); }

  testdb::DiskDatabase disk;
  std::unique_ptr<CZVLOCAL> engine;
};

}  // namespace recordtest
