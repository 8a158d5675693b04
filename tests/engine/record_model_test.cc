// Thousands of mixed adds, updates, deletes and vrac writes against an
// in-memory model, every read mode checked after each batch; the same near
// a full file, where every refused call leaves the file byte for byte as it
// was; and the growth of a file with a large index area.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/engine_errors.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using ZorvikCore::kNoIndexPos;

// Drives the engine and the model side by side. Step makes one random call and copies it into the
// model only when the engine returned 0, so a refused call must leave both unchanged; CheckReads
// then compares everything readable. One generator feeds both methods, so an added draw in either
// changes all the steps after it for the same seed.
class ModelRun {
 public:
  ModelRun(const testdb::Description& d, uint32_t seed) : f_(d), rng_(seed), flags_(HasFlags(d.version)) {}

  RecordFile& File() { return f_; }
  Model& M() { return m_; }

  Record NewRecord() {
    // Lengths run from 0 to 20, the declared length of the long field, so empty and full texts
    // both occur.
    std::string text(rng_() % 21, 'a');
    for (char& c : text) c = static_cast<char>('a' + rng_() % 26);
    // Unique keys from a space that collides now and then; files without
    // index flags do not refuse duplicates, so they get fresh ones.
    const uint32_t unique = flags_ ? static_cast<uint32_t>(rng_() % 5000) * 7 + 1 : ++unique_ * 7;
    // With index flags the engine fills in the counter and gives it back in the record, so 0 is
    // passed; otherwise the run supplies rising values itself.
    const uint32_t counter = flags_ ? 0 : ++counter_;
    return MakeRecord(unique, static_cast<uint16_t>(rng_() % 12), counter, text,
                      static_cast<uint8_t>(rng_()));
  }
  // `except` names the record being updated, whose own key is no conflict. It scans the whole
  // model, independent of any index.
  bool UniqueTaken(const Record& r, uint32_t except = 0) const {
    for (const auto& [p, other] : m_.Records())
      if (p != except && CompareKeys(KeyOf(other, kUnique), KeyOf(r, kUnique), kUnique) == 0) return true;
    return false;
  }
  // Needs a nonempty model, as the modulus would be zero otherwise; Step adds records while there
  // are fewer than three.
  uint32_t AnyRecord() {
    auto it = m_.Records().begin();
    std::advance(it, static_cast<long>(rng_() % m_.Size()));
    return it->first;
  }

  // One random call; the status it gave.
  short Step() {
    CZVLOCAL& e = f_.e();
    // Out of 100 calls about 55 add, 20 update, 20 delete and 5 write a vrac, so the file keeps
    // growing while it is changed.
    const unsigned pick = rng_() % 100;
    if (pick < 55 || m_.Size() < 3) {
      Record r = NewRecord();
      RECORDPOS pos;
      const short s = RecordFile::Status([&] { return e.WriteRecord(0, r.data(), &pos, nullptr, 0); });
      if (s == 0) {
        // Must come before the model takes the record, or the record would find its own key taken.
        EXPECT_FALSE(UniqueTaken(r));
        EXPECT_EQ(pos.index, kNoIndexPos);
        // `r` is stored as the call left it, with the counter the engine assigned; later reads
        // compare the whole record.
        m_.Add(pos.record, r);
      } else if (s == ZorvikCore::kErrDuplicateKey) {
        EXPECT_TRUE(UniqueTaken(r));
      }
      return s;
    }
    if (pick < 75) {
      const uint32_t p = AnyRecord();
      Record r = NewRecord();
      // The counter may not change.
      std::copy(m_.Records().at(p).begin() + 8, m_.Records().at(p).begin() + 12, r.begin() + 8);
      // Half of the updates keep the unique key, so an update that leaves it alone must not be
      // refused as its own duplicate.
      if (rng_() % 2) std::copy(m_.Records().at(p).begin(), m_.Records().at(p).begin() + 4, r.begin());
      // Names the record by its position alone, with no index.
      RECORDPOS pos{0, p, kNoIndexPos, 1};
      uint8_t changed[32] = {};
      const short s = RecordFile::Status([&] { return e.UpdateRecord(0, r.data(), &pos, 0, changed); });
      if (s == 0) {
        EXPECT_FALSE(UniqueTaken(r, p));
        // Bit i of the first byte tells whether the key of index i changed: if only the duplicate
        // key differs, the byte holds 2. The model still has the old record here, so it is updated
        // afterwards.
        for (int16_t i = 0; i < kIndexes; ++i)
          EXPECT_EQ((changed[0] >> i) & 1, CompareKeys(KeyOf(r, i), KeyOf(m_.Records().at(p), i), i) != 0);
        m_.Update(p, r);
      } else if (s == ZorvikCore::kErrDuplicateKey) {
        EXPECT_TRUE(UniqueTaken(r, p));
      }
      return s;
    }
    if (pick < 95) {
      // The values 0 to 2 delete through that index, and 3 deletes from a plain record position.
      const uint32_t p = AnyRecord();
      // Through an index, or as a bookmark.
      const int16_t through = static_cast<int16_t>(rng_() % 4);
      RECORDPOS pos{0, p, kNoIndexPos, 1};
      if (through < kIndexes) pos = Resolve(through, p);
      const short s = RecordFile::Status([&] { return e.DeleteRecord(0, &pos, 0); });
      if (s == 0) {
        EXPECT_EQ(pos.read, 0);
        if (through < kIndexes) {
          // Taken before the removal, because the neighbours of the deleted entry are needed to
          // check where the position was left.
          const auto order = m_.Order(through);
          const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), p) - order.begin());
          // After a delete through an index, the record field holds no position but a mark: 1 if
          // the entry was the first of the index, otherwise 2.
          EXPECT_EQ(pos.record, at == 0 ? 1u : 2u);
          m_.Remove(p);
          if (s == 0) CheckAfterDelete(through, pos, order, at);
        } else {
          m_.Remove(p);
        }
      }
      return s;
    }
    const auto vrac = static_cast<int16_t>(rng_() % kVracs);
    // About a third of the writes have no data, which removes the vrac; the rest hold 1 to 200
    // bytes.
    std::vector<uint8_t> data(rng_() % 3 == 0 ? 0 : 1 + rng_() % 200);
    for (auto& b : data) b = static_cast<uint8_t>(rng_());
    auto& current = vracs_[vrac];
    // Removing a vrac that does not exist is not tried and counts as a success.
    if (data.empty() && current.empty()) return 0;
    // A nonempty vrac is never replaced by a shorter one: 50 bytes over a stored 120 are padded
    // with zeros to 120.
    if (!data.empty() && !current.empty() && data.size() < current.size()) data.resize(current.size());
    const short s = RecordFile::Status(
        [&] { return e.WriteVrac(vrac, static_cast<int16_t>(data.size()), data.data()); });
    if (s == 0) current = data;
    return s;
  }

  // Turns a record position into a position within the given index, as a read through that index
  // would need.
  RECORDPOS Resolve(int16_t index, uint32_t p) {
    RECORDPOS pos;
    EXPECT_EQ(RecordFile::Status([&] { return f_.e().SetRecordPos(index, p, nullptr, &pos); }), 0);
    return pos;
  }

  // Next and previous from the position a delete left.
  void CheckAfterDelete(int16_t index, const RECORDPOS& left, const std::vector<uint32_t>& before, size_t at) {
    CZVLOCAL& e = f_.e();
    Record buffer(kRecordLength);
    int32_t end = 0;
    // Both directions start from their own copy of the position, since a read moves it. If B is
    // deleted from A, B, C, next must give C and previous A.
    RECORDPOS pos = left;
    const short s = e.ReadNext(index, buffer.data(), &pos, &end);
    if (at + 1 < before.size()) {
      EXPECT_EQ(s, 0);
      EXPECT_EQ(pos.record, before[at + 1]);
    } else {
      EXPECT_EQ(end, 1);
    }
    pos = left;
    const short back = e.ReadPrevious(index, buffer.data(), &pos, &end);
    if (at > 0) {
      EXPECT_EQ(back, 0);
      EXPECT_EQ(pos.record, before[at - 1]);
    } else if (!m_.Records().empty()) {
      EXPECT_EQ(back, 0);  // from before the first: the first record
      EXPECT_EQ(pos.record, m_.Order(index).front());
    }
  }

  // The ASSERT checks leave only this method, so a caller has to look at HasFailure before going
  // on.
  void CheckReads() {
    CZVLOCAL& e = f_.e();
    Record buffer(kRecordLength);
    int32_t end = 0;
    uint32_t n = 0;
    EXPECT_EQ(e.GetNbElem(0, 0, &n), m_.Size());
    ZorvikCore::TreeReport blocks;
    // The structure of the index blocks is checked first, then each tree and its entry count, so
    // that damage shows even where reads still happen to work.
    e.CheckIndexBlocks(blocks);
    EXPECT_TRUE(blocks.Clean());
    for (int16_t i = 0; i < kIndexes; ++i) {
      SCOPED_TRACE(i);
      const auto order = m_.Order(i);
      ZorvikCore::TreeReport report;
      e.CheckIndexTree(i, report);
      EXPECT_TRUE(report.Clean());
      EXPECT_EQ(report.entries, m_.Size());
      // Forward and back over the whole index, records compared.
      std::vector<uint32_t> seen;
      RECORDPOS pos;
      for (short s = e.ReadFirst(i, buffer.data(), &pos, &end); s == 0;
           s = e.ReadNext(i, buffer.data(), &pos, &end)) {
        seen.push_back(pos.record);
        ASSERT_EQ(buffer, m_.Records().at(pos.record));
        // Ends the walk if the entries form a loop, which would otherwise never return an end
        // status.
        ASSERT_LE(seen.size(), order.size());
      }
      EXPECT_EQ(end, 1);
      ASSERT_EQ(seen, order);
      seen.clear();
      for (short s = e.ReadLast(i, nullptr, &pos, &end); s == 0; s = e.ReadPrevious(i, nullptr, &pos, &end)) {
        seen.push_back(pos.record);
        ASSERT_LE(seen.size(), order.size());
      }
      // The backward walk must be the exact reverse, which also fixes the order among equal keys.
      std::reverse(seen.begin(), seen.end());
      ASSERT_EQ(seen, order);
      // The draws below take a rank modulo the size, which must not be zero.
      if (order.empty()) continue;
      // Ranks, counts, relative moves and the ends.
      for (int k = 0; k < 8; ++k) {
        const size_t a = rng_() % order.size();
        const size_t b = rng_() % order.size();
        // Ranks in the engine start at 1 and those in the model at 0.
        EXPECT_EQ(RecordFile::Status([&] { return e.ReadAbsolute(i, static_cast<uint32_t>(a + 1), nullptr, &pos, &end); }), 0);
        EXPECT_EQ(pos.record, order[a]);
        uint32_t count = 99;
        const short cs = RecordFile::Status([&] { return e.Count(i, order[a], order[b], &count); });
        // The count is the distance between the entries: from rank 2 to 5 it is 3, and from an
        // entry to itself 0. A second entry that comes before the first gives status 1.
        if (b >= a) {
          EXPECT_EQ(cs, 0);
          EXPECT_EQ(count, b - a);
        } else {
          EXPECT_EQ(cs, 1);
        }
        // From a bookmark of no index, a position of another index, or one
        // of this index.
        const int kind = static_cast<int>(rng_() % 3);
        RECORDPOS from = kind == 0 ? RECORDPOS{0, order[a], kNoIndexPos, 1}
                                   : Resolve(kind == 1 ? static_cast<int16_t>((i + 1) % kIndexes) : i, order[a]);
        // May be negative: from rank 5 to 2 it is -3, and `moved` must give the same value when
        // read as signed.
        const int32_t offset = static_cast<int32_t>(b) - static_cast<int32_t>(a);
        uint32_t moved = 0;
        EXPECT_EQ(RecordFile::Status([&] { return e.ReadRelative(i, offset, buffer.data(), &moved, &from, &end); }), 0);
        EXPECT_EQ(from.record, order[b]);
        EXPECT_EQ(buffer, m_.Records().at(order[b]));
        EXPECT_EQ(static_cast<int32_t>(moved), offset);
        // Next from a position of another index.
        RECORDPOS other = Resolve(static_cast<int16_t>((i + 2) % kIndexes), order[a]);
        const short ns = e.ReadNext(i, nullptr, &other, &end);
        if (a + 1 < order.size()) {
          EXPECT_EQ(ns, 0);
          EXPECT_EQ(other.record, order[a + 1]);
        } else {
          EXPECT_EQ(ns, 1);
          EXPECT_EQ(end, 1);
        }
        int16_t edges = -1;
        EXPECT_EQ(e.LastFirst(i, order[a], &edges), 0);
        // Bit 0 marks the first entry and bit 1 the last, so a single entry gives 3.
        EXPECT_EQ(edges, (a == 0 ? 1 : 0) | (a + 1 == order.size() ? 2 : 0));
        CheckKeyReads(i, order, KeyOf(m_.Records().at(order[a]), i));
        std::vector<uint8_t> probe = KeyOf(m_.Records().at(order[b]), i);
        // Flips the lowest bit of the last key byte. Unique keys lie 7 apart, so 22 becomes 23,
        // which no record has, and the reads must settle on neighbours.
        probe[i == kDuplicates ? 1 : 3] ^= 1;  // most often a key in no record
        CheckKeyReads(i, order, probe);
      }
      // Rank 0 and the rank after the last both lie outside the index and must give status 1.
      EXPECT_EQ(RecordFile::Status([&] { return e.ReadAbsolute(i, 0, nullptr, &pos, &end); }), 1);
      EXPECT_EQ(end, 1);
      EXPECT_EQ(RecordFile::Status([&] { return e.ReadAbsolute(i, static_cast<uint32_t>(order.size() + 1), nullptr, &pos, &end); }), 1);
      RECORDPOS last = Resolve(i, order.back());
      uint32_t moved = 0;
      EXPECT_EQ(RecordFile::Status([&] { return e.ReadRelative(i, 1, nullptr, &moved, &last, &end); }), 1);
      EXPECT_EQ(end, 1);
    }
    for (int16_t v = 0; v < static_cast<int16_t>(kVracs); ++v) {
      // A vrac that was never written gets an empty entry here, which means the same as a removed
      // one.
      const auto& want = vracs_[v];
      EXPECT_EQ(e.ExistVrac(v), want.empty() ? 0 : 1);
      if (want.empty()) continue;
      std::vector<uint8_t> got(want.size());
      EXPECT_EQ(RecordFile::Status([&] { return e.ReadVrac(v, static_cast<int16_t>(got.size()), got.data()); }), 0);
      EXPECT_EQ(got, want);
    }
  }

  // Every comparison mode against the model.
  void CheckKeyReads(int16_t index, const std::vector<uint32_t>& order, const std::vector<uint8_t>& key) {
    CZVLOCAL& e = f_.e();
    const auto cmp = [&](size_t k) { return CompareKeys(KeyOf(m_.Records().at(order[k]), index), key, index); };
    size_t lower = 0;  // first not below the key
    while (lower < order.size() && cmp(lower) < 0) ++lower;
    // The entries from lower up to but not including upper have the key. For keys 3, 5, 5, 8, a
    // search for 5 gives 1 and 3, and a search for 6 gives 3 and 3.
    size_t upper = lower;  // first above it
    while (upper < order.size() && cmp(upper) == 0) ++upper;
    const bool exact = upper > lower;
    struct Want {
      int16_t mode;
      short status;
      int64_t at;  // -1: no record
      int32_t end;
    };
    const int64_t n = static_cast<int64_t>(order.size());
    const int64_t lo = static_cast<int64_t>(lower), up = static_cast<int64_t>(upper);
    // Mode 9 wants the last entry below the key and 10 the first above it. Modes 11 and 12 take
    // the first equal entry, else the neighbour below or above with status 1; with no such
    // neighbour they stop at the first or last entry with status 0 and the end set. Mode 17
    // accepts only an equal key. Searching 3, 5, 5, 8 for 6, modes 9 and 11 reach entry 2, and 10
    // and 12 reach entry 3.
    const Want wants[] = {
        {9, short(lo > 0 ? 0 : 1), lo > 0 ? lo - 1 : -1, lo > 0 ? 0 : 1},
        {10, short(up < n ? 0 : 1), up < n ? up : -1, up < n ? 0 : 1},
        exact ? Want{11, 0, lo, 0} : lo > 0 ? Want{11, 1, lo - 1, 0} : Want{11, 0, 0, 1},
        exact ? Want{12, 0, lo, 0} : lo < n ? Want{12, 1, lo, 0} : Want{12, 0, n - 1, 1},
        exact ? Want{17, 0, lo, 0} : Want{17, ZorvikCore::kErrRecordNotFound, -1, 0},
    };
    // Mode 17 finds its entry by a search of its own: the position it gives,
    // cursor word included, must be the one mode 12 reaches.
    std::map<int16_t, RECORDPOS> reached;
    for (const Want& w : wants) {
      SCOPED_TRACE(w.mode);
      RECORDPOS pos;
      int32_t end = -1;
      Record buffer(kRecordLength);
      EXPECT_EQ(RecordFile::Status([&] { return e.ReadByKey(index, w.mode, buffer.data(), key.data(), &pos, &end); }), w.status);
      // A failed search is judged by its status alone; its position and end value are not
      // compared.
      if (w.status < 0) continue;
      reached[w.mode] = pos;
      EXPECT_EQ(end, w.end);
      EXPECT_EQ(pos.index, index);
      if (w.at < 0) {
        EXPECT_EQ(pos.read, 0);
      } else {
        EXPECT_EQ(pos.read, 1);
        EXPECT_EQ(pos.record, order[static_cast<size_t>(w.at)]);
        EXPECT_EQ(buffer, m_.Records().at(pos.record));
      }
    }
    if (exact) {
      EXPECT_EQ(reached[17].cursor, reached[12].cursor);
      EXPECT_EQ(reached[17].record, reached[12].record);
    }
    // Returns 0 for a key that is present and 1 for one that is not.
    EXPECT_EQ(e.ExistKey(index, nullptr, key.data()), exact ? 0 : 1);
  }

 private:
  RecordFile f_;
  std::mt19937 rng_;
  bool flags_;
  uint32_t counter_ = 0;
  uint32_t unique_ = 0;
  Model m_;
  // Holds the last contents written to each vrac; no entry and an empty one both mean that it does
  // not exist.
  std::map<int16_t, std::vector<uint8_t>> vracs_;
};

// The parameter is the database version, from which each test also takes its seed.
class RecordModel : public testing::TestWithParam<uint32_t> {};

TEST_P(RecordModel, MixedChangesMatchTheModelInEveryReadMode) {
  // The file is large enough that the 3000 steps must not run out of room, so the only refusal
  // accepted is a duplicate key.
  ModelRun run(RecordDescription(GetParam(), 400000), GetParam());
  for (int batch = 0; batch < 12; ++batch) {
    for (int k = 0; k < 250; ++k) {
      const short s = run.Step();
      ASSERT_TRUE(s == 0 || s == ZorvikCore::kErrDuplicateKey) << s;
    }
    run.CheckReads();
    if (HasFailure()) return;
  }
  EXPECT_GT(run.M().Size(), 300u);
}

// Near the end of the free space every refusal leaves the file as it was.
TEST_P(RecordModel, NearAFullFileARefusedCallChangesNoByte) {
  // A much smaller file fills up during the run, and the other seed gives a different sequence of
  // calls.
  ModelRun run(RecordDescription(GetParam(), 30000), GetParam() + 1);
  int full = 0;
  for (int k = 0; k < 2500; ++k) {
    // The whole file is copied before each step, since which call will be refused is not known
    // beforehand.
    const std::vector<uint8_t> before = run.File().disk.Bytes();
    const short s = run.Step();
    if (s == ZorvikCore::kErrNoCellRoom || s == ZorvikCore::kErrDossierFull) {
      ++full;
      ASSERT_EQ(run.File().disk.Bytes(), before) << "status " << s << " at step " << k;
    } else {
      ASSERT_TRUE(s == 0 || s == ZorvikCore::kErrDuplicateKey) << s;
    }
    if (k % 250 == 249) {
      run.CheckReads();
      if (HasFailure()) return;
    }
  }
  // Without enough refusals the byte comparison above would have proved little.
  EXPECT_GT(full, 50);
  run.CheckReads();
}

// 0x30000 is the one version here without index flags, so it alone uses the keys and counters made
// by the run. The names come from the two halves of the number: 0x40000 gives V4_0.
INSTANTIATE_TEST_SUITE_P(Versions, RecordModel, testing::Values(0x30000u, 0x40000u, 0x60000u, 0x70000u),
                         [](const auto& info) { return "V" + std::to_string(info.param >> 16) + "_" +
                                                       std::to_string(info.param & 0xFFFF); });

}  // namespace
