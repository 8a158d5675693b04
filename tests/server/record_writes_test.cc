// The record writes over real sockets, local and TCP: the reply forms of
// each client class, positions of old clients written back, conflicts with
// other sessions' locks, what bad input gets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "record_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

constexpr uint32_t kNew = 0x30000;
constexpr uint16_t kRead = 0x8000;

class RecordWrites : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<RecordService>(Root());
  }
  void TearDown() override {
    service_.reset();
    ScratchDir::TearDown();
  }
  TestClient Open(uint32_t version) {
    TestClient c = service_->Open(GetParam(), version);
    EXPECT_TRUE(c.Connected());
    return c;
  }
  // The record of `key` in file 0 as a read by key finds it; none: empty.
  std::vector<uint8_t> ReadBack(TestClient& c, uint32_t key) {
    std::optional<WireReply> r = c.Call(7, {U16(17), U16(0), Raw(Key(key))});
    if (!r || r->status != 0) return {};
    // The read's file lock goes just after its reply; the next case's
    // session must not find it.
    Settle(c);
    return BytesFrom(*r, 18);
  }
  std::unique_ptr<RecordService> service_;
};

TEST_P(RecordWrites, ReplyFormsByClient) {
  struct Case {
    uint32_t version;
    int16_t code;
    size_t length;  // of the reply
  };
  // 13 and 108 echo the record from 0x10003 on; 14 answers the short form
  // up to 0x20001, the eight bitmap words after.
  const Case cases[] = {{0x10002, 13, 12}, {0x10003, 13, 12 + kSmallLength}, {kNew, 13, 12 + kSmallLength},
                        {0x10002, 108, 12}, {kNew, 108, 12 + kSmallLength},
                        {0x20001, 14, 14},  {0x10020, 14, 14}, {kNew, 14, 44}};
  uint32_t key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " code " + std::to_string(c.code));
    TestClient client = Open(c.version);
    ++key;
    const std::string site(16, '\x5A');
    std::optional<WireReply> r =
        client.Call(c.code == 108 ? 108 : 13,
                    c.code == 108 ? std::vector<WireField>{U16(0), Raw(site), Raw(Small(key))}
                                  : std::vector<WireField>{U16(0), Raw(Small(key))});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 0);
    const WirePos written = PosAt(*r, 6);
    EXPECT_NE(written.record, 0u);
    if (c.code != 14) {
      EXPECT_EQ(r->length, c.length);
      if (c.length > 12) {
        EXPECT_EQ(BytesFrom(*r, 16), Bytes(Small(key)));
      }
      EXPECT_EQ(ReadBack(client, key), Bytes(Small(key)));
      continue;
    }
    // A rewrite that moves the key of index 1 (rank 1) alone.
    std::string changed = Small(key);
    changed[7] = 19;
    r = client.Call(14, [&] {
      std::vector<WireField> f = {U16(0)};
      for (const WireField& p : PosFields(written)) f.push_back(p);
      f.push_back(Raw(changed));
      return f;
    }());
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 0);
    EXPECT_EQ(r->length, c.length);
    EXPECT_EQ(PosAt(*r, 6).record, written.record);
    EXPECT_EQ(c.length == 14 ? U16At(*r, 16) : U32At(*r, 16), 0x2u);
    if (c.length == 44) {
      for (size_t w = 1; w < 8; ++w) EXPECT_EQ(U32At(*r, 16 + 4 * w), 0u);
    }
    EXPECT_EQ(ReadBack(client, key), Bytes(changed));
  }
}

TEST_P(RecordWrites, AnOldClientDeletesByThePositionItsWriteGaveBack) {
  TestClient old = Open(0x10004);
  std::optional<WireReply> r = old.Call(13, {U16(0), Raw(Small(7))});
  ASSERT_TRUE(r && r->status == 0);
  const WirePos written = PosAt(*r, 6);
  // A write's position names no index: byte 255 for these clients.
  EXPECT_EQ(written.word & 0xFF00, 0xFF00);
  // Read on from it in index 0: the record is looked up there.
  r = old.Call(12, [&] {
    std::vector<WireField> f = {U16(0), U16(0)};
    for (const WireField& p : PosFields(written)) f.push_back(p);
    return f;
  }());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(U16At(*r, 6), 1u);  // the only record: the end
  r = old.Call(15, [&] {
    std::vector<WireField> f = {U16(0)};
    for (const WireField& p : PosFields(written)) f.push_back(p);
    return f;
  }());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->length, 12);
  EXPECT_EQ(old.Call(8, {U16(0), Raw(Key(7))})->status, 1);
}

TEST_P(RecordWrites, BadInputWritesNothing) {
  TestClient c = Open(kNew);
  ASSERT_EQ(c.Call(13, {U16(0), Raw(Small(1))})->status, 0);
  const uint32_t length = service_->db().GetBaseLen();
  const uint32_t free = service_->db().GetBaseFree();
  struct Case {
    const char* name;
    int16_t code;
    std::vector<WireField> request;
    int16_t status;
  };
  const std::vector<Case> cases = {
      {"a record shorter than the file's", 13, {U16(0), Raw(Small(2).substr(0, 31))}, -2619},
      {"a file that does not exist", 13, {U16(3), Raw(Small(2))}, -2426},
      {"a temporary file of nobody", 13, {U16(0xFFFF), Raw(Small(2))}, -2426},
      {"a duplicate key", 13, {U16(0), Raw(Small(1))}, -2608},
      {"a rewrite of a record not read", 14, {U16(0), Zeros(10), Raw(Small(1))}, -2410},
      {"a delete of a record not read", 15, {U16(0), Zeros(10)}, -2409},
      {"a growth past 32 bits", 17, {U32(0xFFFFFFFF)}, -2708},
      {"a site write without its site", 108, {U16(0), Raw(Small(2))}, -2619},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::optional<WireReply> r = c.Call(k.code, k.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->length, 2);
    EXPECT_EQ(r->status, k.status);
  }
  EXPECT_EQ(service_->db().GetBaseLen(), length);
  EXPECT_EQ(service_->db().GetBaseFree(), free);
  EXPECT_EQ(c.Call(21, {U16(0), U16(0)}).value().payload.size(), 4u);
  EXPECT_EQ(U32At(*c.Call(21, {U16(0), U16(0)}), 6), 1u);
}

TEST_P(RecordWrites, FreeSpaceAndGrowthOnRequest) {
  TestClient c = Open(kNew);
  std::optional<WireReply> r = c.Call(16, {});
  ASSERT_TRUE(r && r->status == 0 && r->length == 6);
  EXPECT_EQ(U32At(*r, 6), service_->db().GetBaseFree());
  const uint32_t before = service_->db().GetBaseLen();
  ASSERT_EQ(before % 512, 0u);
  // Even 0 grows a whole size by a block.
  r = c.Call(17, {U32(0)});
  ASSERT_TRUE(r && r->status == 0 && r->length == 6);
  EXPECT_EQ(U32At(*r, 6), before + 512);
  r = c.Call(17, {U32(1000)});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U32At(*r, 6), before + 512 + 1024);
  EXPECT_EQ(service_->db().GetBaseLen(), before + 1536);
}

// Another session's locks refuse a write before anything is written.
TEST_P(RecordWrites, OtherSessionsLocksRefuseAtOnce) {
  TestClient a = Open(kNew), b = Open(kNew);
  std::optional<WireReply> r = a.Call(13, {U16(0), Raw(Small(5))});
  ASSERT_TRUE(r && r->status == 0);
  Settle(a);  // the write's file lock goes just after its reply
  const WirePos pos = PosAt(*r, 6);
  auto with_pos = [&](std::vector<WireField> f, std::vector<WireField> tail = {}) {
    for (const WireField& p : PosFields(pos)) f.push_back(p);
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  std::string changed = Small(5);
  changed[20] = 'Z';
  // A record lock of b's on the record: rewrite and delete -2512.
  ASSERT_EQ(b.Call(32, {U16(0), U16(4), U32(pos.record)})->status, 0);
  Settle(b);
  EXPECT_EQ(a.Call(14, with_pos({U16(0)}, {Raw(changed)}))->status, -2512);
  EXPECT_EQ(a.Call(15, with_pos({U16(0)}))->status, -2512);
  ASSERT_EQ(b.Call(33, {U16(0), U16(4), U32(pos.record)})->status, 0);
  // File mode 3 by b: every write -2513; with mode 2 too, a delete -2511.
  ASSERT_EQ(b.Call(30, {U16(0), U16(3)})->status, 0);
  ASSERT_EQ(b.Call(30, {U16(0), U16(2)})->status, 0);
  Settle(b);
  EXPECT_EQ(a.Call(15, with_pos({U16(0)}))->status, -2511);
  EXPECT_EQ(a.Call(13, {U16(0), Raw(Small(6))})->status, -2513);
  EXPECT_EQ(a.Call(14, with_pos({U16(0)}, {Raw(changed)}))->status, -2513);
  ASSERT_EQ(b.Call(31, {U16(0), U16(2)})->status, 0);
  EXPECT_EQ(a.Call(15, with_pos({U16(0)}))->status, -2513);
  // Its own locks do not refuse b.
  EXPECT_EQ(b.Call(13, {U16(0), Raw(Small(6))})->status, 0);
  ASSERT_EQ(b.Call(31, {U16(0), U16(3)})->status, 0);
  EXPECT_EQ(ReadBack(a, 5), Bytes(Small(5)));
  EXPECT_EQ(a.Call(14, with_pos({U16(0)}, {Raw(changed)}))->status, 0);
  EXPECT_EQ(ReadBack(a, 5), Bytes(changed));
}

TEST_P(RecordWrites, AReadWaitsWhileAnotherHoldsItsFileForWriting) {
  TestClient a = Open(kNew), b = Open(kNew);
  ASSERT_EQ(a.Call(13, {U16(0), Raw(Small(5))})->status, 0);
  ASSERT_EQ(a.Call(30, {U16(0), U16(1)})->status, 0);
  b.Send(EncodeRequest(9, {U16(0), U16(1)}));
  std::optional<WireReply> r = b.Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 9);
  EXPECT_EQ(r->status, -2703);  // it waits, and hears it once
  EXPECT_TRUE(b.Quiet(100));
  // Another file is not held back.
  TestClient c = Open(kNew);
  EXPECT_EQ(c.Call(9, {U16(2), U16(0)})->status, 0);
  ASSERT_EQ(a.Call(31, {U16(0), U16(1)})->status, 0);
  r = b.Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(BytesFrom(*r, 18), Bytes(Small(5)));
}

INSTANTIATE_TEST_SUITE_P(Transports, RecordWrites, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
