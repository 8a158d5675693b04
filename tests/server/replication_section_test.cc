// The exclusive section around the replication requests: the exclusive
// rows are refused while another session has the database open, an
// integration or an extraction keeps the section from its begin to its end,
// and an end the client already made itself adds no frame.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/sdate.h"
#include "replication_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

const std::string kNoGuid(16, '\0');

class ReplicationSection : public ReplicatedDatabaseTest {
 protected:
  TestClient Opened(uint16_t mode = 0) { return service_->Opened(GetParam(), "a.zv", mode); }
  // The status of an open of a.zv by a new session, which then closes.
  int16_t OpenStatus() {
    TestClient c = service_->Client(GetParam());
    const int16_t status = service_->Open(c, "a.zv", 0);
    if (status == 0) {
      EXPECT_EQ(StatusOf(c, 4, {}), 0);
    }
    return status;
  }
};

// Every exclusive row answers -2702 while another session has the database
// open, and changes nothing.
TEST_P(ReplicationSection, ExclusiveRowsAreRefusedBesideAnotherSession) {
  TestClient a = Opened();
  TestClient b = Opened();
  ASSERT_TRUE(a.Connected() && b.Connected());
  const uint16_t date = MakeSDate(2024, 3, 9);
  struct Case {
    int16_t code;
    std::vector<WireField> payload;
  };
  const std::vector<Case> cases = {
      {79, {U16(0), U16(1), Text("A+1", 4)}},
      {81, {U16(0), U16(1), U32(7)}},
      {84, {Raw(GuidOf(0xA1))}},
      {85, {Raw(GuidOf(0xB2)), Text("B", 2)}},
      {86, {Raw(GuidOf(0xB2))}},
      {87, {U16(1), Raw(GuidOf(0xB2)), U32(1)}},
      {88, {U16(1), Raw(GuidOf(0xB2))}},
      {89, {U16(0), U32(0x40), U16(1), U16(date), U32(1), Raw(kNoGuid), U32(1), Zeros(32)}},
      {91, {U16(1), U16(3), U16(date), U32(1), Raw(kNoGuid), U32(1), Zeros(32)}},
      {96, {Raw(GuidOf(0xB2))}},
      {98, {Raw(GuidOf(0xB2)), U16(1), U16(1)}},
      {101, {U16(1), Raw(IdBytes(7))}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    EXPECT_EQ(StatusOf(a, k.code, k.payload), -2702);
  }
  EXPECT_EQ(a.Call(80, {U16(0), U16(1)})->length, 2u) << "no formula kept";
  EXPECT_EQ(StatusOf(b, 4, {}), 0);
  // Alone, the same requests are served.
  EXPECT_EQ(StatusOf(a, 85, {Raw(GuidOf(0xB2)), Text("B", 2)}), 0);
  EXPECT_EQ(StatusOf(a, 79, {U16(0), U16(1), Text("A+1", 4)}), 0);
  EXPECT_EQ(OpenStatus(), 0) << "each request ended its section";
}

// An integration that fails leaves no section; one that begins keeps it,
// so that no session opens the database, until its end.
TEST_P(ReplicationSection, AnIntegrationKeepsTheSectionToItsEnd) {
  TestClient a = Opened();
  ASSERT_TRUE(a.Connected());
  ASSERT_EQ(StatusOf(a, 85, {Raw(GuidOf(0xB2)), Text("B", 2)}), 0);
  EXPECT_EQ(StatusOf(a, 96, {Raw(GuidOf(0x77))}), -2623);
  EXPECT_EQ(OpenStatus(), 0);
  EXPECT_EQ(StatusOf(a, 96, {Raw(GuidOf(0xB2))}), 0);
  EXPECT_EQ(OpenStatus(), -2702);
  EXPECT_EQ(StatusOf(a, 97, {}), 0);
  EXPECT_EQ(OpenStatus(), 0);
  // An end that fails keeps the section of an extraction going on.
  EXPECT_EQ(StatusOf(a, 98, {Raw(GuidOf(0xB2)), U16(1), U16(1)}), 0);
  EXPECT_EQ(StatusOf(a, 97, {}), -2430);
  EXPECT_EQ(OpenStatus(), -2702);
  EXPECT_EQ(StatusOf(a, 99, {U16(1)}), 0);
  EXPECT_EQ(OpenStatus(), 0);
  EXPECT_EQ(StatusOf(a, 112, {}), -2504) << "no section left open";
}

// The client ends the section itself (112) between the begin and the end of
// an integration or an extraction: each request answers one frame.
TEST_P(ReplicationSection, AnEndTheClientMadeFirstAddsNoFrame) {
  TestClient a = Opened();
  ASSERT_TRUE(a.Connected());
  ASSERT_EQ(StatusOf(a, 85, {Raw(GuidOf(0xB2)), Text("B", 2)}), 0);
  ASSERT_EQ(StatusOf(a, 87, {U16(1), Raw(GuidOf(0xB2)), U32(3)}), 0);
  EXPECT_EQ(StatusOf(a, 98, {Raw(GuidOf(0xB2)), U16(1), U16(1)}), 0);
  EXPECT_EQ(StatusOf(a, 112, {}), 0);
  std::optional<WireReply> r = a.Call(99, {U16(0)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->length, 10u);
  EXPECT_TRUE(a.Quiet(300)) << "no second frame";
  EXPECT_EQ(StatusOf(a, 96, {Raw(GuidOf(0xB2))}), 0);
  EXPECT_EQ(StatusOf(a, 112, {}), 0);
  EXPECT_EQ(StatusOf(a, 97, {}), 0);
  EXPECT_TRUE(a.Quiet(300)) << "no second frame";
  EXPECT_EQ(OpenStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ReplicationSection, ::testing::Values(Transport::kLocal, Transport::kTcp));

}  // namespace
