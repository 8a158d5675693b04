// The automatic growth before a write, over real sockets: its size, its
// notice by client class, when it does not happen, two sessions short of
// space at once, and a client that stops reading after the notice.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record_service.h"
#include "scratch_dir.h"
#include "test_handlers.h"

namespace {

using namespace zvtest;

constexpr uint32_t kNew = 0x30000;
constexpr int16_t kNotice = -2712;
constexpr uint32_t kThreshold = 51200, kStep = 102400;

// What the growth makes of a file of `length` bytes: 5 % of it, at least
// the step, then the 512-byte rule of the file's growth (always to the next
// boundary past the new size).
uint64_t Grown(uint64_t length, uint64_t step = kStep) {
  const uint64_t fraction = length * 5 / 100;
  uint64_t size = length + std::max(fraction, step);
  return size + (512 - size % 512);
}

class Growth : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void TearDown() override {
    service_.reset();
    ScratchDir::TearDown();
  }
  // A database of about `size` bytes filled until less than the threshold
  // is free (room enough left for a small record).
  void Start(uint32_t size, uint32_t max_base_size = 0) {
    service_.reset();
    service_ = std::make_unique<RecordService>(Root(), RecordService::Options{size, max_base_size});
    service_->FillBelow(kThreshold);
    ASSERT_LT(service_->db().GetBaseFree(), kThreshold);
    ASSERT_GT(service_->db().GetBaseFree(), 10000u);
  }
  TestClient Open(uint32_t version) {
    TestClient c = service_->Open(GetParam(), version);
    EXPECT_TRUE(c.Connected());
    return c;
  }
  // The frames that answer a write of `key` into `file` (0 or 1): the
  // notice when one came, then the reply.
  static std::vector<WireReply> Write(TestClient& c, uint16_t file, uint32_t key) {
    c.Send(EncodeRequest(13, {U16(file), Raw(RecordOf(file == 0 ? kSmallLength : kMediumLength, key))}));
    return ReadWriteReplies(c);
  }
  static std::vector<WireReply> ReadWriteReplies(TestClient& c) {
    std::vector<WireReply> got;
    while (std::optional<WireReply> r = c.Read()) {
      got.push_back(*r);
      if (r->status != kNotice) break;
    }
    return got;
  }
  std::unique_ptr<RecordService> service_;
};

TEST_P(Growth, ByFivePercentAtLeastTheStep) {
  for (uint32_t size : {1000000u, 4000000u}) {
    SCOPED_TRACE(size);
    Start(size);
    const uint32_t before = service_->db().GetBaseLen();
    TestClient c = Open(kNew);
    const std::vector<WireReply> got = Write(c, 0, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 13);
    EXPECT_EQ(got[0].length, 2);
    EXPECT_EQ(got[0].status, kNotice);
    EXPECT_EQ(got[1].status, 0);
    EXPECT_EQ(service_->db().GetBaseLen(), Grown(before));
    EXPECT_GE(service_->db().GetBaseFree(), kThreshold);
  }
}

TEST_P(Growth, TheNoticeByClientClassAndNoGrowthWithoutAStep) {
  struct Case {
    const char* name;
    uint32_t version;
    uint32_t first_version;  // opened first; 0 for none
    bool notice, grows;
  };
  const Case cases[] = {
      {"0x10007 hears the notice", 0x10007, 0, true, true},
      {"0x10006 does not", 0x10006, 0, false, true},
      {"a session of 0x10002 has no step", 0x10002, 0, false, false},
      // Its open switched the database's step off for every session.
      {"after an open of 0x10003, no session grows", kNew, 0x10003, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Start(1000000);
    const uint32_t before = service_->db().GetBaseLen();
    std::optional<TestClient> first;
    if (k.first_version) first.emplace(Open(k.first_version));
    TestClient c = Open(k.version);
    const std::vector<WireReply> got = Write(c, 0, 1);
    ASSERT_EQ(got.size(), k.notice ? 2u : 1u);
    if (k.notice) {
      EXPECT_EQ(got[0].status, kNotice);
    }
    EXPECT_EQ(got.back().status, 0);
    EXPECT_EQ(service_->db().GetBaseLen(), k.grows ? Grown(before) : before);
  }
}

TEST_P(Growth, WithoutItAFullDatabaseRefusesTheWrite) {
  Start(1000000);
  service_->FillBelow(5120, 2000000);
  service_->FillBelow(0, 3000000, 0);
  ASSERT_LT(service_->db().GetBaseFree(), 5120u);
  const uint32_t before = service_->db().GetBaseLen();
  TestClient old = Open(0x10002);
  std::vector<WireReply> got = Write(old, 0, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, -2416);
  // Nor does a client with a step of its own grow it now.
  TestClient c = Open(kNew);
  got = Write(c, 0, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, -2416);
  EXPECT_EQ(service_->db().GetBaseLen(), before);
}

TEST_P(Growth, ATemporaryFileNeverGrowsTheDatabase) {
  Start(1000000);
  TestClient c = Open(kNew);
  int16_t number = 0;
  ZorvikCore::DEFFILEINDEX def;
  def.segments[0] = {0, 4, 20};
  int16_t index = 0;
  ASSERT_EQ(service_->db().NewSessionTempFile(service_->SlotOf(0), 32, 1, &def, &index, &number), 0);
  const uint32_t before = service_->db().GetBaseLen();
  c.Send(EncodeRequest(13, {U16(static_cast<uint16_t>(number)), Raw(Small(1))}));
  const std::vector<WireReply> got = ReadWriteReplies(c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 0);
  EXPECT_EQ(got[0].length, 12 + kSmallLength);
  EXPECT_EQ(service_->db().GetBaseLen(), before);
}

TEST_P(Growth, NeverPastTheLargestDatabase) {
  Start(1000000);
  const uint32_t before = service_->db().GetBaseLen();
  // A bound 60000 bytes on: the growth stops below it.
  Start(1000000, before + 60000);
  ASSERT_EQ(service_->db().GetBaseLen(), before);
  TestClient c = Open(kNew);
  EXPECT_EQ(c.Call(17, {U32(60000)})->status, -2708);
  EXPECT_EQ(service_->db().GetBaseLen(), before);
  const std::vector<WireReply> got = Write(c, 0, 1);
  ASSERT_EQ(got.back().status, 0);
  EXPECT_GT(service_->db().GetBaseLen(), before);
  EXPECT_LE(service_->db().GetBaseLen(), before + 60000);
  // At the bound, a request to grow is refused and changes nothing.
  const uint32_t grown = service_->db().GetBaseLen();
  EXPECT_EQ(c.Call(17, {U32(before + 60000 - grown)})->status, -2708);
  EXPECT_EQ(service_->db().GetBaseLen(), grown);
}

// The notice goes out before the database lock is asked for; of two
// sessions short of space at once, one grows the file and the other finds
// room under the lock.
TEST_P(Growth, TwoSessionsShortOfSpaceGrowItOnce) {
  Start(1000000);
  const uint32_t before = service_->db().GetBaseLen();
  TestClient holder = Open(kNew), a = Open(kNew), b = Open(kNew);
  ASSERT_EQ(holder.Call(kBaseLockCode, {U16(1), U16(0)})->status, 0);  // the database lock, shared
  a.Send(EncodeRequest(13, {U16(0), Raw(Small(1))}));
  b.Send(EncodeRequest(13, {U16(1), Raw(RecordOf(kMediumLength, 2))}));
  for (TestClient* c : {&a, &b}) {
    std::optional<WireReply> r = c->Read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, kNotice);
  }
  EXPECT_EQ(service_->db().GetBaseLen(), before);
  // Both wait for the lock (each hears that once), then the holder lets go.
  for (TestClient* c : {&a, &b}) {
    std::optional<WireReply> r = c->Read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, -2703);
  }
  ASSERT_EQ(holder.Call(kBaseLockCode, {U16(0), U16(0)})->status, 0);
  for (TestClient* c : {&a, &b}) {
    std::optional<WireReply> r = c->Read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, 13);
    EXPECT_EQ(r->status, 0);
  }
  EXPECT_EQ(service_->db().GetBaseLen(), Grown(before));
}

TEST_P(Growth, AClientThatStopsReadingHoldsBackNoOtherSessionsReads) {
  Start(1000000);
  TestClient quiet = Open(0x10007), other = Open(kNew);
  ASSERT_EQ(other.Call(13, {U16(0), Raw(Small(9))})->status, -2712);
  ASSERT_EQ(other.Read()->status, 0);
  service_->FillBelow(kThreshold, 3000000);
  // The quiet client writes, is told of the growth, and then asks for far
  // more than its socket holds without reading anything.
  std::vector<uint8_t> flood = EncodeRequest(13, {U16(0), Raw(Small(10))});
  for (int i = 0; i < 3000; ++i) {
    const std::vector<uint8_t> read = EncodeRequest(20, {U16(3), U32(1), U16(1)});
    flood.insert(flood.end(), read.begin(), read.end());
  }
  quiet.Send(flood);
  // Reads by another session of every file, the quiet one's included (they
  // may wait while the file grows).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  int reads = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (uint16_t index : {0, 2, 3}) {
      std::optional<WireReply> r = CallThroughWaits(other, 9, {U16(index), U16(1)});
      ASSERT_TRUE(r.has_value()) << "a read was held back";
      EXPECT_EQ(r->status, 0);
      ++reads;
    }
  }
  EXPECT_GT(reads, 10);
}

INSTANTIATE_TEST_SUITE_P(Transports, Growth, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
