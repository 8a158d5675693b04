// A replication round between two database files through the server, as an
// application runs it: database A extracts its changes for site B (98, 93,
// the log walks, 99) and B integrates them (96, 94, writes, 95, 97), twice,
// with updates and deletions between; then the removal logs, the purges
// and the reset. Each database is checked against the test's model of its
// records and log.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/sdate.h"
#include "replication_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

constexpr uint16_t kIndex = 1;  // the external-identifier index of file 1
constexpr uint32_t kNone = 0xFFFFFFFF;

uint32_t IdOf(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

struct Held {
  WirePos pos;
  std::string content;
};
// The records of file 1 by identifier, read through its index.
std::map<uint32_t, Held> Records(TestClient& c) {
  std::map<uint32_t, Held> out;
  std::optional<WireReply> r = c.Call(9, {U16(kIndex), U16(1)});
  while (r && r->status == 0 && U16At(*r, 6) == 0) {
    const std::vector<uint8_t> data = BytesFrom(*r, 18);
    const WirePos pos = PosAt(*r, 8);
    out[IdOf(data, 0)] = {pos, std::string(data.begin(), data.end())};
    std::vector<WireField> next = {U16(kIndex), U16(1)};
    for (const WireField& f : PosFields(pos)) next.push_back(f);
    r = c.Call(12, next);
  }
  EXPECT_TRUE(r && r->status == 0);
  return out;
}

// A log entry as the walks give it: operation and site by identifier.
using LogModel = std::map<uint32_t, std::pair<uint16_t, std::string>>;
LogModel Walk(TestClient& c, int16_t first, int16_t next) {
  LogModel out;
  std::optional<WireReply> r = c.Call(first, {});
  for (int guard = 0; r && r->status == 0 && U32At(*r, 8) != 0 && guard < 1000; ++guard) {
    const std::vector<uint8_t> bytes = BytesFrom(*r, 6);
    EXPECT_EQ(U16At(*r, 6), 1u) << "file 1 alone is replicated";
    out[IdOf(bytes, 38)] = {U16At(*r, 16), std::string(bytes.begin() + 18, bytes.begin() + 34)};
    r = c.Call(next, {U32(U32At(*r, 8))});
  }
  EXPECT_TRUE(r && r->status == 0);
  return out;
}

// What one extraction sends: records by identifier, and deletions.
struct Changes {
  std::map<uint32_t, std::string> written;
  std::set<uint32_t> deleted;
};

class ReplicationRound : public ReplicatedDatabaseTest {
 protected:
  void SetUp() override {
    ReplicatedDatabaseTest::SetUp();
    service_->Save("b.zv", ReplicatedDescription());
    a_.emplace(service_->Opened(GetParam(), "a.zv"));
    b_.emplace(service_->Opened(GetParam(), "b.zv"));
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    ReplicatedDatabaseTest::TearDown();
  }
  TestClient& A() { return *a_; }
  TestClient& B() { return *b_; }

  // Every record of A not yet sent, or changed since the last extraction,
  // and the deletions A's removal log holds since then; then A's end
  // lists file 1 with the number it reached.
  Changes Extract() {
    Changes out;
    EXPECT_EQ(StatusOf(A(), 98, {Raw(GuidOf(0xB2)), U16(1), U16(1)}), 0);
    for (const auto& [id, held] : Records(A())) {
      const std::vector<WireField> at = {U16(1), U32(held.pos.record)};
      const bool sent = U16At(*A().Call(92, at), 6) != 0;
      if (!sent) {
        EXPECT_EQ(StatusOf(A(), 93, at), 0);
      }
      const uint32_t stamp = U32At(*A().Call(71, at), 12);
      if (!sent || last_ == kNone || stamp > last_) out.written[id] = held.content;
    }
    for (const auto& [id, entry] : Walk(A(), 104, 105))
      if (entry.first == 3 && !deletions_sent_.count(id)) out.deleted.insert(id);
    const uint32_t before = U32At(*A().Call(73, {}), 6);
    std::optional<WireReply> r = A().Call(99, {U16(0)});
    EXPECT_TRUE(r && r->status == 0 && r->length == 10);
    if (r) {
      EXPECT_EQ(U16At(*r, 6), 0u);
      EXPECT_EQ(U32At(*r, 8), before);
      EXPECT_EQ(U16At(*r, 12), 1u);
      last_ = U32At(*r, 8);
    }
    EXPECT_EQ(U32At(*A().Call(73, {}), 6), before + 1);
    deletions_sent_.insert(out.deleted.begin(), out.deleted.end());
    return out;
  }
  // B takes A's changes as changes of site A.
  void Integrate(const Changes& changes) {
    EXPECT_EQ(StatusOf(B(), 96, {Raw(GuidOf(0xA1))}), 0);
    EXPECT_EQ(StatusOf(B(), 94, {U16(1)}), 0);
    const std::map<uint32_t, Held> held = Records(B());
    for (const auto& [id, content] : changes.written) {
      const auto it = held.find(id);
      std::optional<WireReply> r;
      if (it == held.end()) {
        r = B().Call(13, {U16(1), Raw(content)});
      } else {
        std::vector<WireField> f = {U16(1)};
        for (const WireField& p : PosFields(it->second.pos)) f.push_back(p);
        f.push_back(Raw(content));
        r = B().Call(14, f);
      }
      EXPECT_TRUE(r && r->status == 0) << id;
      b_log_[id] = {it == held.end() ? 1 : 2, GuidOf(0xA1)};
    }
    for (uint32_t id : changes.deleted) {
      const auto it = held.find(id);
      ASSERT_NE(it, held.end()) << id;
      std::vector<WireField> f = {U16(1)};
      for (const WireField& p : PosFields(it->second.pos)) f.push_back(p);
      EXPECT_EQ(B().Call(15, f)->status, 0);
      b_log_[id] = {3, GuidOf(0xA1)};
    }
    EXPECT_EQ(StatusOf(B(), 95, {U16(1)}), 0);
    EXPECT_EQ(StatusOf(B(), 97, {}), 0);
  }
  // A's records as the model has them, in both databases.
  void ExpectSame() {
    std::map<uint32_t, std::string> in_a, in_b;
    for (const auto& [id, held] : Records(A())) in_a[id] = held.content;
    for (const auto& [id, held] : Records(B())) in_b[id] = held.content;
    EXPECT_EQ(in_a, model_);
    EXPECT_EQ(in_b, model_);
  }
  uint32_t WriteInA(uint32_t id, char filler) {
    model_[id] = IdentifiedRecord(id, filler);
    std::optional<WireReply> r = A().Call(13, {U16(1), Raw(model_[id])});
    EXPECT_TRUE(r && r->status == 0);
    return r ? U32At(*r, 10) : 0;
  }

  std::optional<TestClient> a_, b_;
  std::map<uint32_t, std::string> model_;  // A's file 1
  LogModel b_log_;                         // B's change log
  uint32_t last_ = kNone;                  // B's subscription to A's file 1
  std::set<uint32_t> deletions_sent_;
};

TEST_P(ReplicationRound, TwoDatabasesStayAlikeThroughTheServer) {
  ASSERT_TRUE(A().Connected() && B().Connected());
  // Each database knows itself and the other as a site; B subscribes to
  // A's file 1 and A to B's.
  for (auto [c, self, other] : {std::tuple{&A(), 0xA1, 0xB2}, std::tuple{&B(), 0xB2, 0xA1}}) {
    ASSERT_EQ(StatusOf(*c, 84, {Raw(GuidOf(static_cast<uint8_t>(self)))}), 0);
    ASSERT_EQ(StatusOf(*c, 85, {Raw(GuidOf(static_cast<uint8_t>(other))), Text("other", 6)}), 0);
    ASSERT_EQ(StatusOf(*c, 87, {U16(1), Raw(GuidOf(static_cast<uint8_t>(other))), U32(kNone)}), 0);
  }
  for (uint32_t id = 1; id <= 12; ++id) WriteInA(id, 'a');

  // 1. Everything goes over once.
  Changes first = Extract();
  EXPECT_EQ(first.written.size(), 12u);
  EXPECT_TRUE(first.deleted.empty());
  Integrate(first);
  ExpectSame();
  EXPECT_EQ(Walk(B(), 102, 103), b_log_);
  // Each record B took is of site A; A's own marks were purged at its end.
  for (const auto& [id, held] : Records(B())) {
    std::optional<WireReply> r = B().Call(90, {U16(1), U32(held.pos.record)});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 1) << id;
    EXPECT_EQ(std::string(r->payload.begin() + 8, r->payload.begin() + 24), GuidOf(0xA1));
  }
  EXPECT_TRUE(Walk(A(), 102, 103).empty());

  // 2. A rewrites two records, deletes one (logging its removal, as the
  // application does) and writes one more: those alone go over.
  std::map<uint32_t, Held> held = Records(A());
  for (uint32_t id : {2u, 3u}) {
    model_[id] = IdentifiedRecord(id, 'u');
    std::vector<WireField> f = {U16(1)};
    for (const WireField& p : PosFields(held[id].pos)) f.push_back(p);
    f.push_back(Raw(model_[id]));
    ASSERT_EQ(A().Call(14, f)->status, 0);
  }
  {
    std::vector<WireField> f = {U16(1)};
    for (const WireField& p : PosFields(held[4].pos)) f.push_back(p);
    ASSERT_EQ(A().Call(15, f)->status, 0);
    model_.erase(4);
    const uint32_t number = U32At(*A().Call(73, {}), 6);
    ASSERT_EQ(StatusOf(A(), 91, {U16(1), U16(3), U16(GetTodaySDate()), U32(1), Raw(std::string(16, '\0')), U32(number),
                                 Raw(IdBytes(4) + std::string(28, '\0'))}),
              0);
  }
  WriteInA(13, 'n');
  Changes second = Extract();
  EXPECT_EQ(second.written.size(), 3u);
  EXPECT_EQ(second.deleted, std::set<uint32_t>{4});
  Integrate(second);
  ExpectSame();
  EXPECT_EQ(Walk(B(), 102, 103), b_log_);
  LogModel removed_in_b;
  for (const auto& [id, entry] : b_log_)
    if (entry.first == 3) removed_in_b[id] = entry;
  EXPECT_EQ(Walk(B(), 104, 105), removed_in_b);

  // 3. Nothing changed: an extraction sends nothing.
  Changes third = Extract();
  EXPECT_TRUE(third.written.empty());
  EXPECT_TRUE(third.deleted.empty());

  // 4. A's end of the extraction purged what every subscription took; the
  // purges empty B's logs. A's marks stay until the reset.
  EXPECT_TRUE(Walk(A(), 102, 103).empty());
  ASSERT_EQ(StatusOf(A(), 106, {U16(0)}), 0);
  EXPECT_TRUE(Walk(A(), 104, 105).empty());
  ASSERT_EQ(StatusOf(B(), 106, {U16(GetTodaySDate())}), 0);
  EXPECT_TRUE(Walk(B(), 102, 103).empty());
  EXPECT_TRUE(Walk(B(), 104, 105).empty());
  ExpectSame();
  const std::map<uint32_t, Held> marked = Records(A());
  for (const auto& [id, h] : marked) EXPECT_EQ(U16At(*A().Call(92, {U16(1), U32(h.pos.record)}), 6), 1u) << id;

  // 5. The reset: no mark, no site, no subscription.
  ASSERT_EQ(StatusOf(A(), 107, {}), 0);
  for (const auto& [id, h] : marked) EXPECT_EQ(U16At(*A().Call(92, {U16(1), U32(h.pos.record)}), 6), 0u) << id;
  EXPECT_EQ(StatusOf(A(), 88, {U16(1), Raw(GuidOf(0xB2))}), -2624);
  EXPECT_EQ(StatusOf(A(), 98, {Raw(GuidOf(0xB2)), U16(1), U16(1)}), -2623);
  ExpectSame();
}

INSTANTIATE_TEST_SUITE_P(Transports, ReplicationRound, ::testing::Values(Transport::kLocal, Transport::kTcp));

}  // namespace
