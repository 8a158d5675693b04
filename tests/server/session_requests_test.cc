// Notices, temporary files, the tree check, growth sizes, protection words,
// auxiliary fields and data, and the entries of temporary indexes, served
// to clients of each class over both transports: the replies byte for
// byte, one session's objects kept from another's requests, what bad
// values get (the database unchanged), and writes that stop at the largest
// database size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/descriptors.h"
#include "engine/tree_report.h"
#include "foundation/guarded.h"
#include "record_service.h"
#include "scratch_dir.h"
#include "server/server_state.h"

namespace {

using namespace zvtest;

constexpr uint32_t kNew = 0x30000;
constexpr uint32_t kShort = 0x20000;  // short layouts, new numbering, 48-byte definitions
constexpr uint32_t kOld = 0x10005;    // 34-byte index definitions, old numbering
constexpr uint32_t kNoRange = 0xFFFFFFFF;

// A 34- or 66-byte index definition: the last segment, then {offset,
// length, type} per segment.
std::string Definition(int16_t last, uint16_t offset, uint8_t length, size_t size) {
  std::string d(size, '\0');
  d[0] = static_cast<char>(static_cast<uint16_t>(last) >> 8);
  d[1] = static_cast<char>(last);
  d[2] = static_cast<char>(offset >> 8);
  d[3] = static_cast<char>(offset);
  d[4] = static_cast<char>(length);
  d[5] = 20;  // unsigned bytes
  return d;
}

// A 38-byte auxiliary-field definition of a 32-bit integer.
std::string AuxDef(uint16_t number, const std::string& name) {
  std::string d(38, '\0');
  d[1] = 4;
  d[3] = 2;
  d[4] = static_cast<char>(number >> 8);
  d[5] = static_cast<char>(number);
  d.replace(6, name.size(), name);
  return d;
}

// The status of the reply to a request.
int16_t Status(TestClient& c, int16_t code, const std::vector<WireField>& payload) {
  std::optional<WireReply> r = c.Call(code, payload);
  if (!r) return 1000;
  EXPECT_EQ(r->code, code);
  return r->status;
}

class SessionRequests : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    RecordService::Options options;
    options.aux_spare = 8;
    service_ = std::make_unique<RecordService>(Root(), options);
  }
  void TearDown() override {
    service_.reset();
    ScratchDir::TearDown();
  }
  TestClient Open(uint32_t version = kNew) {
    TestClient c = service_->Open(GetParam(), version);
    EXPECT_TRUE(c.Connected());
    return c;
  }
  // A record of file 0 written by the client: its position.
  static uint32_t Write(TestClient& c, uint32_t key) {
    std::optional<WireReply> r = c.Call(13, {U16(0), Raw(Small(key))});
    if (!r || r->status != 0) return 0;
    return PosAt(*r, 6).record;
  }
  // A temporary index over bytes 4-7 of file 0 for the session of `slot`.
  int16_t TempIndex(uint16_t slot) {
    ZorvikCore::DEFSSINDEX segment{4, 4, 20};
    int16_t number = 0;
    EXPECT_EQ(GuardedStatus([&] {
                service_->db().NewSessionTempIndex(slot, 0, -1, 0, &segment, kNoRange, kNoRange, &number);
              }),
              0);
    return number;
  }
  // Under the temporary objects' mutex: sessions make and dispose of theirs.
  uint32_t Entries(int16_t index) {
    uint32_t count = 0;
    service_->db().LockTempObjects();
    EXPECT_EQ(GuardedStatus([&] { service_->db().GetNbElem(0, index, &count); }), 0);
    service_->db().UnlockTempObjects();
    return count;
  }
  // The database file as it stands, every logged write in place.
  std::vector<uint8_t> FileBytes() {
    service_->db().Checkpoint();
    std::ifstream in(service_->db().GetBasePath().path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every permanent index passes the tree check.
  void ExpectTreesWhole() {
    for (int16_t i = 0; i < 4; ++i) {
      ZorvikCore::TreeReport report;
      EXPECT_EQ(GuardedStatus([&] { service_->db().CheckIndexTree(i, report); }), 0);
      EXPECT_TRUE(report.Clean()) << "index " << i;
    }
  }
  std::unique_ptr<RecordService> service_;
};

TEST_P(SessionRequests, NoticesByClientClass) {
  TestClient poster = Open(kShort);
  TestClient full = Open(kNew);
  TestClient old = Open(kShort);
  const uint16_t poster_slot = service_->SlotOf(0);
  // Nothing queued: the status 1 frame.
  std::optional<WireReply> r = full.Call(40, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->length, 2u);
  EXPECT_EQ(r->status, 1);
  // A file event reaches only those that registered the file.
  ASSERT_EQ(Status(full, 46, {U16(0)}), 0);
  ASSERT_EQ(Status(old, 46, {U16(0)}), 0);
  ASSERT_EQ(Status(poster, 39, {U16(0), U16(4), U16(0xFFFF), U16(0), U32(0x12345678)}), 0);
  r = full.Call(40, {});
  ASSERT_TRUE(r && r->status == 0);
  ASSERT_EQ(r->length, 50u);
  EXPECT_EQ(U16At(*r, 6), 0u);
  EXPECT_EQ(U16At(*r, 8), 4u);
  EXPECT_EQ(U32At(*r, 10), 0xFFFFFFFFu);  // the value word, sign-extended
  for (size_t w = 1; w < 8; ++w) EXPECT_EQ(U32At(*r, 10 + 4 * w), 0u);
  EXPECT_EQ(U16At(*r, 42), 0u);
  EXPECT_EQ(U32At(*r, 44), 0x12345678u);
  EXPECT_EQ(U16At(*r, 48), poster_slot);
  r = old.Call(40, {});
  ASSERT_TRUE(r && r->status == 0);
  ASSERT_EQ(r->length, 18u);
  EXPECT_EQ(U16At(*r, 8), 4u);
  EXPECT_EQ(U16At(*r, 10), 0xFFFFu);
  EXPECT_EQ(U32At(*r, 12), 0x12345678u);
  EXPECT_EQ(U16At(*r, 16), poster_slot);
  // A vrac event carries the vrac's recorded length, whatever is sent, and
  // no value word.
  ASSERT_EQ(GuardedStatus([&] { service_->db().WriteVrac(2, 10, "0123456789"); }), 0);
  ASSERT_EQ(Status(old, 39, {U16(2), U16(8), U16(77), U16(0), U32(5)}), 0);
  r = full.Call(40, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U16At(*r, 6), 2u);
  EXPECT_EQ(U16At(*r, 8), 8u);
  EXPECT_EQ(U32At(*r, 10), 0u);
  EXPECT_EQ(U16At(*r, 42), 10u);
  EXPECT_EQ(U32At(*r, 44), 5u);
  // The full form's data and extra as sent, to a short-form reader.
  ASSERT_EQ(Status(full, 39, {U16(9), U16(10), U16(77), Raw(std::string(32, '\x11')), U16(0), U32(6)}), 0);
  r = poster.Call(40, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U16At(*r, 8), 8u);  // the vrac event first
  r = poster.Call(40, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U16At(*r, 8), 10u);
  EXPECT_EQ(U16At(*r, 10), 0x1111u);
  EXPECT_EQ(U32At(*r, 12), 6u);
  // The sequence counts every queued notice.
  r = full.Call(43, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(r->length, 6u);
  EXPECT_EQ(U32At(*r, 6), 3u);
  // A short-form value word for another kind: the data's first word.
  ASSERT_EQ(Status(old, 39, {U16(9), U16(11), U16(3), U16(0), U32(1)}), 0);
  // full's own post before it is passed over.
  r = full.Call(40, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U16At(*r, 8), 11u);
  EXPECT_EQ(U32At(*r, 10), 3u);
  EXPECT_EQ(U16At(*r, 42), 0u);
  // A cancel outside a wait: no answer at all; the next request is served.
  full.Send(EncodeRequest(42, {}));
  EXPECT_TRUE(full.Quiet(300));
  EXPECT_EQ(Status(full, 29, {}), 0);
}

TEST_P(SessionRequests, RegistrationsCountAndTheLastOneDrains) {
  TestClient poster = Open();
  TestClient reader = Open();
  ASSERT_EQ(Status(reader, 46, {U16(1)}), 0);
  ASSERT_EQ(Status(reader, 46, {U16(1)}), 0);
  const auto post = [&] { ASSERT_EQ(Status(poster, 39, {U16(1), U16(5), U16(0), Zeros(32), U16(0), U32(9)}), 0); };
  post();
  ASSERT_EQ(Status(reader, 47, {U16(1)}), 0);
  // Still registered: a second event is queued, and the first stays.
  post();
  ASSERT_EQ(Status(reader, 47, {U16(1)}), 0);
  EXPECT_EQ(reader.Call(40, {})->status, 1);
  // No longer registered: nothing more is queued for it.
  post();
  EXPECT_EQ(reader.Call(40, {})->status, 1);
  // A third unregister finds the count at 0 and changes nothing.
  EXPECT_EQ(Status(reader, 47, {U16(1)}), 0);
}

TEST_P(SessionRequests, TemporaryFilesByClientClass) {
  struct Case {
    uint32_t version;
    size_t definition;  // bytes sent per definition
    size_t reply;       // the reply's length field
  };
  const Case cases[] = {{kOld, 34, 36}, {kShort, 66, 36}, {kNew, 66, 2 + 2 + 2 * 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    TestClient c = Open(k.version);
    std::vector<WireField> request = {U16(40), U16(2)};
    request.push_back(Raw(Definition(0, 0, 4, k.definition)));
    request.push_back(Raw(Definition(0, 8, 4, k.definition)));
    std::optional<WireReply> r = c.Call(44, request);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 0);
    ASSERT_EQ(r->length, k.reply);
    const bool listed = k.reply != 36;
    const uint16_t file = U16At(*r, listed ? 6 : 38);
    const uint16_t first = U16At(*r, listed ? 8 : 6), second = U16At(*r, listed ? 10 : 8);
    EXPECT_NE(first, second);
    if (!listed) {
      for (size_t i = 2; i < 16; ++i) EXPECT_EQ(U16At(*r, 6 + 2 * i), 0u);
    }
    // Old clients see temporary numbers from 128 on; the others negative.
    EXPECT_GE(file, k.version == kOld ? 128u : 0x8000u);
    // A record written in the file is found through its second index.
    std::string record(40, '\0');
    record[11] = 7;
    r = c.Call(13, {U16(file), Raw(record)});
    ASSERT_TRUE(r && r->status == 0);
    r = c.Call(9, {U16(second), U16(1)});
    ASSERT_TRUE(r && r->status == 0);
    EXPECT_EQ(BytesFrom(*r, 18), Bytes(record));
    EXPECT_EQ(Status(c, 45, {U16(file)}), 0);
    EXPECT_EQ(Status(c, 45, {U16(file)}), -2426);
    EXPECT_EQ(Status(c, 9, {U16(second), U16(1)}), -2374);
  }
}

TEST_P(SessionRequests, AuxiliaryFieldsAndData) {
  const std::string defs = AuxDef(1, "Count") + AuxDef(2, "Total");
  {
    TestClient c = Open(kShort);
    c.Send(EncodeRequest(54, {U16(0), U16(2), Raw(defs)}));
    std::optional<WireReply> r = c.Read();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 0);
    // Three files, two definitions: counted 38 bytes each, sent as 48.
    ASSERT_EQ(r->length, 4 + 4 * 3 + 38 * 2);
    EXPECT_EQ(U16At(*r, 6), 2u);
    const std::vector<uint8_t> table = BytesFrom(*r, 8);
    std::optional<std::vector<uint8_t>> rest = c.ReadRaw(2 * 10);
    ASSERT_TRUE(rest.has_value());
    std::vector<uint8_t> sent(table.begin() + 12, table.end());
    sent.insert(sent.end(), rest->begin(), rest->end());
    ASSERT_EQ(sent.size(), 96u);
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 2}));
    EXPECT_EQ(U16At(*r, 8 + 6), 0u);
    EXPECT_EQ(U16At(*r, 8 + 10), 0u);
    for (size_t d = 0; d < 2; ++d)
      EXPECT_EQ(std::string(sent.begin() + 48 * d, sent.begin() + 48 * d + 38), defs.substr(38 * d, 38));
    EXPECT_EQ(Status(c, 4, {}), 0);
  }
  // Old definitions clients get 38-byte entries.
  TestClient old = Open(0x10009);
  old.Send(EncodeRequest(54, {U16(0), U16(2), Raw(defs)}));
  std::optional<WireReply> r = old.Read();
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(BytesFrom(*r, 20), Bytes(defs));
  EXPECT_TRUE(old.Quiet(200));
  // What the engine refuses, with the section ended.
  EXPECT_EQ(Status(old, 54, {U16(3), U16(1), Raw(AuxDef(1, "A"))}), -2426);
  std::string bad = AuxDef(1, "A");
  bad[3] = 11;  // a type auxiliary fields cannot have
  EXPECT_EQ(Status(old, 54, {U16(1), U16(1), Raw(bad)}), -2612);
  EXPECT_EQ(service_->db().ExclusiveDepth(), 0);

  const uint32_t record = Write(old, 1);
  ASSERT_NE(record, 0u);
  r = old.Call(55, {U16(0), U32(record), U16(1)});
  ASSERT_TRUE(r.has_value());
  if (r->status != 0) {
    EXPECT_EQ(r->length, 2u);
  }
  const std::string data = "\x01\x02\x03\x04\x05\x06\x07\x08";
  EXPECT_EQ(Status(old, 56, {U16(0), U32(record), U16(1), Raw(data)}), 0);
  r = old.Call(55, {U16(0), U32(record), U16(0)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->length, 2u);
  EXPECT_EQ(r->status, 0);
  r = old.Call(55, {U16(0), U32(record), U16(1)});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(r->length, 2u + 8u);
  EXPECT_EQ(BytesFrom(*r, 6), Bytes(data));
  // Protection words.
  EXPECT_EQ(Status(old, 53, {U16(0), U32(record), U16(0x55AA)}), 0);
  r = old.Call(52, {U16(0), U32(record)});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(r->length, 4u);
  EXPECT_EQ(U16At(*r, 6), 0x55AAu);
}

TEST_P(SessionRequests, LengthsGrowthSizesAndTheTreeCheck) {
  TestClient c = Open();
  std::optional<WireReply> r = c.Call(49, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(r->length, 6u);
  EXPECT_EQ(U32At(*r, 6), service_->db().GetBaseLen());
  EXPECT_EQ(Status(c, 50, {U32(0xFFFFFFFF)}), 0);
  r = c.Call(51, {});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U32At(*r, 6), 0xFFFFFFFFu);
  for (uint32_t k = 1; k <= 5; ++k) ASSERT_NE(Write(c, k), 0u);
  // Shared: the check would read blocks others write.
  EXPECT_EQ(Status(c, 48, {U16(0)}), -2702);
  ASSERT_EQ(Status(c, 28, {U16(1)}), 0);
  r = c.Call(48, {U16(0)});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(U32At(*r, 6), 5u);
  ASSERT_EQ(Status(c, 28, {U16(0)}), 0);
}

TEST_P(SessionRequests, EntriesOfATemporaryIndex) {
  TestClient c = Open();
  const uint32_t first = Write(c, 1), second = Write(c, 2);
  ASSERT_NE(second, 0u);
  const int16_t index = TempIndex(service_->SlotOf(0));
  ASSERT_LT(index, 0);
  ASSERT_EQ(GuardedStatus([&] { service_->db().AddIndex(index, first, nullptr, nullptr); }), 0);
  ASSERT_EQ(GuardedStatus([&] { service_->db().AddIndex(index, second, nullptr, nullptr); }), 0);
  const auto first_key = [&] {
    std::optional<WireReply> r = c.Call(9, {U16(static_cast<uint16_t>(index)), U16(1)});
    return r && r->status == 0 ? PosAt(*r, 8).record : 0u;
  };
  // Record 2's key (byte 7 is key % 20) sorts after record 1's.
  EXPECT_EQ(first_key(), first);
  // Length 10: four key bytes, zeros after; record 2 moves first.
  EXPECT_EQ(Status(c, 109, {U16(static_cast<uint16_t>(index)), U32(second), Raw(std::string(4, '\0'))}), 0);
  EXPECT_EQ(first_key(), second);
  // Length 6: the key of the record itself, back after record 1.
  EXPECT_EQ(Status(c, 109, {U16(static_cast<uint16_t>(index)), U32(second)}), 0);
  EXPECT_EQ(first_key(), first);
  EXPECT_EQ(Status(c, 110, {U16(static_cast<uint16_t>(index)), U32(first)}), 0);
  EXPECT_EQ(first_key(), second);
  EXPECT_EQ(Entries(index), 1u);
  EXPECT_EQ(Status(c, 110, {U16(static_cast<uint16_t>(index)), U32(first)}), -2409);
  EXPECT_EQ(Status(c, 109, {U16(static_cast<uint16_t>(index)), U32(first)}), -2410);
}

TEST_P(SessionRequests, NoSessionReachesAnothersObjects) {
  TestClient a = Open();
  TestClient b = Open();
  const uint32_t record = Write(a, 1);
  const int16_t index = TempIndex(service_->SlotOf(0));
  ASSERT_EQ(GuardedStatus([&] { service_->db().AddIndex(index, record, nullptr, nullptr); }), 0);
  std::optional<WireReply> r =
      a.Call(44, {U16(40), U16(1), Raw(Definition(0, 0, 4, 66))});
  ASSERT_TRUE(r && r->status == 0);
  const uint16_t file = U16At(*r, 6), file_index = U16At(*r, 8);
  std::string temp_record(40, 'x');
  ASSERT_EQ(Status(a, 13, {U16(file), Raw(temp_record)}), 0);
  const auto wi = static_cast<uint16_t>(index);
  const std::vector<std::pair<int16_t, std::vector<WireField>>> refused = {
      {45, {U16(file)}},
      {48, {U16(wi)}},
      {48, {U16(file_index)}},
      {109, {U16(wi), U32(record)}},
      {110, {U16(wi), U32(record)}},
      {52, {U16(file), U32(8)}},
      {53, {U16(file), U32(8), U16(1)}},
      {55, {U16(file), U32(8), U16(1)}},
      {56, {U16(file), U32(8), U16(0)}},
      {46, {U16(file)}},
      {47, {U16(file)}},
      {9, {U16(file_index), U16(1)}},
  };
  for (const auto& [code, payload] : refused) {
    SCOPED_TRACE(code);
    const int16_t status = Status(b, code, payload);
    EXPECT_TRUE(status == -2426 || status == -2374) << status;
  }
  // A's objects are whole.
  EXPECT_EQ(Entries(index), 1u);
  r = a.Call(9, {U16(file_index), U16(1)});
  ASSERT_TRUE(r && r->status == 0);
  EXPECT_EQ(BytesFrom(*r, 18), Bytes(temp_record));
  EXPECT_EQ(Status(a, 45, {U16(file)}), 0);
}

TEST_P(SessionRequests, BadValuesChangeNothing) {
  TestClient c = Open();
  const uint32_t record = Write(c, 1);
  ASSERT_NE(record, 0u);
  ASSERT_EQ(Status(c, 54, {U16(0), U16(1), Raw(AuxDef(1, "Count"))}), 0);
  ASSERT_TRUE(c.ReadRaw(10).has_value());  // the 48-byte entry's rest
  TestClient short_form = Open(kShort);
  TestClient old = Open(kOld);
  const int16_t index = TempIndex(service_->SlotOf(0));
  const auto wi = static_cast<uint16_t>(index);
  const std::vector<uint8_t> before = FileBytes();
  struct Row {
    uint32_t version;
    int16_t code;
    std::vector<WireField> payload;
    int16_t status;
  };
  const std::string long_defs = [] {
    std::string s;
    for (int i = 0; i < 17; ++i) s += Definition(0, 0, 4, 66);
    return s;
  }();
  const std::vector<Row> rows = {
      {kNew, 28, {U16(2)}, -2430},
      {kNew, 28, {U16(0x8001)}, -2430},
      {kNew, 28, {U16(1)}, -2702},
      {kNew, 111, {}, -2702},
      {kNew, 112, {}, -2504},
      {kNew, 39, {U16(0), U16(12), U16(0), Zeros(32), U16(0), U32(0)}, -2430},
      {kNew, 39, {U16(0), U16(13), U16(0), Zeros(32), U16(0), U32(0)}, -2430},
      {kShort, 39, {U16(0), U16(14), U16(0), U16(0), U32(0)}, -2430},
      {kNew, 39, {U16(7), U16(8), U16(0), Zeros(32), U16(0), U32(0)}, -2376},
      {kShort, 39, {U16(0xFFFF), U16(7), U16(0), U16(0), U32(0)}, -2376},
      {kShort, 44, {U16(40), U16(17), Raw(long_defs)}, -2430},
      {kOld, 44, {U16(40), U16(1), Raw(Definition(8, 0, 4, 34))}, -2633},
      {kNew, 44, {U16(40), U16(1), Raw(Definition(16, 0, 4, 66))}, -2633},
      {kNew, 44, {U16(40), U16(1), Raw(Definition(-1, 0, 4, 66))}, -2633},
      {kNew, 44, {U16(40), U16(1), Raw(Definition(0, 38, 4, 66))}, -2633},
      {kNew, 44, {U16(16385), U16(0)}, -2632},
      {kNew, 45, {U16(0)}, -2426},
      {kNew, 45, {U16(0xFFF0)}, -2426},
      {kNew, 46, {U16(3)}, -2426},
      {kNew, 46, {U16(0xFFFF)}, -2426},
      {kNew, 47, {U16(99)}, -2426},
      {kNew, 48, {U16(4)}, -2374},
      {kNew, 48, {U16(0xFFF0)}, -2374},
      {kNew, 52, {U16(5), U32(record)}, -2426},
      {kNew, 52, {U16(0), U32(record + 2)}, -2411},
      {kNew, 53, {U16(0), U32(record + 2), U16(1)}, -2411},
      {kNew, 53, {U16(1), U32(record), U16(1)}, -2411},
      {kNew, 54, {U16(0), U16(1), Raw(AuxDef(1, "Other"))}, -2702},
      {kNew, 55, {U16(9), U32(record), U16(1)}, -2426},
      {kNew, 55, {U16(0), U32(7), U16(1)}, -2411},
      {kNew, 56, {U16(0), U32(record), U16(1), Raw("\x01\x02\x03")}, -2619},
      {kNew, 56, {U16(0), U32(record + 2), U16(1), Raw("\x01\x02\x03\x04")}, -2411},
      {kNew, 109, {U16(9), U32(record)}, -2374},
      {kNew, 109, {U16(wi), U32(record)}, -2410},
      {kNew, 110, {U16(wi), U32(record)}, -2409},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code) + " status " + std::to_string(row.status));
    TestClient& client = row.version == kNew ? c : row.version == kShort ? short_form : old;
    EXPECT_EQ(Status(client, row.code, row.payload), row.status);
    // The session goes on.
    std::optional<WireReply> r = client.Call(29, {});
    ASSERT_TRUE(r && r->status == 0);
  }
  // Without a database.
  TestClient none = GetParam() == Transport::kLocal ? TestClient::Local(service_->server().PipePath())
                                                    : TestClient::Tcp(service_->server().Port());
  ASSERT_TRUE(ConnectAs(none, "user", "station").has_value());
  for (const int16_t code : {29, 40, 43, 49, 51, 111, 112}) EXPECT_EQ(Status(none, code, {}), -2013) << code;
  EXPECT_EQ(Status(none, 28, {U16(0)}), -2013);
  EXPECT_EQ(Status(none, 45, {U16(0xFFFF)}), -2013);
  EXPECT_EQ(Status(none, 110, {U16(0xFFFF), U32(8)}), -2013);
  EXPECT_EQ(FileBytes(), before);
  ExpectTreesWhole();
  EXPECT_EQ(Entries(index), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionRequests, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

// Growth asked without limit stops at the largest database size: the writes
// that find no room are refused and everything written stays.
class GrowthBound : public ScratchDir, public ::testing::WithParamInterface<Transport> {};

TEST_P(GrowthBound, WritesAndAuxiliaryDataStopAtTheLargestSize) {
  const uint32_t start = 1 << 20;
  RecordService::Options options;
  options.min_size = start;
  options.aux_spare = 4;
  // The bound is set once the file's own length is known.
  uint32_t length = 0;
  std::filesystem::create_directories(Root() + "/sizer");
  std::filesystem::create_directories(Root() + "/bound");
  {
    RecordService sizer(Root() + "/sizer", options);
    length = sizer.db().GetBaseLen();
  }
  options.max_base_size = length + (1 << 20);
  auto service = std::make_unique<RecordService>(Root() + "/bound", options);
  TestClient c = service->Open(GetParam(), kNew);
  ASSERT_TRUE(c.Connected());
  ASSERT_EQ(Status(c, 54, {U16(2), U16(1), Raw(AuxDef(1, "Count"))}), 0);
  ASSERT_TRUE(c.ReadRaw(10).has_value());
  ASSERT_EQ(Status(c, 50, {U32(0xFFFFFFFF)}), 0);
  std::vector<uint32_t> written;
  int16_t refusal = 0;
  for (uint32_t key = 1; key < 2000 && refusal == 0; ++key) {
    std::optional<WireReply> r = c.Call(13, {U16(2), Raw(RecordOf(kLargeLength, key))});
    while (r && r->status == -2712) r = c.Read();
    ASSERT_TRUE(r.has_value());
    if (r->status != 0) {
      refusal = r->status;
      break;
    }
    const uint32_t pos = PosAt(*r, 6).record;
    written.push_back(pos);
    r = c.Call(56, {U16(2), U32(pos), U16(1), Raw(std::string("\0\0\0\x07", 4))});
    while (r && r->status == -2712) r = c.Read();
    ASSERT_TRUE(r.has_value());
    if (r->status != 0) refusal = r->status;
  }
  EXPECT_EQ(refusal, -2416);
  EXPECT_LE(service->db().GetBaseLen(), options.max_base_size);
  EXPECT_GT(written.size(), 200u);
  // Growth past the bound on request.
  std::optional<WireReply> r = c.Call(17, {U32(1 << 20)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, -2708);
  // Nothing written is lost.
  for (size_t i = 0; i < written.size(); i += 37) {
    r = c.Call(7, {U16(17), U16(3), Raw(RecordOf(kLargeLength, static_cast<uint32_t>(i + 1)).substr(0, 4))});
    ASSERT_TRUE(r && r->status == 0);
    EXPECT_EQ(BytesFrom(*r, 18), Bytes(RecordOf(kLargeLength, static_cast<uint32_t>(i + 1))));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, GrowthBound, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
