// Every request code over both transports, in one table: after a connect
// and a real open, each served code answers a valid request with its reply's
// length, a payload shorter or longer than its layout allows with its
// refusal, and the refused codes with -2701. A second session joins for the
// codes that answer about another one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/sdate.h"
#include "open_replies.h"
#include "replication_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

// A fixed date for the rows that send one (83, 89 and 91), so their payloads are the same on
// whatever day the test runs.
constexpr uint16_t kDate = MakeSDate(2024, 3, 9);
// Built by count, since a literal would stop at its first zero byte; 89, 91 and 108 send it as a
// field of 16 bytes.
const std::string kNoGuid(16, '\0');
// One key segment: bytes 0-3, binary.
const std::string kSegment("\x00\x00\x04\x14", 4);

// What the rows learn from earlier replies.
struct Context {
  // Given by the connect reply of session 1, so the rows that name that session (62, 64, 66 and
  // 69) have to come after it.
  uint16_t slot_b = 0;
  // Set in turn by 13 on file 0, 108 on file 0 and 13 on file 1. Later rows address these records
  // by number, so the three writes must stay ahead of them.
  WirePos first, second, identified;  // records written by the table
  // Set by 9, 12 and 10. Row 11 starts from it but does not move it, and 24 starts from where 10
  // left it.
  WirePos current;                    // the position a read left
  // The index number comes from the first frame of 25 and the file number from 44; the rows that
  // use them follow directly.
  uint16_t temp_index = 0, temp_file = 0;
  // Holds one entry at a time: 102 sets it for 103, then 104 replaces it for 105, so each pair
  // must stay in that order.
  uint32_t log_entry = 0;
};

using Payload = std::function<std::vector<WireField>(const Context&)>;
// For payloads known when the table is built. The lambda keeps its own copy of the fields, because
// the parameter is gone by the time the test calls it.
Payload Fixed(std::vector<WireField> f) {
  return [f](const Context&) { return f; };
}
// A function that returns no fields, not an empty std::function: the test calls every row's
// payload, and calling an empty one would throw.
const Payload kNone = Fixed({});

// One reply frame a row expects. The smallest is 6 bytes: 4 of code and length, then a 2-byte
// status, which is what the length field counts as 2.
struct Frame {
  int16_t code;
  size_t bytes;  // the whole frame, as its length field counts it
  int16_t status;
};
// One request and all it must answer. Rows share the two sessions, the database and the Context,
// so a row can depend on what earlier ones wrote, locked or learned; moving or removing one may
// break rows further down.
struct Row {
  int who;  // 0 or 1: the session that sends
  int16_t code;
  // Called just before the request is sent, so it sees what the checks of all earlier rows stored.
  Payload payload;
  // In order of arrival. An empty list means that silence is expected, and a frame may bear
  // another code than the request: 25 answers with a frame of 25 and one of 41.
  std::vector<Frame> frames;
  // Sent first when not empty: a payload its layout or the code refuses.
  std::vector<WireField> bad = {};
  // The default suits payloads that do not fit the layout. Where a well-formed payload is refused
  // for its value, the row gives another status, such as -2710 for slot 257 in 64. Rows without a
  // bad payload may hold 0 here, as it is then not compared.
  int16_t bad_status = -2619;
  // Read by count after the frames, or they would be taken for the next frame's header. For 54
  // that is 20 bytes: two definitions, each sent as 48 bytes but counted as 38.
  size_t tail = 0;  // bytes after the last frame that its length does not count
  // Sees the last frame only, and only when its status was the expected one. It may test the
  // reply, store something in the Context for later rows, or both.
  std::function<void(const WireReply&, Context&)> check = nullptr;
};
Frame One(int16_t code, size_t bytes, int16_t status = 0) { return {code, bytes, status}; }

std::vector<WireField> Concat(std::vector<WireField> a, const std::vector<WireField>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Names a record by file and number alone, 6 bytes in all, where PosFields adds a whole position
// of 10 bytes.
std::vector<WireField> FilePos(uint16_t file, const WirePos& pos) { return {U16(file), U32(pos.record)}; }

// Numbers are big-endian in two bytes each: length in 0-1, type in 2-3, field number in 4-5, then
// the name padded with zeros. A name of up to 32 characters keeps the definition at 38 bytes; a
// longer one would make the string grow.
std::string AuxDef(uint16_t number, const std::string& name) {
  std::string d(38, '\0');
  d[1] = 4;  // length
  d[3] = 2;  // type
  d[4] = static_cast<char>(number >> 8);
  d[5] = static_cast<char>(number);
  d.replace(6, name.size(), name);
  return d;
}

class RequestCodes : public ReplicatedDatabaseTest {
 protected:
  // A client that has sent nothing yet, because the connect is itself a row of the table and the
  // service's Client would already have made it. Within the fixture this name hides the free Raw
  // that builds a wire field; Rows is a free function, so its calls still reach that one.
  TestClient Raw() {
    TestClient c = GetParam() == Transport::kLocal ? TestClient::Local(service_->server().PipePath())
                                                   : TestClient::Tcp(service_->server().Port());
    EXPECT_TRUE(c.Connected());
    return c;
  }
};

// Builds the table in the order it runs. Frame sizes are spelled out as sums: a record reply of 16
// + 32 = 48 bytes is 4 of code and length, 2 of status, 10 of position and the record, and 18
// means one more 2-byte field before the position.
std::vector<Row> Rows() {
  // The rewrite changes bytes 8 to 11 only. The record keeps its length, and the bytes that index
  // 0 covers, 0 to 3, are not touched.
  const std::string record(Small(1)), rewritten(RecordOf(kSmallLength, 1).replace(8, 4, "xxxx"));
  const std::vector<WireField> connect = {U32(0x30000), Text("user", 34), Text("station", 34), U16(0), Raw("TEST"),
                                          U16(0)};
  // Both sessions send this same open, and the second must succeed while the first still has the
  // database open.
  const std::vector<WireField> open = {Text("a.zv", 260), U16(0)};
  // Computed from the same description the fixture saves as a.zv, so the count follows any change
  // to that description.
  const size_t tables = ExpectedOpenTables(testdb::Database(ReplicatedDescription()), 0x30000).size();
  // Here records is the number of files in the database: 69 answers 6 + 10 * 4 = 46 bytes. The
  // auxiliary data of file 0 takes 12 bytes, a field of 4 and one of 8.
  const size_t records = 4, record_length = kSmallLength, aux_length = 12;
  // A key of 129 bytes, which 7, 8, 26 and 109 must each refuse with -2619.
  const auto key129 = Raw(std::string(129, 'k'));
  // Reads the slot when the row runs; while the table is being built, no session has connected and
  // there is no slot to copy.
  const auto slot_b = [](const Context& x) { return std::vector<WireField>{U16(x.slot_b)}; };
  const auto at_first = [](const Context& x) { return FilePos(0, x.first); };
  const auto at_identified = [](const Context& x) { return FilePos(1, x.identified); };
  // Names the second record through the temporary index instead of its file, so the rows that use
  // it can only run once 25 has given the index number.
  const auto at_second_of_temp = [](const Context& x) {
    return std::vector<WireField>{U16(x.temp_index), U32(x.second.record)};
  };
  // Makes a check that stores the position found at byte `at` of the reply. Its users pass 8,
  // since a 2-byte field stands between the status and the position. The offset is captured by
  // value, because the check outlives this call.
  const auto move_to = [](size_t at) {
    return [at](const WireReply& r, Context& x) { x.current = PosAt(r, at); };
  };
  // Index 0, a count of 1 and the last stored position, which lets 12 go on from the record 9 read
  // and 11 from the one 12 reached.
  const auto from_current = [](const Context& x) {
    return Concat({U16(0), U16(1)}, PosFields(x.current));
  };
  // The initialisers go by position, so a row with a check must also write out its bad payload,
  // bad status and tail, even at their defaults. Lambdas that need a local of this function
  // capture it by value: the rows are called after it returns, when a reference would dangle.
  return {
      // Connect and open.
      {0, 1, Fixed(connect), {One(1, 8)}, {U32(0x30000), Zeros(10)}},
      {0, 3, Fixed(open), {One(3, 12)}, {Text("a.zv", 100)}, -2619, tables},
      // Records: writes, reads and the temporary index.
      {0, 13, Fixed({U16(0), Raw(record)}), {One(13, 16 + record_length)}, {U16(0), Raw(record.substr(1))},
       -2619, 0, [](const WireReply& r, Context& x) { x.first = PosAt(r, 6); }},
      {0, 108, Fixed({U16(0), Raw(kNoGuid), Raw(Small(2))}), {One(108, 16 + record_length)},
       {U16(0), Raw(kNoGuid), Raw(Small(2).substr(1))}, -2619, 0,
       [](const WireReply& r, Context& x) { x.second = PosAt(r, 6); }},
      {0, 13, Fixed({U16(kIdentifiedFile), Raw(IdentifiedRecord(7))}), {One(13, 16 + record_length)}, {}, 0, 0,
       [](const WireReply& r, Context& x) { x.identified = PosAt(r, 6); }},
      {0, 14, [=](const Context& x) { return Concat(Concat({U16(0)}, PosFields(x.first)), {Raw(rewritten)}); },
       {One(14, 48)}, {U16(0), Zeros(10), Raw(rewritten.substr(1))}},
      {0, 7, Fixed({U16(17), U16(0), Raw(Key(1))}), {One(7, 18 + record_length)}, {U16(17), U16(0), key129}},
      {0, 8, Fixed({U16(0), Raw(Key(1))}), {One(8, 6)}, {U16(0), key129}},
      {0, 9, Fixed({U16(0), U16(1)}), {One(9, 18 + record_length)}, {U16(0)}, -2619, 0, move_to(8)},
      {0, 12, from_current, {One(12, 18 + record_length)}, {U16(0), U16(1), Zeros(9)}, -2619, 0, move_to(8)},
      {0, 11, from_current, {One(11, 18 + record_length)}, {U16(0), U16(1), Zeros(9)}},
      {0, 10, Fixed({U16(0), U16(1)}), {One(10, 18 + record_length)}, {U16(0)}, -2619, 0, move_to(8)},
      {0, 24, [](const Context& x) { return Concat({U16(0), U32(0xFFFFFFFF), U16(1)}, PosFields(x.current)); },
       {One(24, 22 + record_length)}, {U16(0), U32(0xFFFFFFFF), U16(1), Zeros(9)}},
      {0, 18, [](const Context& x) { return std::vector<WireField>{U16(0), U32(x.first.record), U16(1)}; },
       {One(18, 16 + record_length)}, {U16(0), U32(0)}},
      {0, 19, [](const Context& x) { return std::vector<WireField>{U16(record_length), U32(x.first.record)}; },
       {One(19, 16 + record_length)}, {U16(0), U16(0)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 12), 1u) << "a record cell"; }},
      {0, 20, Fixed({U16(0), U32(1), U16(1)}), {One(20, 18 + record_length)}, {U16(0), U32(1)}},
      {0, 21, Fixed({U16(0), U16(0)}), {One(21, 10)}, {U16(0)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 6), 2u); }},
      {0, 22, [](const Context& x) { return std::vector<WireField>{U16(0), U32(x.first.record), U32(x.second.record)}; },
       {One(22, 10)}, {U16(0), U32(0), U16(0)}},
      {0, 23, at_first, {One(23, 8)}, {U16(0), U16(0)}},
      // A fill over index 0: the new index, the first record offered, then the second.
      {0, 25, Fixed({U16(0), U16(0), U32(0), U32(0), U16(1), U16(0), Raw(kSegment)}),
       {One(25, 8), One(41, 18 + record_length)}, {U16(0), U16(0), U32(0), U32(0), U16(1), U16(16), Raw(kSegment)},
       -2619, 0, nullptr},
      {0, 41, [](const Context& x) { return std::vector<WireField>{U16(x.temp_index), U16(1), U16(0)}; },
       {One(41, 18 + record_length)}, {U16(0), U16(1)}},
      {0, 26, at_second_of_temp, {One(26, 6)}, {U16(0), U32(0), key129}},
      {0, 109, [](const Context& x) { return std::vector<WireField>{U16(x.temp_index), U32(x.second.record), Raw(Key(2))}; },
       {One(109, 6)}, {U16(0), U32(0), key129}},
      {0, 67, at_second_of_temp, {One(67, 8)}, {U16(0), U16(0)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {0, 68, at_second_of_temp, {One(68, 8)}, {U16(0), U16(0)}},
      {0, 110, at_second_of_temp, {One(110, 6)}, {U16(0), U16(0)}},
      {0, 27, [](const Context& x) { return std::vector<WireField>{U16(x.temp_index)}; }, {One(27, 6)}, {Zeros(1)}},
      // A temporary file of one index.
      {0, 44, Fixed({U16(kSmallLength), U16(1), U16(0), Raw(kSegment), Zeros(60)}), {One(44, 2 * 1 + 8)},
       {U16(kSmallLength), U16(1), U16(0), Raw(kSegment), Zeros(59)}, -2619, 0,
       [](const WireReply& r, Context& x) { x.temp_file = U16At(r, 6); }},
      {0, 45, [](const Context& x) { return std::vector<WireField>{U16(x.temp_file)}; }, {One(45, 6)}, {Zeros(1)}},
      // Vracs, the file's length and growth, protections, auxiliary data.
      {0, 6, Fixed({U16(0), U16(4), Raw("abcd")}), {One(6, 6)}, {U16(0), U16(5), Raw("abcd")}},
      {0, 5, Fixed({U16(0), U16(4)}), {One(5, 10)}, {U16(0), U16(0xFFFF)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "abcd"); }},
      {0, 16, kNone, {One(16, 10)}},
      {0, 17, Fixed({U32(0)}), {One(17, 10)}, {U16(0)}},
      {0, 49, kNone, {One(49, 10)}},
      {0, 50, Fixed({U32(102400)}), {One(50, 6)}, {U16(1)}},
      {0, 51, kNone, {One(51, 10)}, {}, 0, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 6), 102400u); }},
      {0, 53, [](const Context& x) { return Concat(FilePos(0, x.first), {U16(3)}); }, {One(53, 6)}, {U16(0), U32(0)}},
      {0, 52, at_first, {One(52, 8)}, {U16(0), U16(0)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 3u); }},
      {0, 56, [=](const Context& x) { return Concat(FilePos(0, x.first), {U16(1), Raw(std::string(aux_length, 'a'))}); },
       {One(56, 6)}, {U16(0), U32(0), U16(1), Raw(std::string(aux_length - 1, 'a'))}},
      {0, 55, [](const Context& x) { return Concat(FilePos(0, x.first), {U16(1)}); }, {One(55, 6 + aux_length)},
       {U16(0), U32(0)}, -2619, 0,
       [=](const WireReply& r, Context&) { EXPECT_EQ(BytesFrom(r, 6), Bytes(std::string(aux_length, 'a'))); }},
      // Formulas and creators of the auxiliary fields, before 54 defines them anew.
      {0, 79, Fixed({U16(0), U16(1), Text("A+1", 4)}), {One(79, 6)}, {U16(0), U16(1), Raw(std::string(1024, 'f')), Zeros(1)}},
      {0, 80, Fixed({U16(0), U16(1)}), {One(80, 9)}, {U16(0)}},
      {0, 81, Fixed({U16(0), U16(1), U32(0x41424344)}), {One(81, 6)}, {U16(0), U16(1), U16(0)}},
      // Counted 38 bytes a definition, sent as 48.
      {0, 54, Fixed({U16(0), U16(2), Raw(AuxDef(1, "A") + AuxDef(2, "B"))}), {One(54, 8 + 4 * records + 38 * 2)},
       {U16(0), U16(2), Raw(AuxDef(1, "A"))}, -2619, 2 * 10},
      // A second session: notices, locks, messages and descriptions.
      {1, 1, Fixed(connect), {One(1, 8)}, {}, 0, 0, [](const WireReply& r, Context& x) { x.slot_b = U16At(r, 6); }},
      {1, 3, Fixed(open), {One(3, 12)}, {}, 0, tables},
      {0, 29, kNone, {One(29, 8)}, {}, 0, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 2u); }},
      {1, 46, Fixed({U16(0)}), {One(46, 6)}, {Zeros(1)}},
      {0, 39, Fixed({U16(0), U16(4), U16(0), Zeros(32), U16(0), U32(5)}), {One(39, 6)},
       {U16(0), U16(12), U16(0), Zeros(32), U16(0), U32(5)}, -2430},
      {0, 43, kNone, {One(43, 10)}},
      {1, 40, kNone, {One(40, 54)}, {}, 0, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 44), 5u); }},
      {1, 47, Fixed({U16(0)}), {One(47, 6)}, {Zeros(1)}},
      {1, 30, Fixed({U16(1), U16(2)}), {One(30, 6)}, {U16(1), U16(4)}, -2430},
      {0, 36, Fixed({U16(1)}), {One(36, 8)}, {Zeros(1)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {1, 30, Fixed({U16(2), U16(3)}), {One(30, 6)}},
      {0, 37, Fixed({U16(2)}), {One(37, 8)}, {Zeros(1)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {1, 32, [](const Context& x) { return std::vector<WireField>{U16(0), U16(4), U32(x.first.record)}; }, {One(32, 6)},
       {U16(0), U16(5), U32(0)}, -2430},
      {0, 38, at_first, {One(38, 8)}, {U16(0), U16(0)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {0, 69, slot_b, {One(69, 6 + 10 * records)}, {U16(257)}, -2710, 0,
       [](const WireReply& r, Context&) {
         // Each file has 10 bytes, starting at byte 6. File 1 therefore begins at 16 and the count
         // read here is at 22; file 2 begins at 26 and its count is at 30. Both locks come from
         // session 1's two requests 30, which must still be in force.
         EXPECT_EQ(U16At(r, 6 + 10 * 1 + 6), 1u) << "file 1 in mode 2";
         EXPECT_EQ(U16At(r, 6 + 10 * 2 + 4), 1u) << "file 2 in mode 3";
       }},
      {1, 33, [](const Context& x) { return std::vector<WireField>{U16(0), U16(4), U32(x.first.record)}; }, {One(33, 6)},
       {U16(0), U16(3), U32(0)}, -2504},
      {1, 31, Fixed({U16(1), U16(2)}), {One(31, 6)}, {U16(1), U16(1)}, -2504},
      {1, 31, Fixed({U16(2), U16(3)}), {One(31, 6)}, {U16(2)}},
      {1, 34, Fixed({U16(0), U16(3)}), {One(34, 6)}, {U16(0), U16(0)}, -2430},
      {1, 35, Fixed({U16(0), U16(3)}), {One(35, 6)}, {U16(1), U16(3)}, -2504},
      {0, 57, kNone, {One(57, 262)}},
      {1, 60, kNone, {One(60, 6)}},
      {0, 62, [](const Context& x) { return std::vector<WireField>{U16(x.slot_b), Raw("hello"), Zeros(1)}; },
       {One(62, 6)}, {U16(0), Raw("hello")}},
      {1, 63, kNone, {One(63, 264)}, {}, 0, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload.data() + 2)), "hello"); }},
      {1, 61, kNone, {One(61, 6)}},
      {1, 58, kNone, {One(58, 6)}},
      {1, 59, kNone, {One(59, 6)}},
      {0, 64, slot_b, {One(64, 40)}, {U16(257)}, -2710},
      {0, 65, kNone, {One(65, 136)}, {}, 0, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 2u); }},
      {0, 66, slot_b, {One(66, 42)}, {U16(0xFFFF)}, -2710},
      {1, 4, kNone, {One(4, 6)}},
      // Alone again: stamps, links, sites, the logs and the synchronisation.
      {0, 70, at_identified, {One(70, 8)}, {U16(1), U16(0)}, -2619, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {0, 71, at_identified, {One(71, 16)}, {U16(1), U16(0)}},
      {0, 72, kNone, {One(72, 6)}},
      {0, 73, kNone, {One(73, 10)}},
      {0, 82, Fixed({U16(0), U32(40)}), {One(82, 6)}, {U16(0), U16(0)}},
      {0, 74, Fixed({Raw("LNK1"), Text("/data/other.zv", 260)}), {One(74, 6)}, {Raw("LNK1"), Text("/data/other.zv", 259)}},
      {0, 75, Fixed({Raw("LNK1")}), {One(75, 266)}, {Raw("LNK")}},
      {0, 76, kNone, {One(76, 8)}},
      {0, 77, Fixed({U16(0)}), {One(77, 270)}, {Zeros(1)}},
      {0, 78, Fixed({U16(0)}), {One(78, 6)}, {Zeros(1)}},  // vrac 0 holds "abcd"
      {0, 83, [](const Context& x) { return Concat(FilePos(1, x.identified), {U16(kDate), U32(77), U32(5)}); },
       {One(83, 6)}, {U16(1), U32(0), U16(kDate), U32(77), U16(0)}},
      {0, 84, Fixed({Raw(GuidOf(0xA1))}), {One(84, 6)}, {Raw(GuidOf(0xA1).substr(1))}},
      {0, 85, Fixed({Raw(GuidOf(0xB2)), Text("site B", 7)}), {One(85, 6)}, {Raw(GuidOf(0xB2)), Raw("site B")}},
      {0, 87, Fixed({U16(1), Raw(GuidOf(0xB2)), U32(0xFFFFFFFF)}), {One(87, 6)}, {U16(1), Raw(GuidOf(0xB2)), U16(0)}},
      {0, 102, kNone, {One(102, 76)}},
      {0, 90, at_first, {One(90, 66)}, {U16(0), U16(0)}},
      {0, 89, [](const Context& x) {
         // The last field must be 32 bytes; the bad payload is the same kind of request with 31.
         // This row stands before the second 102, whose entry number 103 then sends.
         return Concat(FilePos(0, x.first), {U16(2), U16(kDate), U32(9), Raw(kNoGuid), U32(33), Raw(std::string(32, 'k'))});
       }, {One(89, 6)}, {U16(0), U32(0), U16(2), U16(kDate), U32(9), Raw(kNoGuid), U32(33), Raw(std::string(31, 'k'))}},
      {0, 92, at_first, {One(92, 8)}, {U16(0), U16(0)}},
      {0, 102, kNone, {One(102, 76)}, {}, 0, 0, [](const WireReply& r, Context& x) { x.log_entry = U32At(r, 8); }},
      {0, 103, [](const Context& x) { return std::vector<WireField>{U32(x.log_entry)}; }, {One(103, 76)}, {U16(0)}},
      {0, 91, Fixed({U16(1), U16(3), U16(kDate), U32(9), Raw(kNoGuid), U32(5), Raw(std::string(32, 'd'))}), {One(91, 6)},
       {U16(1), U16(3), U16(kDate), U32(9), Raw(kNoGuid), U32(5), Raw(std::string(31, 'd'))}},
      {0, 104, kNone, {One(104, 76)}, {}, 0, 0, [](const WireReply& r, Context& x) { x.log_entry = U32At(r, 8); }},
      {0, 105, [](const Context& x) { return std::vector<WireField>{U32(x.log_entry)}; }, {One(105, 76)}, {U16(0)}},
      {0, 96, Fixed({Raw(GuidOf(0xB2))}), {One(96, 6)}, {Raw(GuidOf(0xB2).substr(1))}},
      {0, 94, Fixed({U16(1)}), {One(94, 6)}, {Zeros(1)}},
      {0, 95, Fixed({U16(1)}), {One(95, 6)}, {Zeros(1)}},
      {0, 97, kNone, {One(97, 6)}},
      {0, 98, Fixed({Raw(GuidOf(0xB2)), U16(1), U16(1)}), {One(98, 6)}, {Raw(GuidOf(0xB2)), U16(2), U16(1)}},
      {0, 93, at_identified, {One(93, 6)}, {U16(1), U16(0)}},
      {0, 99, Fixed({U16(0)}), {One(99, 14)}, {Zeros(1)}},
      {0, 101, Fixed({U16(1), Raw(IdBytes(7))}), {One(101, 10)}, {U16(1), Raw(IdBytes(7).substr(1))}, -2619, 0,
       [](const WireReply& r, Context& x) { EXPECT_EQ(U32At(r, 6), x.identified.record); }},
      // The section by hand, then the database to itself.
      {0, 112, kNone, {One(112, 6, -2504)}},
      {0, 111, kNone, {One(111, 6)}},
      {0, 112, kNone, {One(112, 6)}},
      {0, 28, Fixed({U16(1)}), {One(28, 6)}, {Zeros(1)}},
      {0, 106, Fixed({U16(0)}), {One(106, 6)}, {Zeros(1)}},
      {0, 88, Fixed({U16(1), Raw(GuidOf(0xB2))}), {One(88, 6)}, {U16(1), Raw(GuidOf(0xB2).substr(1))}},
      {0, 86, Fixed({Raw(GuidOf(0xB2))}), {One(86, 6)}, {Raw(GuidOf(0xB2).substr(1))}},
      // The tree check wants the database to itself.
      {0, 48, Fixed({U16(0)}), {One(48, 10)}, {Zeros(1)}},
      {0, 107, kNone, {One(107, 6)}},
      {0, 15, [](const Context& x) { return Concat({U16(0)}, PosFields(x.second)); }, {One(15, 16)}, {U16(0), Zeros(9)}},
      // Silent; then the refused codes, whatever they carry.
      {0, 42, kNone, {}},
      {0, 0, Fixed({U16(1)}), {One(0, 6, -2701)}},
      {0, 2, kNone, {One(2, 6, -2701)}},
      {0, 100, Fixed({U32(1)}), {One(100, 6, -2701)}},
      {0, 113, kNone, {One(113, 6, -2701)}},
      {0, -1, Fixed({U16(1)}), {One(-1, 6, -2701)}},
      {0, 4, kNone, {One(4, 6)}},
  };
}

// Runs the rows in order over two connections. Each row first sends its bad payload, if it has
// one, then the valid request, and reads exactly the frames and trailing bytes it names, so that
// the stream is at a frame boundary when the next row starts.
TEST_P(RequestCodes, EveryCodeInOneTable) {
  std::vector<TestClient> clients;
  clients.push_back(Raw());
  clients.push_back(Raw());
  ASSERT_TRUE(clients[0].Connected() && clients[1].Connected());
  // Whether each session has the database open now. The extra round trip at a change of session is
  // made only for one that does: after session 1 closes with 4, session 0 goes on without it.
  bool opened[2] = {false, false};
  Context x;
  std::set<int16_t> served;
  const std::vector<Row> rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ", code " << row.code << ", session " << row.who);
    TestClient& c = clients[static_cast<size_t>(row.who)];
    // A scoped file lock goes just after its reply: one more round trip
    // before the other session's turn.
    if (i > 0 && rows[i - 1].who != row.who && opened[rows[i - 1].who]) Settle(clients[static_cast<size_t>(rows[i - 1].who)]);
    // A refusal must be a single frame with the status alone. The valid request follows on the
    // same connection, which also shows that the refusal left the session usable.
    if (!row.bad.empty()) {
      std::optional<WireReply> r = c.Call(row.code, row.bad);
      ASSERT_TRUE(r.has_value()) << "no reply to the bad payload";
      EXPECT_EQ(r->code, static_cast<uint16_t>(row.code));
      EXPECT_EQ(r->length, 2u);
      EXPECT_EQ(r->status, row.bad_status) << "the bad payload";
    }
    // Sent without waiting for a reply, since the row may expect no frame, one or two; the code
    // below reads as many as it names.
    c.Send(EncodeRequest(row.code, row.payload(x)));
    // Silence is the right answer to 42, so it counts as served. The continue also keeps an empty
    // frame list from reaching frames.back() further down.
    if (row.frames.empty()) {
      EXPECT_TRUE(c.Quiet(300)) << "no reply";
      served.insert(row.code);
      continue;
    }
    for (size_t f = 0; f < row.frames.size(); ++f) {
      const Frame& want = row.frames[f];
      std::optional<WireReply> r = c.Read();
      ASSERT_TRUE(r.has_value()) << "frame " << f;
      // A missing frame or a wrong code ends the test, because every later read would be out of
      // step; a wrong status or length is only recorded. The cast is for the request code -1,
      // which comes back as 0xFFFF.
      ASSERT_EQ(r->code, static_cast<uint16_t>(want.code)) << "frame " << f;
      EXPECT_EQ(r->status, want.status) << "frame " << f;
      // The length field leaves out the 4 bytes of code and length, so a frame of 48 bytes carries
      // 44.
      EXPECT_EQ(r->length + 4u, want.bytes) << "frame " << f;
      // The index number is in the first of the two frames, which the row's check does not see, so
      // it is taken here.
      if (row.code == 25 && f == 0) x.temp_index = U16At(*r, 6);
      // On an unexpected status the reply may lack the fields a check reads, so the check is
      // skipped and the Context keeps its former values.
      if (f + 1 == row.frames.size() && r->status == want.status && row.check) row.check(*r, x);
    }
    if (row.tail) {
      ASSERT_TRUE(c.ReadRaw(row.tail).has_value()) << "what follows the reply";
    }
    // A code counts once a row of it ends with status 0: 112 is first answered with -2504 and is
    // added by its later row.
    if (row.frames.back().status == 0 && row.code != -1 && row.code != 0) served.insert(row.code);
    if (row.code == 3) opened[row.who] = true;
    if (row.code == 4) opened[row.who] = false;
  }
  // A surplus frame in mid-table would be read as the next row's reply; after the last row nothing
  // reads on, so session 0 is checked for silence here.
  EXPECT_TRUE(clients[0].Quiet(200)) << "one frame a request";
  std::set<int16_t> every;
  // Codes 1 to 112 without the refused 2 and 100, 110 in all. Comparing sets lets a code have
  // several rows but fails if one has no successful row, so a newly served code needs a row above
  // as well as a place in this range.
  for (int16_t code = 1; code <= 112; ++code)
    if (code != 2 && code != 100) every.insert(code);
  EXPECT_EQ(served, every);
}

// The whole table runs once per transport, and the test names end in Local or Tcp where gtest
// would otherwise put the parameter's index.
INSTANTIATE_TEST_SUITE_P(Transports, RequestCodes, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
