// A step from a cursor takes the leaf the last read ended on instead of
// reading it again only while nothing can have changed it: whatever happened
// between two steps, the step answers as the tree stands.
#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
