// Index objects: moves of the file's position alone or through a record,
// counts and ranks, new temporary indexes, and the record iterators.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "capi/zv_cursor.h"
#include "capi/zv_indexes.h"
#include "objects/iterators.h"
#include "objects_fixture.h"

namespace objtest {
namespace {

// Records written to file 0 come back in code order through the shop's first index, and the tests
// check this by moving the index with and without a record. WriteItems fills the file and
// CodeOfRecord reads a code back out of a record's bytes. The index and the records share the
// file's one current position, so the result of a move depends on the calls before it. A move that
// finds its entry returns 0. The later tests give a temporary index and the iterators the same
// kind of data.
class IndexTest : public OpenedShopTest {
 protected:
  CZVINDEX& ByCode() { return db.GetIndex(0); }
  // The cast is unchecked: the record must be a ShopRecord, which is also what the shop's factory
  // makes.
  static int32_t CodeOfRecord(const CZVRECORD& record) {
    int32_t code = 0;
    std::memcpy(&code, static_cast<const ShopRecord&>(record).bytes.data(), 4);
    return code;
  }
  // One object is written again and again, and each Write adds a record of its own: four codes
  // give four entries. The buffer is cleared first so that only the code differs.
  void WriteItems(std::initializer_list<int32_t> codes) {
    ShopRecord item(0, &db);
    for (int32_t code : codes) {
      item.bytes.fill(0);
      std::memcpy(item.bytes.data(), &code, 4);
      item.Write();
    }
  }
};

TEST_F(IndexTest, MovesWithoutARecordMoveTheFilesPositionAlone) {
  EXPECT_NE(ByCode().First(nullptr), 0);
  EXPECT_NE(ByCode().GetFI(), 0) << "an empty index ends at once";
  WriteItems({3, 1, 2});
  EXPECT_EQ(ByCode().First(nullptr), 0);
  EXPECT_EQ(ByCode().GetFI(), 0);
  ShopRecord item(0, &db);
  item.First(ByCode());
  EXPECT_EQ(ByCode().GetPos(), item.GetPos());
  // The position goes from code 1 to code 2 while item still holds 1. The next call therefore
  // loads 3; going on from item's own record would give 2.
  EXPECT_EQ(ByCode().Next(nullptr), 0);
  // A record reading on takes the file's position first.
  EXPECT_EQ(ByCode().Next(&item), 0);
  EXPECT_EQ(CodeOfRecord(item), 3);
  EXPECT_EQ(ByCode().Last(nullptr), 0);
  EXPECT_EQ(ByCode().Previous(&item), 0);
  EXPECT_EQ(CodeOfRecord(item), 2);
  EXPECT_EQ(ByCode().ReadAbsolute(1, nullptr), 0);
  // Places count from 0, so with three entries 1 is the second and 9 lies past the end.
  EXPECT_EQ(ByCode().ReadAbsolute(9, nullptr), 1);
  uint32_t moved = 0;
  // Back to code 1, so that two steps forward reach 3.
  ByCode().First(nullptr);
  EXPECT_EQ(ByCode().ReadRelative(2, &item, &moved), 0);
  EXPECT_EQ(CodeOfRecord(item), 3);
  ByCode().SetPos(item.GetPos(), nullptr);
  EXPECT_EQ(ByCode().GetPos(), item.GetPos());
}

TEST_F(IndexTest, CountsRanksAndDescribes) {
  WriteItems({10, 20, 30, 40});
  EXPECT_EQ(ByCode().GetNbElem(), 4);
  ShopRecord item(0, &db);
  item.Last(ByCode());
  const int32_t last = item.GetPos();
  item.First(ByCode());
  // Moves the file off item's record, to code 20, so that a rank that disturbed the position would
  // show.
  ByCode().Next(nullptr);
  const int32_t kept = ByCode().GetPos();
  // The count from the first entry: the entries before the last.
  EXPECT_EQ(ByCode().GetAbsolutePosition(last), 3);
  EXPECT_EQ(ByCode().GetPos(), kept) << "the rank leaves the position where it was";
  EXPECT_EQ(ByCode().Count(item.GetPos(), last), 3);
  EXPECT_EQ(ByCode().Count(-5, -6), 1) << "a failed count reads as one";
  EXPECT_NE(ByCode().GetFI(), 0);
  EXPECT_EQ(ByCode().GetLen(), 4);
  EXPECT_EQ(ByCode().GetIndice(), 0);
  DEFSSINDEX segments[16] = {};
  EXPECT_EQ(ByCode().GetDescription(segments), 0);
  EXPECT_EQ(segments[0].length, 4);
  ShopRecord other(0, &db);
  other.Last(ByCode());
  EXPECT_LT(ByCode().Cmp(item, other), 0);
  EXPECT_EQ(ByCode().Cmp(other, other), 0);
  char name[260] = {};
  EXPECT_EQ(CodeOf([&] { ByCode().GetSqlName(name); }), ZorvikCore::kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { ByCode().Add(item); }), ZorvikCore::kErrBadIndexNumber);
}

// Counts every record offered through the user pointer and keeps those with an even code by
// returning 1.
int16_t TakeEvenCodes(void* user, void* record) {
  ++*static_cast<int*>(user);
  int32_t code = 0;
  std::memcpy(&code, record, 4);
  return code % 2 == 0 ? 1 : 0;
}

TEST_F(IndexTest, ATemporaryIndexFiltersThroughTheApplicationsPointerAndGoesWithItsObject) {
  WriteItems({1, 2, 3, 4});
  DEFSSINDEX segment{0, 4, 2};
  int offered = 0;
  std::unique_ptr<CZVINDEX> even(ByCode().CreateIndex(0, &segment, &offered, 0, 0, &TakeEvenCodes));
  ASSERT_TRUE(even);
  EXPECT_TRUE(even->IsTemporary());
  EXPECT_EQ(offered, 4);
  EXPECT_EQ(even->GetNbElem(), 2);
  ShopRecord item(0, &db);
  // Place 1 in the full index is code 2, which the filter already let in. Add enters it a second
  // time, so the count goes from 2 to 3.
  item.ReadAbsolute(ByCode(), 1);
  even->Add(item);
  EXPECT_EQ(even->GetNbElem(), 3);
  // The number has to be read before the reset, as the object takes its index with it.
  const int16_t number = even->GetIndexNum();
  even.reset();
  int16_t length = 0;
  EXPECT_EQ(ZV_GetIndexLen(db.GetRef(), number, &length), ZorvikCore::kErrBadIndexNumber);
}

TEST_F(IndexTest, IteratorsWalkWithARecordOfTheirOwn) {
  WriteItems({2, 3, 1});
  std::unique_ptr<CZVINDEXDYNITERATOR<CZVRECORD>> forward(ByCode().CreateForwardIterator());
  EXPECT_EQ(forward->GetFI(), 0u) << "not positioned before First";
  EXPECT_EQ(forward->GetCurrent().GetPos(), 0);
  int32_t codes = 0;
  // Each code is appended as a decimal digit, 1, 12, 123, so one number checks both the order and
  // the count.
  for (int end = forward->First(); end == 0; end = forward->Next()) codes = codes * 10 + CodeOfRecord(forward->GetCurrent());
  EXPECT_EQ(codes, 123);
  EXPECT_NE(forward->GetFI(), 0u);

  std::unique_ptr<CZVLISTINDEXDYNITERATOR<CZVRECORD>> list(ByCode().CreateListIterator());
  EXPECT_EQ(list->Last(), 0);
  EXPECT_EQ(CodeOfRecord(list->GetCurrent()), 3);
  EXPECT_EQ(list->Previous(), 0);
  EXPECT_EQ(CodeOfRecord(list->GetCurrent()), 2);
  EXPECT_EQ(list->GetNbElem(), 3);
  EXPECT_EQ(list->GetAbsolutePosition(), 1);
}

TEST_F(IndexTest, IteratorsOnATemporaryFileAreRefused) {
  DEFFILEINDEX definition{};
  definition.lastSegment = 0;
  definition.segments[0] = {0, 4, 2};
  std::unique_ptr<CZVFILE> file(db.CreateFileA(16, 1, &definition));
  CZVINDEX& index = file->GetIndex(0);
  // The delete only matters if the call should return an iterator, which would otherwise leak.
  EXPECT_EQ(CodeOf([&] { delete index.CreateForwardIterator(); }), ZorvikCore::kErrBadFileNumber);
  EXPECT_EQ(CodeOf([&] { delete index.CreateListIterator(); }), ZorvikCore::kErrBadFileNumber);
}

}  // namespace
}  // namespace objtest
