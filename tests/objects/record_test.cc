// Record objects: reads by key, rank and order, writes with their hooks,
// and what unbound records and short buffers get.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "capi/zv_acces.h"
#include "objects_fixture.h"

namespace objtest {
namespace {

using ZorvikCore::kErrBadHandle;
using ZorvikCore::kErrBadPosition;
using ZorvikCore::kErrUnavailable;

// An item of file 0: a code and a name, in host form.
class Item : public ShopRecord {
 public:
  // A null database is accepted and gives a record bound to nothing, which UnboundItem relies on.
  explicit Item(CZVDATABASE* database) : ShopRecord(0, database) {}
  int32_t Code() const {
    int32_t code = 0;
    std::memcpy(&code, bytes.data(), 4);
    return code;
  }
  void Set(int32_t code, const std::string& name) {
    // Zeroing first ends a short name with a zero byte, which the tests need to read it as a C
    // string: "item 20" takes 7 of the 12 bytes. A name of 12 characters or more fills the field
    // and has no terminator.
    bytes.fill(0);
    std::memcpy(bytes.data(), &code, 4);
    std::memcpy(bytes.data() + 4, name.data(), std::min<size_t>(name.size(), 12));
  }
};

// A record class whose buffer is shorter than the file's records.
class ShortItem : public CZVRECORD {
 public:
  explicit ShortItem(CZVDATABASE* database) : CZVRECORD(0, database) {}
  const void* GetBuffer() const override { return bytes; }
  void* GetBuffer() override { return bytes; }
  // Half of the 16 bytes in a record of file 0, so a read into this buffer would run past its end
  // if the length were not compared first.
  int16_t GetBufferLen() const override { return 8; }
  uint8_t bytes[8] = {};
};

class UnboundItem : public Item {
 public:
  UnboundItem() : Item(nullptr) {}
};

class RecordTest : public OpenedShopTest {
 protected:
  CZVINDEX& ByCode() { return db.GetIndex(0); }
  // One object serves for all the codes, as Write adds a new record even when the object already
  // stands on one.
  void WriteItems(std::initializer_list<int32_t> codes) {
    Item item(&db);
    for (int32_t code : codes) {
      item.Set(code, "item " + std::to_string(code));
      item.Write();
    }
  }
};

TEST_F(RecordTest, WritesAndReadsBackByEveryKeyRead) {
  // Written out of order, so a correct walk must come from the index and not from the order of
  // writing.
  WriteItems({30, 10, 20});
  Item item(&db);
  // The name is left empty to show that the code alone finds the record and that the read fills in
  // the rest.
  item.Set(20, "");
  item.ReadEqual(ByCode());
  EXPECT_EQ(item.Code(), 20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item.bytes.data() + 4)), "item 20");
  EXPECT_NE(item.GetPos(), 0);

  // Status 0 means the read found what was asked and 1 that it settled for another record. With
  // 10, 20 and 30 stored, "greater" than 30 stays on 30 with status 1, and "eq greater" for 15
  // gives 20 with status 1, but for 20 gives 20 with status 0.
  struct Case {
    const char* name;
    int16_t (CZVRECORD::*read)(const CZVINDEX&);
    int32_t key;
    int16_t status;
    int32_t code;
  };
  const Case cases[] = {
      {"greater", &CZVRECORD::ReadGreater, 20, 0, 30},  {"greater at end", &CZVRECORD::ReadGreater, 30, 1, 30},
      {"eq greater", &CZVRECORD::ReadEqGreater, 15, 1, 20}, {"eq greater exact", &CZVRECORD::ReadEqGreater, 20, 0, 20},
      {"lesser", &CZVRECORD::ReadLesser, 20, 0, 10},    {"lesser at start", &CZVRECORD::ReadLesser, 10, 1, 10},
      {"eq lesser", &CZVRECORD::ReadEqLesser, 25, 1, 20},
  };
  for (const Case& c : cases) {
    // Each read moves the item and overwrites its buffer, so the key is set anew per case.
    item.Set(c.key, "");
    EXPECT_EQ((item.*c.read)(ByCode()), c.status) << c.name;
    EXPECT_EQ(item.Code(), c.code) << c.name;
  }
  // An equal read has no neighbour to settle for, so a missing key is raised as a failure and not
  // returned as a status.
  item.Set(99, "");
  EXPECT_EQ(CodeOf([&] { item.ReadEqual(ByCode()); }), -2607);
}

TEST_F(RecordTest, WalksInIndexOrderByRankAndRelativeMove) {
  WriteItems({3, 1, 2});
  Item item(&db);
  EXPECT_EQ(item.First(ByCode()), 0);
  EXPECT_EQ(item.Code(), 1);
  EXPECT_EQ(item.Next(ByCode()), 0);
  EXPECT_EQ(item.Code(), 2);
  EXPECT_EQ(item.Last(ByCode()), 0);
  EXPECT_EQ(item.Code(), 3);
  EXPECT_EQ(item.Previous(ByCode()), 0);
  EXPECT_EQ(item.Code(), 2);
  // Ranks start at 1, so rank 3 is the last of three records.
  EXPECT_EQ(item.ReadAbsolute(ByCode(), 3), 0);
  EXPECT_EQ(item.Code(), 3);
  EXPECT_EQ(item.ReadAbsolute(ByCode(), 4), 1);
  EXPECT_EQ(item.Code(), 3) << "a rank past the end reads nothing";
  // From rank 1 a move of 2 ends on rank 3, and moved gives the steps really made.
  item.ReadAbsolute(ByCode(), 1);
  uint32_t moved = 0;
  EXPECT_EQ(item.ReadRelative(ByCode(), 2, &moved), 0);
  EXPECT_EQ(item.Code(), 3);
  EXPECT_EQ(moved, 2u);
  const int32_t third = item.GetPos();
  item.First(ByCode());
  // SetPos also reads the record into the buffer, which held code 1 after First.
  item.SetPos(ByCode(), third);
  EXPECT_EQ(item.Code(), 3);
  // The file's position is the record's: the C API reads on from it.
  Item next(&db);
  // Operation 7 reads the previous record: from code 3, where SetPos left the file, it gives code
  // 2.
  EXPECT_EQ(ZV_Acces(db.GetRef(), 7, 0, next.bytes.data()), 0);
  EXPECT_EQ(next.Code(), 2);
  item.ResetPos();
  EXPECT_NE(item.GetPos(), third);
}

TEST_F(RecordTest, UpdatesAndDeletesTheCurrentRecord) {
  WriteItems({1, 2});
  Item item(&db);
  EXPECT_EQ(CodeOf([&] { item.Update(); }), kErrBadPosition);
  EXPECT_EQ(CodeOf([&] { item.Delete(); }), kErrBadPosition);
  item.Set(2, "");
  item.ReadEqual(ByCode());
  // Set changes the buffer and not the position, so Update rewrites the record found under code 2
  // and moves it to code 5 in the index.
  item.Set(5, "five");
  item.Update();
  EXPECT_NE(item.GetIndMod(), 0) << "the key changed";
  Item again(&db);
  again.Set(5, "");
  again.ReadEqual(ByCode());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again.bytes.data() + 4)), "five");
  // Delete acts on the position from the equal read, and the buffer's contents then no longer
  // match a record.
  again.Delete();
  again.Set(5, "");
  EXPECT_EQ(CodeOf([&] { again.ReadEqual(ByCode()); }), -2607);
  int32_t count = 0;
  // Two records were written and one deleted; the update added none.
  ASSERT_EQ(ZV_GetNbElem(db.GetRef(), 0, 0, &count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(RecordTest, UnboundRecordsFailBeforeTouchingAnything) {
  UnboundItem item;
  EXPECT_EQ(CodeOf([&] { item.Write(); }), kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { item.Update(); }), kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { item.Delete(); }), kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { item.GetFile(); }), kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { item.Lock(1); }), kErrBadHandle);
  // A read through an index binds it.
  WriteItems({7});
  EXPECT_EQ(item.First(ByCode()), 0);
  EXPECT_EQ(item.Code(), 7);
  EXPECT_EQ(&item.GetDatabase(), &db);
  // Detaching drops the position along with the binding, so the record is back to failing as it
  // did at the start.
  item.DetachDatabase();
  EXPECT_EQ(item.GetPos(), 0);
  EXPECT_EQ(CodeOf([&] { item.Update(); }), kErrBadHandle);
}

TEST_F(RecordTest, AClosedOpenUnbindsUntilTheRecordIsBoundAgain) {
  WriteItems({4});
  Item item(&db);
  item.First(ByCode());
  db.Close();
  EXPECT_EQ(CodeOf([&] { item.Update(); }), kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { item.Write(); }), kErrBadHandle);
  // Opening the same database object again does not revive the record: its binding belongs to the
  // open that was closed, and AttachDatabase must renew it.
  OpenShop(db);
  EXPECT_EQ(CodeOf([&] { item.Delete(); }), kErrBadHandle);
  item.AttachDatabase(db);
  EXPECT_EQ(item.GetPos(), 0) << "rebinding forgets the old open's position";
  EXPECT_EQ(item.First(ByCode()), 0);
  EXPECT_EQ(item.Code(), 4);
}

TEST_F(RecordTest, AShortBufferIsRefusedBeforeTheEngineIsCalled) {
  WriteItems({1});
  ShortItem item(&db);
  // Compared after the refusals, to show that none of them left the engine counted as entered.
  const uint16_t depth = Engine().BusyCount();
  EXPECT_EQ(CodeOf([&] { item.First(ByCode()); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { item.ReadAbsolute(ByCode(), 1); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { item.ReadEqual(ByCode()); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { item.Write(); }), kErrUnavailable);
  EXPECT_EQ(CodeOf([&] { item.SetPos(ByCode(), 2); }), kErrUnavailable);
  EXPECT_EQ(Engine().BusyCount(), depth);
  EXPECT_EQ(item.GetPos(), 0);
  // The one record from WriteItems is still alone, so the refused Write stored nothing.
  int32_t count = 0;
  ASSERT_EQ(ZV_GetNbElem(db.GetRef(), 0, 0, &count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(RecordTest, InitializeClearsTheBufferAndCmpComparesTheKeys) {
  Item low(&db), high(&db);
  low.Set(5, "low");
  high.Set(7, "high");
  EXPECT_LT(low.Cmp(ByCode(), high), 0);
  EXPECT_GT(high.Cmp(ByCode(), low), 0);
  // Same code with another name: the index covers the code, so the two records compare as equal.
  high.Set(5, "other name");
  EXPECT_EQ(low.Cmp(ByCode(), high), 0) << "the key alone counts";
  // Initialize and Clear both leave 16 zero bytes in this class.
  low.Initialize();
  EXPECT_EQ(low.bytes, (std::array<uint8_t, 16>{}));
  high.Clear();
  EXPECT_EQ(high.bytes, (std::array<uint8_t, 16>{}));
}

}  // namespace
}  // namespace objtest
