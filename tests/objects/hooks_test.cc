// The hooks of record objects: a hook that raises stops or undoes the
// operation, the stored value is what GetOldValue shows inside them, and
// whatever a hook moves elsewhere is back when it returns.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "capi/zv_acces.h"
#include "capi/zv_cursor.h"
#include "objects_fixture.h"

namespace objtest {
namespace {

constexpr short kHookFailure = -3333;

enum class Hook { kValidFields, kBeforeWrite, kAfterWrite, kBeforeUpdate, kAfterUpdate, kBeforeDelete, kAfterDelete };

// An item whose hooks call `on` and raise when they are `failing`.
class HookedItem : public ShopRecord {
 public:
  explicit HookedItem(CZVDATABASE* database) : ShopRecord(0, database) {}
  void ValidFields() override { Run(Hook::kValidFields); }
  void BeforeWrite() override { Run(Hook::kBeforeWrite); }
  void AfterWrite() override { Run(Hook::kAfterWrite); }
  void BeforeUpdate() override { Run(Hook::kBeforeUpdate); }
  void AfterUpdate() override { Run(Hook::kAfterUpdate); }
  void BeforeDelete() override { Run(Hook::kBeforeDelete); }
  void AfterDelete() override { Run(Hook::kAfterDelete); }
  void Set(int32_t code, const char* name) {
    bytes.fill(0);
    std::memcpy(bytes.data(), &code, 4);
    std::strncpy(reinterpret_cast<char*>(bytes.data() + 4), name, 11);
  }
  std::string Name() const { return reinterpret_cast<const char*>(bytes.data() + 4); }

  std::function<void(Hook)> on;
  Hook failing = static_cast<Hook>(-1);

 private:
  void Run(Hook hook) {
    if (on) on(hook);
    if (hook == failing) Raise(kHookFailure);
  }
};

class HooksTest : public OpenedShopTest {
 protected:
  CZVINDEX& ByCode() { return db.GetIndex(0); }
  int32_t Count() {
    int32_t count = -1;
    EXPECT_EQ(ZV_GetNbElem(db.GetRef(), 0, 0, &count), 0);
    return count;
  }
  // The stored name of the item of `code`, "" when there is none.
  std::string StoredName(int32_t code) {
    HookedItem item(&db);
    item.Set(code, "");
    return CodeOf([&] { item.ReadEqual(ByCode()); }) == 0 ? item.Name() : "";
  }
};

TEST_F(HooksTest, AHookThatRaisesStopsOrUndoesItsOperation) {
  enum Op { kWrite, kUpdate, kDelete };
  struct Case {
    Hook failing;
    Op op;
    int32_t count;       // records stored after it
    const char* stored;  // the name stored under code 1
  };
  // Each case starts from one record "old" under code 1; the write adds
  // code 2, the update renames code 1 "new", the delete removes it.
  const Case cases[] = {
      {Hook::kValidFields, kWrite, 1, "old"},   {Hook::kBeforeWrite, kWrite, 1, "old"},
      {Hook::kAfterWrite, kWrite, 1, "old"},    {Hook::kValidFields, kUpdate, 1, "old"},
      {Hook::kBeforeUpdate, kUpdate, 1, "old"}, {Hook::kAfterUpdate, kUpdate, 1, "new"},
      {Hook::kBeforeDelete, kDelete, 1, "old"}, {Hook::kAfterDelete, kDelete, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    HookedItem seed(&db);
    seed.Set(1, "old");
    seed.Write();

    HookedItem item(&db);
    item.failing = c.failing;
    if (c.op == kWrite) {
      item.Set(2, "two");
      EXPECT_EQ(CodeOf([&] { item.Write(); }), kHookFailure);
      EXPECT_EQ(StoredName(2), "") << "a failed write leaves no record";
    } else {
      item.Set(1, "");
      item.ReadEqual(ByCode());
      item.Set(1, "new");
      EXPECT_EQ(CodeOf([&] { c.op == kUpdate ? item.Update() : item.Delete(); }), kHookFailure);
    }
    EXPECT_EQ(Count(), c.count);
    EXPECT_EQ(StoredName(1), c.stored);
    // Back to an empty file for the next case.
    HookedItem sweep(&db);
    while (Count() > 0) {
      sweep.First(ByCode());
      sweep.Delete();
    }
  }
}

TEST_F(HooksTest, GetOldValueInsideTheHooksIsTheStoredRecord) {
  HookedItem item(&db);
  item.Set(5, "stored");
  item.Write();
  std::string seen;
  item.on = [&](Hook hook) {
    if (hook != Hook::kBeforeUpdate && hook != Hook::kBeforeDelete) return;
    auto& old = static_cast<ShopRecord&>(item.GetOldValue());
    seen += std::string(reinterpret_cast<const char*>(old.bytes.data() + 4)) + ";";
  };
  item.Set(5, "changed");
  item.Update();
  item.Delete();
  EXPECT_EQ(seen, "stored;changed;");
  HookedItem unpositioned(&db);
  EXPECT_EQ(CodeOf([&] { unpositioned.GetOldValue(); }), ZorvikCore::kErrBadPosition);
}

TEST_F(HooksTest, WhatAHookMovesElsewhereIsBackWhenItReturns) {
  // Another file of this database, and another database, each at a record.
  HookedItem first(&db);
  first.Set(1, "a");
  first.Write();
  first.Set(2, "b");
  first.Write();
  ShopRecord conf(1, &db);
  for (int32_t n : {10, 20}) {
    std::memcpy(conf.bytes.data(), &n, 4);
    conf.Write();
  }
  conf.First(db.GetIndex(1));
  int32_t conf_at = 0;
  ASSERT_EQ(ZV_GetRecordPos(db.GetRef(), 1, &conf_at), 0);

  const std::string other_path = scratch.At("other.zv");
  ASSERT_EQ(Create(other_path, 1 << 20), 0);
  PATHREF other_ref = PathRef(other_path);
  CZVDATABASE other(&factory);
  other.Open(Module(), dbtest::kResource, &other_ref, ZorvikCore::kAppOpenExclusive, nullptr);
  ShopRecord far(0, &other);
  for (int32_t n : {7, 8}) {
    std::memcpy(far.bytes.data(), &n, 4);
    far.Write();
  }
  far.First(other.GetIndex(0));
  int32_t far_at = 0;
  ASSERT_EQ(ZV_GetRecordPos(other.GetRef(), 0, &far_at), 0);

  HookedItem item(&db);
  item.Set(1, "");
  item.ReadEqual(db.GetIndex(0));
  const int32_t item_at = item.GetPos();
  item.on = [&](Hook hook) {
    if (hook != Hook::kBeforeUpdate) return;
    ShopRecord a(1, &db), b(0, &other);
    a.Last(db.GetIndex(1));
    b.Last(other.GetIndex(0));
    HookedItem same(&db);
    same.Last(db.GetIndex(0));
  };
  item.Set(1, "again");
  item.Update();
  int32_t at = 0;
  ASSERT_EQ(ZV_GetRecordPos(db.GetRef(), 1, &at), 0);
  EXPECT_EQ(at, conf_at);
  ASSERT_EQ(ZV_GetRecordPos(other.GetRef(), 0, &at), 0);
  EXPECT_EQ(at, far_at);
  ASSERT_EQ(ZV_GetRecordPos(db.GetRef(), 0, &at), 0);
  EXPECT_EQ(at, item_at);
  EXPECT_EQ(item.GetPos(), item_at);
  other.Close();
}

}  // namespace
}  // namespace objtest
