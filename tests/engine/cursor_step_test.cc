// A step from a cursor takes the leaf the last read ended on instead of
// reading it again only while nothing can have changed it: whatever happened
// between two steps, the step answers as the tree stands.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>

#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;

// The unique keys 10, 20, ... of `count` records.
void Fill(RecordFile& f, uint32_t count, uint8_t fill) {
  for (uint32_t k = 1; k <= count; ++k) {
    Record r = MakeRecord(10 * k, 1, 0, "", fill);
    f.Add(r);
  }
}

uint32_t UniqueOf(const Record& r) { return uint32_t{r[0]} << 24 | uint32_t{r[1]} << 16 | uint32_t{r[2]} << 8 | r[3]; }

struct Between {
  const char* name;
  // Run after a read of key 100 in `f`, `other` being a second database of
  // the same layout; the key the next step must give.
  std::function<void(RecordFile& f, RecordFile& other)> run;
  uint32_t next;
};

TEST(CursorStep, AStepAnswersAsTheTreeStandsWhateverHappenedSinceTheLastRead) {
  const Between cases[] = {
      {"nothing", [](RecordFile&, RecordFile&) {}, 110},
      {"an insert just after the cursor",
       [](RecordFile& f, RecordFile&) {
         Record r = MakeRecord(105, 1, 0, "", 3);
         f.Add(r);
       },
       105},
      {"a delete of the next record",
       [](RecordFile& f, RecordFile&) {
         Record buffer(kRecordLength);
         RECORDPOS pos;
         int32_t end = 0;
         Record key = MakeRecord(110, 0, 0, "", 0);
         ASSERT_EQ(f.e().ReadByKey(kUnique, 17, buffer.data(), KeyOf(key, kUnique).data(), &pos, &end), 0);
         ASSERT_EQ(RecordFile::Status([&] { return f.e().DeleteRecord(0, &pos, 7); }), 0);
       },
       120},
      {"a refused insert", [](RecordFile& f, RecordFile&) {
         Record r = MakeRecord(50, 1, 0, "", 3);
         RECORDPOS pos;
         EXPECT_NE(RecordFile::Status([&] { return f.e().WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
       },
       110},
      // Same layout, same leaf positions, other keys: its leaf is no
      // leaf of this database.
      {"steps in another database",
       [](RecordFile&, RecordFile& other) {
         Record buffer(kRecordLength);
         RECORDPOS pos;
         int32_t end = 0;
         ASSERT_EQ(other.e().ReadFirst(kUnique, buffer.data(), &pos, &end), 0);
         ASSERT_EQ(other.e().ReadNext(kUnique, buffer.data(), &pos, &end), 0);
       },
       110},
  };
  for (const Between& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile f(RecordDescription(0x60000, 300000));
    RecordFile other(RecordDescription(0x60000, 300000));
    Fill(f, 60, 1);
    // Added the other way round: its records lie elsewhere.
    for (uint32_t k = 60; k >= 1; --k) {
      Record r = MakeRecord(10 * k + 1, 1, 0, "", 2);
      other.Add(r);
    }
    Record buffer(kRecordLength);
    RECORDPOS pos;
    int32_t end = 0;
    // To key 100 by steps, so that the last read is a step.
    ASSERT_EQ(f.e().ReadFirst(kUnique, buffer.data(), &pos, &end), 0);
    while (UniqueOf(buffer) < 100) ASSERT_EQ(f.e().ReadNext(kUnique, buffer.data(), &pos, &end), 0);
    c.run(f, other);
    ASSERT_EQ(f.e().ReadNext(kUnique, buffer.data(), &pos, &end), 0);
    EXPECT_EQ(UniqueOf(buffer), c.next);
    EXPECT_EQ(buffer[kRecordLength - 1], c.next == 105 ? 3 : 1);
    // And back.
    ASSERT_EQ(f.e().ReadPrevious(kUnique, buffer.data(), &pos, &end), 0);
    EXPECT_EQ(UniqueOf(buffer), 100u);
  }
}


// A walk over several leaves, one way and back, with a change between
// steps every few steps; each step must give the key a model of the index
// says, whether it was made inside the kept leaf or found again.
struct Change {
  const char* name;
  // Given the key the walk is on and its direction; keeps `keys` true.
  std::function<void(RecordFile& f, uint32_t at, bool forward, std::set<uint32_t>& keys)> run;
};

// Adds a record of the key unless the key is taken.
void InsertKey(RecordFile& f, uint32_t key, std::set<uint32_t>& keys) {
  if (keys.count(key) != 0 || key == 0) return;
  Record r = MakeRecord(key, 1, 0, "", 3);
  f.Add(r);
  keys.insert(key);
}

void DeleteKey(RecordFile& f, uint32_t key, std::set<uint32_t>& keys) {
  Record buffer(kRecordLength);
  RECORDPOS pos;
  int32_t end = 0;
  Record k = MakeRecord(key, 0, 0, "", 0);
  ASSERT_EQ(f.e().ReadByKey(kUnique, 17, buffer.data(), KeyOf(k, kUnique).data(), &pos, &end), 0);
  ASSERT_EQ(RecordFile::Status([&] { return f.e().DeleteRecord(0, &pos, 7); }), 0);
  keys.erase(key);
}

TEST(CursorStep, AWalkGivesTheModelsKeysWhateverChangesBetweenItsSteps) {
  const Change changes[] = {
      {"nothing", [](RecordFile&, uint32_t, bool, std::set<uint32_t>&) {}},
      {"an insert next to the cursor, ahead",
       [](RecordFile& f, uint32_t at, bool forward, std::set<uint32_t>& keys) {
         InsertKey(f, forward ? at + 1 : at - 1, keys);
       }},
      {"an insert next to the cursor, behind",
       [](RecordFile& f, uint32_t at, bool forward, std::set<uint32_t>& keys) {
         InsertKey(f, forward ? at - 1 : at + 1, keys);
       }},
      {"a delete of the record the step goes to",
       [](RecordFile& f, uint32_t at, bool forward, std::set<uint32_t>& keys) {
         auto it = keys.find(at);
         if (forward ? ++it == keys.end() : it == keys.begin()) return;
         if (!forward) --it;
         DeleteKey(f, *it, keys);
       }},
      {"a first read through another index",
       [](RecordFile& f, uint32_t, bool, std::set<uint32_t>&) {
         Record buffer(kRecordLength);
         RECORDPOS pos;
         int32_t end = 0;
         ASSERT_EQ(f.e().ReadFirst(kDuplicates, buffer.data(), &pos, &end), 0);
       }},
      {"a read by key elsewhere",
       [](RecordFile& f, uint32_t, bool, std::set<uint32_t>& keys) {
         Record buffer(kRecordLength);
         RECORDPOS pos;
         int32_t end = 0;
         Record k = MakeRecord(*keys.rbegin(), 0, 0, "", 0);
         ASSERT_EQ(f.e().ReadByKey(kUnique, 17, buffer.data(), KeyOf(k, kUnique).data(), &pos, &end), 0);
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    RecordFile f(RecordDescription(0x60000, 300000));
    std::set<uint32_t> keys;
    // Scrambled, so that the leaves split as they would in use.
    for (uint32_t i = 0; i < 400; ++i) {
      const uint32_t key = 10 * (1 + (i * 263) % 400);
      Record r = MakeRecord(key, 1, 0, "", 1);
      f.Add(r);
      keys.insert(key);
    }
    Record buffer(kRecordLength);
    RECORDPOS pos;
    int32_t end = 0;
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      ASSERT_EQ(forward ? f.e().ReadFirst(kUnique, buffer.data(), &pos, &end)
                        : f.e().ReadLast(kUnique, buffer.data(), &pos, &end),
                0);
      uint32_t at = UniqueOf(buffer);
      ASSERT_EQ(at, forward ? *keys.begin() : *keys.rbegin());
      for (int step = 1;; ++step) {
        if (step % 4 == 0) c.run(f, at, forward, keys);
        const auto it = forward ? keys.upper_bound(at) : keys.lower_bound(at);
        const bool last = forward ? it == keys.end() : it == keys.begin();
        const int16_t status = forward ? f.e().ReadNext(kUnique, buffer.data(), &pos, &end)
                                       : f.e().ReadPrevious(kUnique, buffer.data(), &pos, &end);
        if (last) {
          EXPECT_EQ(status, 1);
          break;
        }
        ASSERT_EQ(status, 0) << "after " << at;
        const uint32_t want = forward ? *it : *std::prev(it);
        ASSERT_EQ(UniqueOf(buffer), want) << "after " << at;
        at = want;
      }
    }
  }
}

}  // namespace
