// Objects bound to an open lose it at the close: they answer -2013 and
// touch neither the freed engine nor a database opened since at the handle.
#include <gtest/gtest.h>

#include <memory>

#include "capi/zv_indexes.h"
#include "capi/zv_temp.h"
#include "objects_fixture.h"

namespace objtest {
namespace {

class OpenTokenTest : public ObjectsTest {
 protected:
  // A temporary index over file 0 of the database open at `handle`.
  static int16_t NewTempIndex(int16_t handle) {
    ZVDEFSSINDEX segment{0, 4, 2};
    int16_t number = 0;
    EXPECT_EQ(ZV_NewIndex(handle, 0, 0, 0, &segment, 0, -1, -1, nullptr, &number), 0);
    return number;
  }
  // The key length of the index, or the failure to find it.
  static int16_t KeyLength(int16_t handle, int16_t index) {
    int16_t length = -1;
    const int16_t status = ZV_GetIndexLen(handle, index, &length);
    return status != 0 ? status : length;
  }
};

class ShopFile : public CZVFILE {
 public:
  ShopFile(int16_t file, CZVDATABASE& database) : CZVFILE(file, database) {}
};

TEST_F(OpenTokenTest, ObjectsOfAClosedOpenAreUnboundEvenWhenTheDatabaseOpensAgain) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  ShopRecord record(0, &db);
  ShopFile file(1, db);
  std::unique_ptr<CZVVRAC> vrac(db.CreateVrac(0));
  ASSERT_EQ(record.GetFileNum(), 0);
  EXPECT_EQ(&file.GetDatabase(), &db);
  EXPECT_EQ(vrac->Exist(), 0);

  db.Close();
  // The same object opens the same file, at the same handle.
  OpenShop(db);
  EXPECT_EQ(CodeOf([&] { record.GetFileNum(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { file.GetDatabase(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { vrac->Exist(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { vrac->GetDatabase(); }), ZorvikCore::kErrBadHandle);
  // Copies of an unbound object are unbound.
  ShopRecord copy(record);
  EXPECT_EQ(CodeOf([&] { copy.GetFileNum(); }), ZorvikCore::kErrBadHandle);

  // Objects of the new open are bound.
  ShopRecord fresh(0, &db);
  EXPECT_EQ(fresh.GetFileNum(), 0);
  db.Close();
}

TEST_F(OpenTokenTest, ObjectsOutlivingTheirDatabaseObjectAreUnbound) {
  auto db = std::make_unique<CZVDATABASE>(&factory);
  OpenShop(*db);
  ShopRecord record(1, db.get());
  ShopFile file(0, *db);
  const ShopRecord copy(record);
  db.reset();
  EXPECT_EQ(CodeOf([&] { record.GetFileNum(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { copy.GetFileNum(); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { file.GetDatabase(); }), ZorvikCore::kErrBadHandle);
}

TEST_F(OpenTokenTest, AClosedDatabaseBindsNothing) {
  CZVDATABASE db(&factory);
  EXPECT_EQ(CodeOf([&] { ShopRecord record(0, &db); }), ZorvikCore::kErrBadHandle);
  EXPECT_EQ(CodeOf([&] { ShopFile file(0, db); }), ZorvikCore::kErrBadHandle);
  ShopRecord unbound(0, nullptr);
  EXPECT_EQ(CodeOf([&] { unbound.GetFileNum(); }), ZorvikCore::kErrBadHandle);
}

TEST_F(OpenTokenTest, ATemporaryIndexObjectAfterTheCloseLeavesTheNextDatabaseAtItsHandleAlone) {
  CZVDATABASE first(&factory);
  OpenShop(first);
  const int16_t handle = first.GetRef();
  auto index = std::make_unique<ShopIndex>(NewTempIndex(handle), first);
  first.Close();

  // Another database at the same handle makes a temporary index of the
  // same number.
  CZVDATABASE second(&factory);
  OpenShop(second);
  ASSERT_EQ(second.GetRef(), handle);
  const int16_t number = NewTempIndex(handle);
  ASSERT_EQ(number, index->GetIndexNum());
  EXPECT_EQ(CodeOf([&] { index->GetDatabase(); }), ZorvikCore::kErrBadHandle);
  index.reset();
  EXPECT_EQ(KeyLength(handle, number), 4) << "the other database's index was removed";

  // While its open lives, the object removes its index.
  auto own = std::make_unique<ShopIndex>(number, second);
  own.reset();
  EXPECT_EQ(KeyLength(handle, number), ZorvikCore::kErrBadIndexNumber);
  second.Close();
}

}  // namespace
}  // namespace objtest
