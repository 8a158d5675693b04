// Copies and assignments of vrac and record objects: a copy is bound where
// its source is, an assignment copies the data only, the shorter of the two
// buffers, and a self-assignment changes nothing.
#include <gtest/gtest.h>

#include "objects_fixture.h"

namespace {

using namespace objtest;

// A vrac class of a longer buffer than the shop's.
class WideVrac : public CZVVRAC {
 public:
  WideVrac(int16_t vrac, CZVDATABASE* database) : CZVVRAC(vrac, database) { bytes.fill(0x77); }
  const void* GetBuffer() const override { return bytes.data(); }
  void* GetBuffer() override { return bytes.data(); }
  int16_t GetBufferLen() const override { return 12; }
  std::array<uint8_t, 12> bytes{};
};

class UnboundRecord : public ShopRecord {
 public:
  UnboundRecord() : ShopRecord(0, nullptr) {}
};

TEST_F(ObjectsTest, AVracCopyIsBoundWhereItsSourceIsAndAnAssignmentCopiesTheDataOnly) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  auto& first = static_cast<ShopVrac&>(db.GetVrac(0));
  auto& second = static_cast<ShopVrac&>(db.GetVrac(1));
  first.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  Recorder recorder;
  first.Attach(&recorder);

  ShopVrac copy(first);
  EXPECT_EQ(copy.GetVracNum(), 0);
  EXPECT_EQ(&copy.GetDatabase(), &db);
  copy.Notify(8, nullptr);
  EXPECT_TRUE(recorder.heard.empty()) << "the observers stay with the source";

  second = first;
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_EQ(second.GetVracNum(), 1);
  second = second;
  EXPECT_EQ(second.bytes, first.bytes);

  // Between classes of other lengths, the shorter length goes.
  WideVrac wide(1, &db);
  static_cast<CZVVRAC&>(wide) = first;
  EXPECT_EQ(wide.bytes, (std::array<uint8_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 0x77, 0x77, 0x77, 0x77}));
  wide.bytes.fill(9);
  static_cast<CZVVRAC&>(second) = wide;
  EXPECT_EQ(second.bytes, (std::array<uint8_t, 8>{9, 9, 9, 9, 9, 9, 9, 9}));
  second.Initialize();
  EXPECT_EQ(second.bytes, (std::array<uint8_t, 8>{}));
  first.Detach(&recorder);
}

TEST_F(ObjectsTest, ARecordCopyKeepsItsFileAndAnUnboundRecordIsRefused) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  ShopRecord record(1, &db);
  record.bytes.fill(3);
  ShopRecord copy(record);
  EXPECT_EQ(copy.GetFileNum(), 1);
  EXPECT_EQ(copy.bytes, record.bytes);
  ShopRecord other(0, &db);
  other = record;
  EXPECT_EQ(other.bytes, record.bytes);
  EXPECT_EQ(other.GetFileNum(), 0);
  other.Initialize();
  EXPECT_EQ(other.bytes, (std::array<uint8_t, 16>{}));

  UnboundRecord unbound;
  EXPECT_EQ(CodeOf([&] { unbound.GetFileNum(); }), -2013);
  // A record of a database opened without its objects has no file object.
  CZVDATABASE bare(nullptr);
  const PATHREF other_ref = PathRef(scratch.At("bare.zv"));
  ASSERT_EQ(Create(other_ref.path, 1 << 18), 0);
  bare.Open(Module(), dbtest::kResource, &other_ref, ZorvikCore::kAppOpenExclusive, nullptr);
  EXPECT_THROW(ShopRecord(0, &bare), std::out_of_range);
}

TEST_F(ObjectsTest, AVracWithoutDatabaseIsRefused) {
  ShopVrac loose(0, nullptr);
  EXPECT_EQ(loose.GetVracNum(), 0);
  EXPECT_EQ(CodeOf([&] { loose.Exist(); }), -2013);
  EXPECT_EQ(CodeOf([&] { loose.Read(); }), -2013);
  EXPECT_EQ(CodeOf([&] { loose.GetDatabase(); }), -2013);
  loose.ReleaseLock();
}

}  // namespace
