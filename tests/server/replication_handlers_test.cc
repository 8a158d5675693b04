// The stamp, link, formula, site, subscription, log and synchronisation
// requests over both transports: a valid request of each code answered with
// its reply's length, the answers the Part's edge cases ask for, the bad
// input each refuses, and two sessions meeting on one database.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/sdate.h"
#include "replication_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

// A fixed past date, so a stamp the test sent can be told from one the server made: code 71 first
// answers today's date, then this one once code 83 has set it.
constexpr uint16_t kDate = MakeSDate(2024, 3, 9);
// Built by count, since a string made from a literal of zeros would end at the first one and the
// field must fill its 16 bytes.
const std::string kNoGuid(16, '\0');

class Replication : public ReplicatedDatabaseTest {
 protected:
  // The connection is not checked here; each caller asserts Connected() before its first request.
  // Tests with several sessions on one database pass mode 0.
  TestClient Opened(uint16_t mode = 1, const std::string& name = "a.zv") {
    return service_->Opened(GetParam(), name, mode);
  }
  // Writes the record and answers its position.
  static uint32_t Write(TestClient& c, int16_t file, const std::string& record) {
    // Offsets given to U16At, U32At and BytesFrom count from the start of the frame, whose head is
    // 6 bytes; offsets into payload are 6 less. The position at 10 is thus payload byte 4. Without
    // a reply the answer is 0.
    std::optional<WireReply> r = c.Call(13, {U16(static_cast<uint16_t>(file)), Raw(record)});
    EXPECT_TRUE(r && r->status == 0);
    return r ? U32At(*r, 10) : 0;
  }

};

// What a reply of the table is checked for beyond its length and status.
struct Context {
  uint32_t identified = 0;  // record 7 of file 1
  uint32_t plain = 0;       // record 1 of file 0
  // Also carries the number code 73 answers from one step to a later one, so a step that needs an
  // earlier value must run before another check overwrites it.
  uint32_t log_entry = 0;   // the last entry a walk gave
};
// One request and what its reply must be. The steps share one Context: a check may store a value
// there, and a later payload or check reads it.
struct Step {
  int16_t code;
  // A function rather than a ready list, because positions and log entries are known only while
  // the table runs. It is called just before its request is sent.
  std::function<std::vector<WireField>(const Context&)> payload;
  // The whole frame, head included: 6 for a status alone, 8 with one 16-bit value after it, 270
  // for a link's 4 bytes and its 260-byte path.
  size_t reply_bytes;
  int16_t status;
  std::function<void(const WireReply&, Context&)> check = nullptr;
};

// One session runs the steps in order, and each builds on the state left by those before it:
// formula "A+1" is absent, set, read back, removed and absent again. The site of code 85 must
// exist before 87 subscribes it, and 96 and 98 must open what 97 and 99 end. A step put in or
// moved can change the answers of later ones.
TEST_P(Replication, EachCodeAnswersWithItsReplyLength) {
  TestClient c = Opened();
  ASSERT_TRUE(c.Connected());
  Context x;
  // Both records are written before the table runs, as its payloads take their positions from x.
  // The lambdas in the table capture nothing: their x is the parameter, which the loop binds to
  // this one.
  x.identified = Write(c, kIdentifiedFile, IdentifiedRecord(7));
  x.plain = Write(c, kPlainFile, IdentifiedRecord(1));
  const auto none = [](const Context&) { return std::vector<WireField>{}; };
  // The returned closure holds its own copy of the fields, so it stays valid after the argument is
  // gone.
  const auto fixed = [](std::vector<WireField> f) { return [f](const Context&) { return f; }; };
  const std::vector<Step> steps = {
      {70, [](const Context& x) { return std::vector<WireField>{U16(1), U32(x.identified)}; }, 8, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {70, fixed({U16(1), U32(12345)}), 8, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 0u); }},
      // A test of validity answers 0 for a file the database lacks.
      {70, fixed({U16(9), U32(12345)}), 8, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 0u); }},
      {71, [](const Context& x) { return std::vector<WireField>{U16(1), U32(x.identified)}; }, 16, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), GetTodaySDate()); }},
      {73, none, 10, 0, [](const WireReply& r, Context& x) { x.log_entry = U32At(r, 6); }},
      {72, none, 6, 0},
      {73, none, 10, 0, [](const WireReply& r, Context& x) { EXPECT_EQ(U32At(r, 6), x.log_entry + 1); }},
      {82, fixed({U16(0), U32(40)}), 6, 0},
      {73, none, 10, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 6), 40u); }},
      {74, fixed({Raw("LNK1"), Text("/data/other.zv", 260)}), 6, 0},
      {75, fixed({Raw("LNK1")}), 266, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload.data())), "/data/other.zv"); }},
      {75, fixed({Raw("LNK2")}), 266, 1},
      {76, none, 8, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {77, fixed({U16(0)}), 270, 0,
       [](const WireReply& r, Context&) {
         // The reply holds the link's 4 bytes, then its path.
         EXPECT_EQ(std::string(r.payload.begin(), r.payload.begin() + 4), "LNK1");
         // The path ends at its zero within the 260 bytes; building the string from the pointer
         // stops there and leaves out the padding.
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload.data() + 4)), "/data/other.zv");
       }},
      {77, fixed({U16(1)}), 270, 1},
      {78, fixed({U16(0)}), 6, 1},  // a vrac without data
      {80, fixed({U16(0), U16(1)}), 6, 0},  // no formula
      {79, fixed({U16(0), U16(1), Text("A+1", 4)}), 6, 0},
      {80, fixed({U16(0), U16(1)}), 9, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "A+1"); }},
      {79, fixed({U16(0), U16(1)}), 6, 0},  // no text: removed
      {80, fixed({U16(0), U16(1)}), 6, 0},
      {81, fixed({U16(0), U16(1), U32(0x41424344)}), 6, 0},
      {83, [](const Context& x) { return std::vector<WireField>{U16(1), U32(x.identified), U16(kDate), U32(77), U32(5)}; }, 6, 0},
      {71, [](const Context& x) { return std::vector<WireField>{U16(1), U32(x.identified)}; }, 16, 0,
       [](const WireReply& r, Context&) {
         // The three values code 83 sent come back in its order: date at 6, then two 32-bit values
         // at 8 and 12, which makes 16 bytes.
         EXPECT_EQ(U16At(r, 6), kDate);
         EXPECT_EQ(U32At(r, 8), 77u);
         EXPECT_EQ(U32At(r, 12), 5u);
       }},
      {84, fixed({Raw(GuidOf(0xA1))}), 6, 0},
      {85, fixed({Raw(GuidOf(0xB2)), Text("site B", 7)}), 6, 0},
      {87, fixed({U16(1), Raw(GuidOf(0xB2)), U32(0xFFFFFFFF)}), 6, 0},
      {102, none, 76, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 8), 0u) << "an empty log"; }},
      {90, [](const Context& x) { return std::vector<WireField>{U16(0), U32(x.plain)}; }, 66, 0,
       [](const WireReply& r, Context&) {
         // Nothing has been logged for this record yet, and still the request succeeds with status
         // 0 and operation 1. After code 89 the same request answers status 1 and the logged
         // values.
         EXPECT_EQ(U16At(r, 6), 1u);
         EXPECT_EQ(U16At(r, 8), GetTodaySDate());
         // 66 - 14 = 52 bytes: a 16-byte site identifier, a 32-bit number at 30 and 32 more bytes
         // from 34.
         EXPECT_EQ(BytesFrom(r, 14).size(), 52u);
         EXPECT_EQ(std::string(r.payload.begin() + 8, r.payload.begin() + 24), GuidOf(0xA1)) << "this database";
       }},
      {89, [](const Context& x) {
         // Every value differs from what the previous step answered or could make up itself, so
         // the next read shows that the entry was stored: operation 2, kDate, 9, 33 and the run of
         // 'k'.
         return std::vector<WireField>{U16(0), U32(x.plain), U16(2), U16(kDate), U32(9), Raw(kNoGuid), U32(33), Raw(std::string(32, 'k'))};
       }, 6, 0},
      {90, [](const Context& x) { return std::vector<WireField>{U16(0), U32(x.plain)}; }, 66, 1,
       [](const WireReply& r, Context&) {
         EXPECT_EQ(U16At(r, 6), 2u);
         EXPECT_EQ(U16At(r, 8), kDate);
         EXPECT_EQ(U32At(r, 10), 9u);
         EXPECT_EQ(U32At(r, 30), 33u);
         // Payload byte 28 is frame offset 34, just after the number at 30. The first 16 of the 32
         // bytes sent are compared.
         EXPECT_EQ(std::string(r.payload.begin() + 28, r.payload.begin() + 44), std::string(16, 'k'));
       }},
      {92, [](const Context& x) { return std::vector<WireField>{U16(0), U32(x.plain)}; }, 8, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {102, none, 76, 0,
       [](const WireReply& r, Context& x) {
         // Code 102 gives the first entry of this log and 103 the one after the entry it is sent.
         // The value at 8 names the entry, and 0 there means there is none; it is kept for the
         // next step.
         x.log_entry = U32At(r, 8);
         EXPECT_NE(x.log_entry, 0u);
         EXPECT_EQ(U16At(r, 6), 0u);
         EXPECT_EQ(U32At(r, 12), x.plain);
         EXPECT_EQ(U16At(r, 16), 2u);
         EXPECT_EQ(U16At(r, 18), kDate);
       }},
      {103, [](const Context& x) { return std::vector<WireField>{U32(x.log_entry)}; }, 76, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 8), 0u); }},
      {91, fixed({U16(1), U16(3), U16(kDate), U32(9), Raw(kNoGuid), U32(5), Raw(std::string(32, 'd'))}), 6, 0},
      {104, none, 76, 0,
       [](const WireReply& r, Context& x) {
         // Codes 104 and 105 walk a second log in the same way. It holds what code 91 added, while
         // the entry of code 89 showed up under 102.
         x.log_entry = U32At(r, 8);
         EXPECT_NE(x.log_entry, 0u);
         EXPECT_EQ(U16At(r, 6), 1u);
         EXPECT_EQ(U16At(r, 16), 3u);
         // Payload byte 38 is frame offset 44, and 76 - 44 = 32, so this compares all the bytes
         // sent.
         EXPECT_EQ(std::string(r.payload.begin() + 38, r.payload.end()), std::string(32, 'd'));
       }},
      {105, [](const Context& x) { return std::vector<WireField>{U32(x.log_entry)}; }, 76, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 8), 0u); }},
      {96, fixed({Raw(GuidOf(0xB2))}), 6, 0},
      {94, fixed({U16(1)}), 6, 0},
      {95, fixed({U16(1)}), 6, 0},
      {97, none, 6, 0},
      {98, fixed({Raw(GuidOf(0xB2)), U16(1), U16(1)}), 6, 0},
      {93, [](const Context& x) { return std::vector<WireField>{U16(1), U32(x.identified)}; }, 6, 0},
      {92, [](const Context& x) { return std::vector<WireField>{U16(1), U32(x.identified)}; }, 8, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 1u); }},
      {99, fixed({U16(0)}), 14, 0,
       [](const WireReply& r, Context&) {
         EXPECT_EQ(U16At(r, 6), 0u);   // the site's slot
         EXPECT_EQ(U32At(r, 8), 40u);  // the number before the extraction's increment
         // The one file that code 98 listed. Each file takes 8 bytes, so one file makes 6 + 8 =
         // 14.
         EXPECT_EQ(U16At(r, 12), 1u);
       }},
      {101, fixed({U16(1), Raw(IdBytes(7))}), 10, 0,
       [](const WireReply& r, Context& x) { EXPECT_EQ(U32At(r, 6), x.identified); }},
      {101, fixed({U16(1), Raw(IdBytes(8))}), 10, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 6), 0u); }},
      {106, fixed({U16(0)}), 6, 0},
      {104, none, 76, 0, [](const WireReply& r, Context&) { EXPECT_EQ(U32At(r, 8), 0u); }},
      {88, fixed({U16(1), Raw(GuidOf(0xB2))}), 6, 0},
      {86, fixed({Raw(GuidOf(0xB2))}), 6, 0},
      {107, none, 6, 0},
      {92, [](const Context& x) { return std::vector<WireField>{U16(0), U32(x.plain)}; }, 8, 0,
       [](const WireReply& r, Context&) { EXPECT_EQ(U16At(r, 6), 0u); }},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    // Codes repeat in the table, so the index is what tells a failed step from its namesakes.
    SCOPED_TRACE(testing::Message() << "step " << i << ", code " << s.code);
    std::optional<WireReply> r = c.Call(s.code, s.payload(x));
    // A missing reply ends the test, as nothing can be read from it. A wrong status or length is
    // only recorded, and the later steps still run.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, static_cast<uint16_t>(s.code));
    EXPECT_EQ(r->status, s.status);
    // The length field leaves out the 4 bytes before the status, so a status alone has length 2
    // and makes a frame of 6.
    EXPECT_EQ(r->length + 4u, s.reply_bytes);
    // With another status the reply may be shorter than the check expects, since a refusal carries
    // no payload; the check would then read past its end.
    if (s.check && r->status == s.status) s.check(*r, x);
  }
  EXPECT_TRUE(c.Quiet(200)) << "one frame a request";
}

// Each refusal answers its code and changes nothing that a later read sees.
TEST_P(Replication, BadInputIsRefusedAndChangesNothing) {
  TestClient c = Opened();
  ASSERT_TRUE(c.Connected());
  const uint32_t plain = Write(c, kPlainFile, IdentifiedRecord(1));
  // This site must exist, or the cases that name it would stop at the unknown site code -2623 and
  // not reach the refusal they are for, such as -2624 for the subscription.
  ASSERT_EQ(StatusOf(c, 85, {Raw(GuidOf(0xB2)), Text("B", 2)}), 0);
  struct Case {
    const char* what;
    int16_t code;
    std::vector<WireField> payload;
    int16_t status;
  };
  // One length on each side of the limit. The sizes given to Text are one more, for the closing
  // zero: 257 is refused here and 256 taken at the end.
  const std::string long_name(256, 'n'), longest_name(255, 'n');
  const std::string long_formula(1024, 'f');
  // The cases share one session, and none of them may begin an integration or an extraction: the
  // refusals of 94, 93, 97 and 99 rest on there being none. The database has files 0 to 3, so a
  // list of five is too long and file 4 is unknown.
  const std::vector<Case> cases = {
      {"a path record without its zero", 74, {Raw("LNK1"), Raw(std::string(260, 'p'))}, -2619},
      {"link number 0", 74, {U32(0), Text("/zero", 260)}, -2430},
      {"a site name over 255 characters", 85, {Raw(GuidOf(0xC3)), Text(long_name, 257)}, -2619},
      {"a formula over 1023 characters", 79, {U16(0), U16(1), Text(long_formula, 1025)}, -2619},
      {"a field the file lacks", 79, {U16(0), U16(3), Text("x", 2)}, -2430},
      {"a file the database lacks", 71, {U16(9), U32(plain)}, -2426},
      {"a log entry of a file the database lacks", 90, {U16(9), U32(plain)}, -2426},
      {"a temporary file of no session", 71, {U16(0xFFFF), U32(plain)}, -2426},
      {"a vrac the database lacks", 78, {U16(300)}, -2376},
      {"an operation outside 1 to 3", 89, {U16(0), U32(plain), U16(4), U16(kDate), U32(1), Raw(kNoGuid), U32(1), Zeros(32)}, -2430},
      {"a bad position", 89, {U16(0), U32(plain + 1), U16(1), U16(kDate), U32(1), Raw(kNoGuid), U32(1), Zeros(32)}, -2411},
      {"an unknown site", 87, {U16(1), Raw(GuidOf(0x77)), U32(1)}, -2623},
      {"an unknown site in a removal", 91, {U16(1), U16(3), U16(kDate), U32(1), Raw(GuidOf(0x77)), U32(1), Zeros(32)}, -2623},
      {"an unknown subscription", 88, {U16(1), Raw(GuidOf(0xB2))}, -2624},
      {"an integration from the database itself", 96, {Raw(kNoGuid)}, -2630},
      {"an end without an integration", 97, {}, -2430},
      {"a file mark outside an integration", 94, {U16(1)}, -2628},
      {"an end without an extraction", 99, {U16(0)}, -2430},
      {"a mark outside an extraction", 93, {U16(1), U32(plain)}, -2628},
      {"more files than the database has", 98, {Raw(GuidOf(0xB2)), U16(5), U16(1), U16(1), U16(1), U16(1), U16(1)}, -2619},
      {"a listed file the database lacks", 98, {Raw(GuidOf(0xB2)), U16(2), U16(1), U16(4)}, -2426},
      {"an identifier shorter than the key", 101, {U16(1), Raw("abc")}, -2619},
      {"an identifier of a file without that index", 101, {U16(0), Raw("abcd")}, -2627},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(StatusOf(c, k.code, k.payload), k.status);
  }
  // A value that names no log entry: the engine's code for the cell.
  for (int16_t code : {103, 105})
    for (uint32_t value : {3u, 0xFFFFFF00u}) {
      // The exact code depends on what the engine finds at that value, so only a negative status
      // without a payload is asked for.
      std::optional<WireReply> r = c.Call(code, {U32(value)});
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->length, 2u) << code << " " << value;
      EXPECT_LT(r->status, 0) << code << " " << value;
    }
  // Nothing was kept.
  EXPECT_EQ(U16At(*c.Call(76, {}), 6), 0u);
  // Length 2 is the status alone: neither refused formula for this field left any text behind.
  EXPECT_EQ(c.Call(80, {U16(0), U16(1)})->length, 2u);
  EXPECT_EQ(U32At(*c.Call(102, {}), 8), 0u);
  EXPECT_EQ(U32At(*c.Call(104, {}), 8), 0u);
  // Had a refused code 98 left an extraction open, this end would find it and answer 0.
  EXPECT_EQ(StatusOf(c, 99, {U16(1)}), -2430) << "the refused extractions began nothing";
  // The longest name and formula are taken.
  EXPECT_EQ(StatusOf(c, 85, {Raw(GuidOf(0xC3)), Text(longest_name, 256)}), 0);
  EXPECT_EQ(StatusOf(c, 79, {U16(0), U16(1), Text(long_formula.substr(0, 1023), 1024)}), 0);
  // The formula comes back without its closing zero: 1023 characters after the 2 bytes of status.
  EXPECT_EQ(c.Call(80, {U16(0), U16(1)})->length, 2u + 1023u);
  EXPECT_TRUE(c.Quiet(200));
}

// The extraction's end lists each file the extraction covered, the
// subscription's last number after it, or none for a file without one.
TEST_P(Replication, TheEndOfAnExtractionListsItsFiles) {
  TestClient c = Opened();
  ASSERT_TRUE(c.Connected());
  ASSERT_EQ(StatusOf(c, 85, {Raw(GuidOf(0xB2)), Text("B", 2)}), 0);
  // A number far from the 3 and 4 of the subscriptions below, so the replies show which of them
  // was answered.
  ASSERT_EQ(StatusOf(c, 82, {U16(0), U32(500)}), 0);
  ASSERT_EQ(StatusOf(c, 87, {U16(1), Raw(GuidOf(0xB2)), U32(3)}), 0);
  ASSERT_EQ(StatusOf(c, 87, {U16(2), Raw(GuidOf(0xB2)), U32(4)}), 0);
  // Cancelled: {99, 2, 0} and nothing more.
  ASSERT_EQ(StatusOf(c, 98, {Raw(GuidOf(0xB2)), U16(3), U16(1), U16(2), U16(3)}), 0);
  std::optional<WireReply> r = c.Call(99, {U16(1)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->length, 2u);
  EXPECT_EQ(r->status, 0);
  // Kept, over 3 files: 24 bytes of entries. No subscription can name
  // file 0: it shows none.
  ASSERT_EQ(StatusOf(c, 98, {Raw(GuidOf(0xB2)), U16(3), U16(2), U16(0), U16(3)}), 0);
  r = c.Call(99, {U16(0)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  // 2 bytes of status and 3 entries of 8.
  EXPECT_EQ(r->length, 26u);
  // File 2 was subscribed at 4 and now shows 500. File 3 was given no subscription by code 87 and
  // shows 500 as well. Entries come in the order of the request, not sorted by file.
  const uint32_t last[] = {500, 0xFFFFFFFF, 500};
  const uint16_t files[] = {2, 0, 3};
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Entry i starts at 6 + 8 * i with the slot, then the number at 8 and the file at 12; for i =
    // 1 these are 14, 16 and 20. File 0 has no number, yet its slot reads 0 here, not -1.
    EXPECT_EQ(U16At(*r, 6 + 8 * i), 0u);
    EXPECT_EQ(U32At(*r, 8 + 8 * i), last[i]);
    EXPECT_EQ(U16At(*r, 12 + 8 * i), files[i]);
  }
  // Only the kept extraction raised the number. The cancelled one before it left 500, as the
  // entries above show.
  EXPECT_EQ(U32At(*c.Call(73, {}), 6), 501u);
  // An extraction for the database itself keeps no subscription: each
  // file shows none, the slot -1.
  ASSERT_EQ(StatusOf(c, 84, {Raw(GuidOf(0xA1))}), 0);
  // Code 84 has just given the database this identifier, which is what makes the extraction one
  // for itself.
  ASSERT_EQ(StatusOf(c, 98, {Raw(GuidOf(0xA1)), U16(1), U16(1)}), 0);
  r = c.Call(99, {U16(0)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->length, 10u);
  EXPECT_EQ(U16At(*r, 6), 0xFFFFu);
  EXPECT_EQ(U32At(*r, 8), 0xFFFFFFFFu);
  EXPECT_EQ(U16At(*r, 12), 1u);
  // No files listed: the head alone.
  ASSERT_EQ(StatusOf(c, 98, {Raw(GuidOf(0xB2)), U16(0)}), 0);
  EXPECT_EQ(StatusOf(c, 99, {U16(0)}), 0);
  EXPECT_TRUE(c.Quiet(200)) << "one frame a request";
}

// Versions before the replication number and the identifier keep their
// success and store nothing.
TEST_P(Replication, OldVersionsTakeTheNumberAndTheIdentifierAndKeepNothing) {
  service_->Save("old.zv", ReplicatedDescription(0x30004));
  TestClient c = Opened(1, "old.zv");
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(StatusOf(c, 72, {}), 0);
  EXPECT_EQ(StatusOf(c, 82, {U16(0), U32(40)}), 0);
  EXPECT_EQ(StatusOf(c, 84, {Raw(GuidOf(0xA1))}), 0);
  // Neither the increment of code 72 nor the 40 of code 82 was stored, though both answered 0.
  EXPECT_EQ(U32At(*c.Call(73, {}), 6), 1u);
  EXPECT_EQ(StatusOf(c, 74, {Raw("LNK1"), Text("/a", 260)}), -2430);
  // Links differ from the number and the identifier in these versions: setting one is refused
  // openly, and the count stays 0.
  EXPECT_EQ(U16At(*c.Call(76, {}), 6), 0u);
}

// Codes 83 and 93 hold file lock 1 while they run and refuse a record
// another session has locked, or a file it modifies; the lock goes back.
TEST_P(Replication, MarksOfARecordAnotherSessionHoldsAreRefused) {
  TestClient a = Opened(0);
  ASSERT_TRUE(a.Connected());
  const uint32_t p = Write(a, kIdentifiedFile, IdentifiedRecord(7));
  // The extraction at the end of the test is made for this site.
  ASSERT_EQ(StatusOf(a, 85, {Raw(GuidOf(0xB2)), Text("B", 2)}), 0);
  TestClient b = Opened(0);
  ASSERT_TRUE(b.Connected());
  // b holds the record in type 4.
  ASSERT_EQ(StatusOf(b, 32, {U16(1), U16(4), U32(p)}), 0);
  // The file lock the request holds goes back just after its reply: once b's
  // next request is answered, it is gone.
  const auto settle = [](TestClient& c) { ASSERT_TRUE(c.Call(29, {})); };
  settle(b);
  // No extraction is open, which alone would give -2628. The answer is -2512, so the lock is
  // looked at first. The same holds for -2513 below.
  EXPECT_EQ(StatusOf(a, 93, {U16(1), U32(p)}), -2512);
  EXPECT_EQ(StatusOf(a, 83, {U16(1), U32(p), U16(kDate), U32(1), U32(1)}), -2512);
  // Reading the mark is not held back by b's record lock, and it shows that the refused request
  // set nothing.
  EXPECT_EQ(U16At(*a.Call(92, {U16(1), U32(p)}), 6), 0u);
  ASSERT_EQ(StatusOf(b, 33, {U16(1), U16(4), U32(p)}), 0);
  // a's file locks went back: b takes the file in mode 1 at once.
  EXPECT_EQ(StatusOf(b, 30, {U16(1), U16(1)}), 0);
  EXPECT_EQ(StatusOf(b, 31, {U16(1), U16(1)}), 0);
  // b modifies the file (mode 3).
  ASSERT_EQ(StatusOf(b, 30, {U16(1), U16(3)}), 0);
  settle(b);
  // b's lock is now on the whole file and no longer on the record, hence another code than before.
  EXPECT_EQ(StatusOf(a, 93, {U16(1), U32(p)}), -2513);
  ASSERT_EQ(StatusOf(b, 31, {U16(1), U16(3)}), 0);
  // Alone, within an extraction, the mark is made.
  ASSERT_EQ(StatusOf(b, 4, {}), 0);
  ASSERT_EQ(StatusOf(a, 98, {Raw(GuidOf(0xB2)), U16(1), U16(1)}), 0);
  EXPECT_EQ(StatusOf(a, 93, {U16(1), U32(p)}), 0);
  // Read before the extraction is cancelled; the same request answered 0 after the refusals.
  EXPECT_EQ(U16At(*a.Call(92, {U16(1), U32(p)}), 6), 1u);
  EXPECT_EQ(StatusOf(a, 99, {U16(1)}), 0);
}

// 32 sessions each set a link of their own at once: every one is kept.
TEST_P(Replication, ThirtyTwoSessionsSetDistinctLinksAtOnce) {
  // Exactly as many as the database holds links, so the last request of the test finds it full.
  constexpr int kSessions = 32;
  std::vector<TestClient> clients;
  for (int i = 0; i < kSessions; ++i) {
    // All sessions are opened before a thread starts, so the vector no longer grows while threads
    // use its elements. Each thread then keeps to its own client.
    clients.push_back(Opened(0));
    ASSERT_TRUE(clients.back().Connected());
  }
  // Always 4 bytes and different for each i: 0 gives "LA0k", 31 gives "LD1k".
  const auto key = [](int i) { return std::string("L") + static_cast<char>('A' + i / 10) + static_cast<char>('0' + i % 10) + "k"; };
  const auto path = [](int i) { return "/data/linked-" + std::to_string(i) + ".zv"; };
  // Starts at 1, so a thread that stored no answer would fail the check for 0.
  std::vector<int16_t> statuses(kSessions, 1);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i)
      threads.emplace_back([&, i] {
        // Each thread writes its own element, so no lock is needed; the values are checked after
        // the join.
        statuses[static_cast<size_t>(i)] = StatusOf(clients[static_cast<size_t>(i)], 74, {Raw(key(i)), Text(path(i), 260)});
        // Reads beside the others' changes.
        clients[static_cast<size_t>(i)].Call(76, {});
        // The reply is not checked: whether link i is there yet depends on how many sessions have
        // set theirs.
        clients[static_cast<size_t>(i)].Call(77, {U16(static_cast<uint16_t>(i))});
      });
    // A thread must be joined before its object is destroyed, and the statuses may be read only
    // after that.
    for (std::thread& t : threads) t.join();
  }
  for (int i = 0; i < kSessions; ++i) EXPECT_EQ(statuses[static_cast<size_t>(i)], 0) << i;
  TestClient& c = clients.front();
  EXPECT_EQ(U16At(*c.Call(76, {}), 6), static_cast<uint16_t>(kSessions));
  for (int i = 0; i < kSessions; ++i) {
    // Looked up by key, not by index, since the order in which the sessions stored their links is
    // not fixed.
    std::optional<WireReply> r = c.Call(75, {Raw(key(i))});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->payload.data())), path(i));
  }
  // A 33rd link under a new key finds no room.
  EXPECT_EQ(StatusOf(c, 74, {Raw("full"), Text("/x", 260)}), -2616);
}

// Runs every test above once over each transport. Without a name function the instances are
// numbered, 0 for local and 1 for TCP.
INSTANTIATE_TEST_SUITE_P(Transports, Replication, ::testing::Values(Transport::kLocal, Transport::kTcp));

}  // namespace
