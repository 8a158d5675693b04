// The record reads over real sockets, local and TCP: each read code with and
// without data, status 1 and the end flags, positions of old and new
// clients, what bad input gets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "record_service.h"
#include "scratch_dir.h"
#include "foundation/guarded.h"
#include "server/csession.h"

namespace {

using namespace zvtest;

constexpr uint32_t kNew = 0x30000, kOld = 0x10004;
constexpr uint16_t kRead = 0x8000;  // the read flag of a new client's index word

constexpr uint32_t kKeys[] = {10, 20, 30, 40, 50};

class RecordReads : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<RecordService>(Root());
    writer_ = std::make_unique<TestClient>(service_->Open(GetParam(), kNew));
    ASSERT_TRUE(writer_->Connected());
    for (uint32_t k : kKeys) {
      std::optional<WireReply> r = writer_->Call(13, {U16(0), Raw(Small(k))});
      ASSERT_TRUE(r && r->status == 0);
      records_[k] = U32At(*r, 10);
    }
  }
  void TearDown() override {
    writer_.reset();
    service_.reset();
    ScratchDir::TearDown();
  }
  std::unique_ptr<RecordService> service_;
  std::unique_ptr<TestClient> writer_;
  std::map<uint32_t, uint32_t> records_;  // key -> record position
};

// A read's reply as the protocol lays it out: what must be in it.
struct Expect {
  int16_t status = 0;
  uint16_t end = 0;
  uint32_t key = 0;          // the record reached; 0 none
  uint16_t word = 0;         // the position's index word
  bool data = false;         // the record follows
  bool zeros = false;        // record-length zero bytes follow
};

struct ReadCase {
  const char* name;
  int16_t code;
  std::vector<WireField> request;
  Expect expect;
  uint32_t from = 0;  // key of the position sent, codes 11, 12, 24
};

TEST_P(RecordReads, EveryReadCodeWithAndWithoutData) {
  const uint16_t w0 = kRead | 0;
  const std::vector<ReadCase> cases = {
      {"7 mode 12 past the last key: the last record, end 1, status 0", 7,
       {U16(12), U16(0), Raw(Key(99))}, {0, 1, 50, w0, true}},
      {"7 mode 11 without the exact key: the record before, status 1", 7,
       {U16(11), U16(0), Raw(Key(25))}, {1, 0, 20, w0, true}},
      {"7 mode 17 exact", 7, {U16(17), U16(0), Raw(Key(30))}, {0, 0, 30, w0, true}},
      {"7 mode 9: the record below", 7, {U16(9), U16(0), Raw(Key(30))}, {0, 0, 20, w0, true}},
      {"7 mode 10 over the duplicated index skips equal keys", 7,
       {U16(10), U16(1), Raw(std::string("\0\0\0\x0a", 4))}, {1, 1, 0, 1, false}},
      {"7 on an empty index: status 1, end 1, no data", 7, {U16(12), U16(2), Raw("k")},
       {1, 1, 0, 2, false}},
      {"8 the key exists", 8, {U16(0), Raw(Key(40))}, {0}},
      {"8 the key does not", 8, {U16(0), Raw(Key(41))}, {1}},
      {"9 without data: the fixed part and the position", 9, {U16(0), U16(0)}, {0, 0, 10, w0}},
      {"9 with data", 9, {U16(0), U16(1)}, {0, 0, 10, w0, true}},
      {"10 with data", 10, {U16(0), U16(7)}, {0, 0, 50, w0, true}},
      {"12 next with data", 12, {}, {0, 0, 20, w0, true}, 10},
      {"11 previous of the first: end 1, the position stays, no data", 11, {}, {0, 1, 10, w0, false}, 10},
      {"11 previous without data", 11, {}, {0, 0, 20, w0}, 30},
      {"18 position with data", 18, {U16(0), U32(0), U16(1)}, {0, 0, 30, w0, true}, 30},
      {"18 position without data", 18, {U16(0), U32(0), U16(0)}, {0, 0, 40, w0}, 40},
      {"20 rank 2 with data", 20, {U16(0), U32(2), U16(1)}, {0, 0, 20, w0, true}},
      {"20 rank past the end with data: status 1, end 1 and zeros", 20, {U16(0), U32(99), U16(1)},
       {1, 1, 0, 0, false, true}},
      {"24 two on", 24, {}, {0, 0, 30, w0, true}, 10},
      // The position and the count as the engine left them: the rank past
      // the end is refused before anything moves.
      {"24 past the end: status 1 in a normal reply", 24, {}, {1, 1, 40, w0, false}, 40},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WireField> request = c.request;
    // The position sent is the one a read of `from` answered.
    if (c.from) {
      std::optional<WireReply> at = writer_->Call(7, {U16(17), U16(0), Raw(Key(c.from))});
      ASSERT_TRUE(at && at->status == 0);
      const WirePos pos = PosAt(*at, 8);
      std::vector<WireField> p = PosFields(pos);
      if (c.code == 11 || c.code == 12) request = {U16(0), U16(c.expect.data ? 1 : 0)};
      if (c.code == 24)
        request = {U16(0), U32(2), U16(1)};
      if (c.code == 18) {
        request = c.request;
        request[1] = U32(pos.record);
      } else {
        request.insert(request.end(), p.begin(), p.end());
      }
    }
    std::optional<WireReply> r = writer_->Call(c.code, request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, static_cast<uint16_t>(c.code));
    EXPECT_EQ(r->status, c.expect.status);
    // Layouts by code: the fixed part's size, where the end flag and the
    // position stand.
    size_t fixed = 18, end_at = 6, pos_at = 8;
    if (c.code == 8) fixed = 6;
    if (c.code == 18) fixed = 16, pos_at = 6;
    if (c.code == 24) fixed = 22;
    const size_t data = c.expect.data || c.expect.zeros ? kSmallLength : 0;
    EXPECT_EQ(r->length, fixed - 4 + data);
    if (c.code == 8) continue;
    if (c.code != 18) {
      EXPECT_EQ(U16At(*r, end_at), c.expect.end);
    }
    const WirePos pos = PosAt(*r, pos_at);
    EXPECT_EQ(pos.record, c.expect.key ? records_[c.expect.key] : 0u);
    EXPECT_EQ(pos.word, c.expect.word);
    if (c.expect.key) {
      EXPECT_NE(pos.cursor, 0u);
    }
    if (c.expect.data) {
      EXPECT_EQ(BytesFrom(*r, fixed), Bytes(Small(c.expect.key)));
    }
    if (c.expect.zeros) {
      EXPECT_EQ(BytesFrom(*r, fixed), std::vector<uint8_t>(kSmallLength, 0));
    }
    if (c.code == 24) {
      EXPECT_EQ(U32At(*r, 18), c.expect.status ? 0u : 2u);  // entries moved
    }
  }
}

TEST_P(RecordReads, CountsAndTests) {
  std::optional<WireReply> r = writer_->Call(21, {U16(0), U16(0)});
  ASSERT_TRUE(r && r->status == 0 && r->length == 6);
  EXPECT_EQ(U32At(*r, 6), 5u);
  r = writer_->Call(22, {U16(0), U32(records_[20]), U32(records_[40])});
  ASSERT_TRUE(r && r->status == 0 && r->length == 6);
  uint32_t count = 0;
  service_->db().Count(0, records_[20], records_[40], &count);
  EXPECT_EQ(U32At(*r, 6), count);
  EXPECT_GE(count, 2u);
  for (uint32_t k : {10u, 30u, 50u}) {
    r = writer_->Call(23, {U16(0), U32(records_[k])});
    ASSERT_TRUE(r && r->status == 0 && r->length == 4);
    int16_t flags = 0;
    service_->db().LastFirst(0, records_[k], &flags);
    EXPECT_EQ(static_cast<int16_t>(U16At(*r, 6)), flags) << k;
  }
}

TEST_P(RecordReads, TheCellWalkSendsWhatItRead) {
  // A vrac past the 16384-byte buffer: its cell is reported, not read.
  const std::string big(20000, 'v');
  ASSERT_EQ(GuardedStatus([&] { service_->db().WriteVrac(1, static_cast<int16_t>(big.size()), big.data()); }), 0);
  // From the first cell on: records send their file's record length, other
  // cells the size reported, within the 16384-byte buffer.
  uint32_t at = 0;
  size_t records = 0, past_buffer = 0;
  for (int step = 0; step < 200; ++step) {
    std::optional<WireReply> r = writer_->Call(19, {U16(0), U32(at)});
    ASSERT_TRUE(r.has_value());
    if (r->status != 0) break;
    const uint16_t size = U16At(*r, 6), kind = U16At(*r, 12), number = U16At(*r, 14);
    at = U32At(*r, 8);
    const size_t sent = r->length - 12u;
    if (kind == 1) {
      ++records;
      EXPECT_EQ(number, 0);
      EXPECT_EQ(sent, kSmallLength);
      const std::vector<uint8_t> bytes = BytesFrom(*r, 16);
      EXPECT_EQ(bytes, Bytes(Small(static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3])));
    } else {
      EXPECT_EQ(sent, std::min<size_t>(size, 16384));
      if (size > 16384) {
        ++past_buffer;
        EXPECT_EQ(BytesFrom(*r, 16), std::vector<uint8_t>(16384, 0));
      }
    }
  }
  EXPECT_EQ(records, 5u);
  EXPECT_EQ(past_buffer, 1u);
}

TEST_P(RecordReads, BadInputIsRefusedBeforeAnyLock) {
  struct Case {
    const char* name;
    int16_t code;
    std::vector<WireField> request;
    int16_t status;
  };
  const std::vector<Case> cases = {
      {"an index that does not exist", 9, {U16(40), U16(0)}, -2374},
      {"a temporary index of nobody", 12, {U16(0xFFFF), U16(0), Zeros(10)}, -2374},
      {"a mode outside the key reads", 7, {U16(13), U16(0), Raw(Key(10))}, -2708},
      {"mode 17 without the key", 7, {U16(17), U16(0), Raw(Key(11))}, -2607},
      {"a position naming no record", 12, {U16(0), U16(1), Zeros(10)}, -2411},
      {"a key past 128 bytes", 8, {U16(0), Raw(std::string(129, 'k'))}, -2619},
      {"a request shorter than its fixed part", 20, {U16(0), U32(1)}, -2619},
      {"a file that does not exist", 21, {U16(0), U16(9)}, -2426},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<WireReply> r = writer_->Call(c.code, c.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, static_cast<uint16_t>(c.code));
    EXPECT_EQ(r->length, 2);
    EXPECT_EQ(r->status, c.status);
  }
  // Nothing was left held: a write of the file goes through.
  EXPECT_EQ(writer_->Call(13, {U16(0), Raw(Small(60))})->status, 0);
}

TEST_P(RecordReads, OldClientsNameTemporaryIndexesByOneByte) {
  TestClient old = service_->Open(GetParam(), kOld);
  ASSERT_TRUE(old.Connected());
  // The session's slot, from what the server knows of it.
  auto& db = service_->db();
  const auto sessions = db.AttachedSessions();
  ASSERT_EQ(sessions.size(), 2u);
  const uint16_t slot = sessions[1]->slot;
  const uint16_t other_slot = sessions[0]->slot;
  ZorvikCore::DEFSSINDEX segment{};
  segment.offset = 0;
  segment.length = 4;
  segment.type = 20;
  int16_t mine = 0, theirs = 0;
  ASSERT_EQ(db.NewSessionTempIndex(slot, 0, 0, 0, &segment, 0, 0, &mine), 0);
  ASSERT_EQ(db.NewSessionTempIndex(other_slot, 0, 0, 0, &segment, 0, 0, &theirs), 0);
  ASSERT_LT(mine, 0);
  const auto wire = static_cast<uint16_t>(127 - mine);
  // Filled from index 0 over the whole range: it holds the file's records.
  std::optional<WireReply> r = old.Call(9, {U16(wire), U16(1)});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->status, 0);
  EXPECT_EQ(PosAt(*r, 8).word >> 8, wire);
  // Another session's temporary index is not reached.
  r = old.Call(9, {U16(static_cast<uint16_t>(127 - theirs)), U16(0)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, -2374);
  // Index 0 is 0 for both; the read flag stands in the low byte.
  r = old.Call(9, {U16(0), U16(0)});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(PosAt(*r, 8).word, 0x0001);
  EXPECT_EQ(PosAt(*r, 8).record, records_[10]);
}

INSTANTIATE_TEST_SUITE_P(Transports, RecordReads, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
