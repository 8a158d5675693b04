// Vrac objects: writes and deletes between their hooks, hooks that refuse,
// the old value, notifications and binding.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "objects/zv_lock.h"
#include "objects_fixture.h"

namespace {

using namespace objtest;

// A vrac whose hooks a test steers.
class HookedVrac : public ShopVrac {
 public:
  using ShopVrac::ShopVrac;
  void BeforeWrite() override {
    if (before_write) before_write(*this);
  }
  void BeforeDelete() override {
    if (refuse_delete) throw std::runtime_error("refused");
  }
  void AfterWrite() override { ++after_writes; }
  void AfterDelete() override { ++after_deletes; }
  std::function<void(HookedVrac&)> before_write;
  bool refuse_delete = false;
  int after_writes = 0, after_deletes = 0;
};

// Each test builds its vracs on the fixture's db.
class VracTest : public OpenedShopTest {
 protected:
  // Reads through a second object, so the bytes come from the database and not from the buffer of
  // the vrac under test.
  std::array<uint8_t, kVracLength> Stored(int16_t number) {
    ShopVrac v(number, &db);
    v.Read();
    return v.bytes;
  }
};

TEST_F(VracTest, WriteStoresTheBufferAndDeleteRemovesIt) {
  HookedVrac v(1, &db);
  v.bytes.fill(7);
  v.Write();
  EXPECT_EQ(v.after_writes, 1);
  EXPECT_EQ(v.Exist(), 1);
  EXPECT_EQ(Stored(1), v.bytes);
  v.Delete();
  EXPECT_EQ(v.after_deletes, 1);
  EXPECT_EQ(v.Exist(), 0);
}

TEST_F(VracTest, TheOldValueInsideBeforeWriteIsTheStoredVrac) {
  HookedVrac v(0, &db);
  v.bytes.fill(1);
  v.Write();
  std::array<uint8_t, kVracLength> seen{};
  // Set only after the first Write, so the hook runs just once, in the second. By then v.bytes
  // holds 2s while the database still holds the 1s, which tells the old value from the buffer.
  v.before_write = [&](HookedVrac& self) {
    seen = static_cast<ShopVrac&>(self.GetOldValue()).bytes;
  };
  v.bytes.fill(2);
  v.Write();
  EXPECT_EQ(seen, (std::array<uint8_t, kVracLength>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Stored(0)[0], 2);
}

TEST_F(VracTest, ARefusingBeforeWriteStopsTheWriteAndReleasesTheLocks) {
  HookedVrac v(0, &db);
  v.before_write = [](HookedVrac&) { throw FAILINFO(-2701, -2701); };
  auto* lock = new CZVLOCKVRACMO(v, 0);
  // The test's own reference. It keeps the lock alive once Write has dropped the other one, so the
  // count can still be read and go from 2 to 1.
  lock->AddRef();
  v.AddLock(lock);
  EXPECT_EQ(lock->GetUseCount(), 2);
  EXPECT_EQ(CodeOf([&] { v.Write(); }), -2701);
  EXPECT_EQ(lock->GetUseCount(), 1);
  lock->Release();
  EXPECT_EQ(v.Exist(), 0);
}

TEST_F(VracTest, ARefusedDeleteReturnsAndKeepsTheVrac) {
  HookedVrac v(1, &db);
  v.Write();
  v.refuse_delete = true;
  // The hook's runtime_error does not come out of Delete, unlike the code thrown in BeforeWrite,
  // which Write passes on. Only Exist and after_deletes show the refusal.
  EXPECT_EQ(CodeOf([&] { v.Delete(); }), 0);
  EXPECT_EQ(v.Exist(), 1);
  EXPECT_EQ(v.after_deletes, 0);
}

TEST_F(VracTest, AnUnboundOrDetachedVracNotifiesNoDatabase) {
  Recorder recorder;
  db.GetVrac(1).Attach(&recorder);
  ShopVrac unbound(1, nullptr);
  EXPECT_EQ(CodeOf([&] { unbound.VracNotify(1, 7); }), -2013);
  EXPECT_EQ(CodeOf([&] { unbound.Delete(); }), 0);
  ShopVrac v(1, &db);
  v.VracNotify(1, 8);
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].code, 8);
  v.DetachDatabase();
  EXPECT_EQ(CodeOf([&] { v.VracNotify(1, 8); }), -2013);
  EXPECT_EQ(CodeOf([&] { v.GetDatabase(); }), -2013);
  EXPECT_EQ(recorder.heard.size(), 1u);
  v.AttachDatabase(db);
  v.VracNotify(3, 9);
  EXPECT_EQ(recorder.heard.size(), 2u);
  // The recorder is local and db belongs to the fixture, so it is detached before it goes out of
  // scope.
  db.GetVrac(1).Detach(&recorder);
}

TEST_F(VracTest, AVracOfAClosedDatabaseRebindsToItsNextOpen) {
  std::unique_ptr<CZVVRAC> v(db.CreateVrac(0));
  db.Close();
  EXPECT_EQ(CodeOf([&] { v->Exist(); }), -2013);
  OpenShop(db);
  // Opening the same database object again does not revive the old binding; the vrac works only
  // after AttachDatabase.
  EXPECT_EQ(CodeOf([&] { v->Exist(); }), -2013);
  v->AttachDatabase(db);
  EXPECT_EQ(v->Exist(), 0);
}

}  // namespace
