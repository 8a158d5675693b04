// The lock requests (codes 30 to 38) and the lock description (69) played
// by clients of one database over the local socket and TCP: scripts of
// (session, request, frames), the description's counts, waits and
// refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "lock_fixture.h"
#include "record_service.h"
#include "scratch_dir.h"
#include "server/czvserver.h"
#include "server/server_state.h"

namespace {

using namespace zvtest;

constexpr uint32_t kVersion = 0x30000;
// Status of the first reply to a request that has to wait. Its second reply, with the same code
// and the final status, comes when the wait ends.
constexpr int16_t kWaiting = -2703;
// Used in the scripts only and not a status on the wire: the script loop expects kWaiting in its
// place and remembers that the session still has a reply to come.
constexpr int kWaits = 1000;  // the request is told it waits

enum Mode : uint16_t { SH = 0, EX = 1, DL = 2, MO = 3, RD = 4 };
constexpr uint32_t P1 = 0x1000, P2 = 0x2000, P3 = 0x3000, P4 = 0x4000;

// One move of a script. With a frame it sends a request and reads one reply; without one it sends
// nothing and reads the second reply of a request that was told to wait. An answer of -1 means
// that the reply carries a status alone.
struct Step {
  int who;
  std::vector<uint8_t> frame;  // empty: the session's waiting request ends with `status`
  int status = 0;              // or kWaits
  int answer = -1;             // codes 36 to 38
};

std::vector<uint8_t> LockFile(uint16_t file, uint16_t mode) { return EncodeRequest(30, {U16(file), U16(mode)}); }
std::vector<uint8_t> UnlockFile(uint16_t file, uint16_t mode) { return EncodeRequest(31, {U16(file), U16(mode)}); }
std::vector<uint8_t> LockRecord(uint16_t file, uint16_t type, uint32_t pos) {
  return EncodeRequest(32, {U16(file), U16(type), U32(pos)});
}
std::vector<uint8_t> UnlockRecord(uint16_t file, uint16_t type, uint32_t pos) {
  return EncodeRequest(33, {U16(file), U16(type), U32(pos)});
}
// Mode 3 is the default because the vrac requests take it; modes 0 and 4 are passed by the bad
// input script to see them refused.
std::vector<uint8_t> LockVrac(uint16_t vrac, uint16_t mode = MO) { return EncodeRequest(34, {U16(vrac), U16(mode)}); }
std::vector<uint8_t> UnlockVrac(uint16_t vrac, uint16_t mode = MO) { return EncodeRequest(35, {U16(vrac), U16(mode)}); }
std::vector<uint8_t> IsCounted(uint16_t file) { return EncodeRequest(36, {U16(file)}); }
std::vector<uint8_t> IsModified(uint16_t file) { return EncodeRequest(37, {U16(file)}); }
std::vector<uint8_t> IsRecordLocked(uint16_t file, uint32_t pos) { return EncodeRequest(38, {U16(file), U32(pos)}); }

Step Ask(int who, std::vector<uint8_t> frame, int answer) { return {who, std::move(frame), 0, answer}; }

struct Script {
  const char* name;
  std::vector<Step> steps;
};

// In each script session numbers index the clients, and a lock stays held until a step unlocks it.
// In the first, session 1 asks for mode 3 of file 0 beside session 0's mode 1 and is told to wait;
// after the unlock it meets session 2's read lock and ends with -2513. Session 2 then gets mode 1
// at once, which it could not if session 1 still held mode 0.
const std::vector<Script>& Scripts() {
  static const std::vector<Script> all = {
      {"ModifyWaitsBesideExclusiveThenMeetsARecordLock",
       {{2, LockRecord(0, RD, P1)},
        {0, LockFile(0, EX)},
        {1, LockFile(0, MO), kWaits},
        {0, UnlockFile(0, EX)},
        {1, {}, -2513},
        // The mode 0 it took first went back with the refusal.
        {2, LockFile(0, EX)}}},
      {"CountedWaitsBesideExclusiveThenIsGranted",
       {{0, LockFile(0, EX)}, {1, LockFile(0, DL), kWaits}, {0, UnlockFile(0, EX)}, {1, {}, 0},
        Ask(0, IsCounted(0), 1), Ask(1, IsCounted(0), 0)}},
      {"ModesZeroAndOneGoStraightToTheLock",
       {{0, LockFile(1, SH)}, {1, LockFile(1, SH)}, {2, LockFile(1, EX), kWaits}, {0, UnlockFile(1, SH)},
        {1, UnlockFile(1, SH)}, {2, {}, 0}}},
      {"AReadLockWaitsWhileAnotherHoldsTheFileExclusively",
       {{0, LockFile(2, EX)}, {1, LockRecord(2, RD, P1), kWaits}, {0, UnlockFile(2, EX)}, {1, {}, 0},
        Ask(0, IsRecordLocked(2, P1), 1), Ask(1, IsRecordLocked(2, P1), 0)}},
      {"TheModeZeroOfARecordLockIsGivenBackAfterTheReply",
       {{0, LockRecord(0, MO, P1)}, {1, LockFile(0, EX)}, {1, UnlockFile(0, EX)},
        {1, LockRecord(0, MO, P1), -2512}, {2, LockFile(0, EX)}, {2, UnlockFile(0, EX)}}},
      {"CountedIsNotSeenByItsOwnHolder",
       {{0, LockFile(0, DL)}, Ask(0, IsCounted(0), 0), Ask(1, IsCounted(0), 1), Ask(1, IsModified(0), 0),
        {0, UnlockFile(0, DL)}, Ask(1, IsCounted(0), 0)}},
      {"ModifiedIsSeenByOthers",
       {{0, LockFile(1, MO)}, Ask(1, IsModified(1), 1), Ask(0, IsModified(1), 0), {0, UnlockFile(1, MO)},
        Ask(1, IsModified(1), 0)}},
      {"AReadLockOfAnotherIsALockedRecord",
       {{0, LockRecord(1, RD, P2)}, Ask(1, IsRecordLocked(1, P2), 1), Ask(0, IsRecordLocked(1, P2), 0),
        Ask(1, IsRecordLocked(1, P1), 0), {1, LockRecord(1, RD, P2)}, {1, LockRecord(1, MO, P2), -2512},
        {0, UnlockRecord(1, RD, P2)}, {1, UnlockRecord(1, RD, P2)}, Ask(0, IsRecordLocked(1, P2), 0)}},
      {"VracsBetweenSessions",
       {{0, LockVrac(7)}, {1, LockVrac(7), -2508}, {1, UnlockVrac(7), -2504}, {0, UnlockVrac(7)},
        {1, LockVrac(7)}, {1, UnlockVrac(7)}}},
      {"BadInputIsRefusedAndChangesNothing",
       {{0, LockFile(0, 4), -2430},
        {0, UnlockFile(0, 0xFFFF), -2430},
        {0, LockFile(3, SH), -2426},
        {0, LockFile(3, DL), -2426},
        {0, LockRecord(0, 2, P1), -2430},
        {0, LockRecord(3, MO, P1), -2426},
        {0, UnlockRecord(0, 5, P1), -2430},
        {0, LockVrac(1, 0), -2430},
        {0, UnlockVrac(1, 4), -2430},
        {0, LockVrac(255), -2376},
        {0, LockVrac(0xFFFF), -2376},
        {0, UnlockFile(0, SH), -2504},
        {0, UnlockRecord(0, MO, P1), -2504},
        {0, UnlockVrac(0), -2504},
        Ask(0, IsCounted(3), 0),
        Ask(0, IsRecordLocked(9, P1), 0),
        // Nothing of the refusals stays held.
        {1, LockFile(0, EX)},
        {1, LockVrac(1)},
        {1, LockRecord(1, MO, P1)}}},
      {"TemporaryFilesAreNeverLocked",
       {{0, LockFile(0xFFFF, EX)}, {1, LockFile(0xFFFF, EX)}, {0, UnlockFile(0xFFFF, SH)},
        {0, LockRecord(0xFFFE, MO, P1)}, {1, LockRecord(0xFFFE, MO, P1)}, Ask(1, IsRecordLocked(0xFFFE, P1), 0)}},
  };
  return all;
}

// Runs one record service per test on a scratch directory and opens its clients on demand, over
// the transport that is the test's parameter.
class LockRequests : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  // The directory has to be set up first, since the service is built on Root().
  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<RecordService>(Root());
  }
  // Undoes SetUp in reverse: clients, then the service they talk to, then its directory. It leaves
  // the members empty, so a test may call TearDown and SetUp in its middle to start afresh.
  void TearDown() override {
    clients_.clear();
    service_.reset();
    ScratchDir::TearDown();
  }
  // Opens the clients up to `who` in order, so Client(3) as a first call opens four. The reference
  // outlives growth of the vector, which moves only the pointers, but not TearDown.
  TestClient& Client(size_t who) {
    while (clients_.size() <= who) {
      clients_.push_back(std::make_unique<TestClient>(service_->Open(GetParam(), kVersion)));
      EXPECT_TRUE(clients_.back()->Connected());
    }
    return *clients_[who];
  }
  // The client is opened first, as it has no slot before that.
  uint16_t Slot(size_t who) {
    Client(who);
    return service_->SlotOf(who);
  }
  // The reply within the time, as "{code, length, status[, answer]}".
  static std::string Seen(TestClient& c) {
    // A reply that does not come in five seconds turns into text, so the comparison fails with a
    // readable message and no empty optional is read.
    std::optional<WireReply> r = c.Read(5000);
    if (!r) return "nothing";
    std::string s = "{" + std::to_string(r->code) + ", " + std::to_string(r->length) + ", " + std::to_string(r->status);
    // Only a payload of two bytes is shown as an answer; one of another size still shows in the
    // length.
    if (r->payload.size() == 2) s += ", " + std::to_string(BigU16(r->payload.data()));
    return s + "}";
  }
  // Builds the text that Seen gives for the expected reply. The length counts two bytes of status
  // and two more for an answer: Reply(36, 0, 1) is "{36, 4, 0, 1}" and Reply(30, 0) is "{30, 2,
  // 0}".
  static std::string Reply(uint16_t code, int status, int answer = -1) {
    const bool asks = answer >= 0;
    std::string s = "{" + std::to_string(code) + ", " + (asks ? "4" : "2") + ", " + std::to_string(status);
    if (asks) s += ", " + std::to_string(answer);
    return s + "}";
  }
  // The lock description of a slot, as (u16 x 5) per file; none on a
  // refusal, whose status is put in `status`.
  std::optional<std::vector<std::array<uint16_t, 5>>> Describe(size_t who, uint16_t slot, int16_t* status = nullptr) {
    std::optional<WireReply> r = Client(who).Call(69, {U16(slot)});
    // With no reply `status` keeps the caller's value, so callers start it at 0 to tell this from
    // a refusal.
    if (!r) return std::nullopt;
    EXPECT_EQ(r->code, 69);
    if (status) *status = r->status;
    if (r->status != 0) {
      EXPECT_EQ(r->length, 2);
      return std::nullopt;
    }
    // Two bytes of status and ten for each of the database's three files, 32 in all.
    EXPECT_EQ(r->length, 2 + 10 * 3);
    std::vector<std::array<uint16_t, 5>> entries;
    // The bound leaves out an incomplete entry at the end, so a short payload gives fewer entries
    // and no read past it.
    for (size_t at = 0; at + 10 <= r->payload.size(); at += 10) {
      std::array<uint16_t, 5> e{};
      for (size_t i = 0; i < 5; ++i) e[i] = BigU16(r->payload.data() + at + 2 * i);
      entries.push_back(e);
    }
    return entries;
  }

  std::unique_ptr<RecordService> service_;
  std::vector<std::unique_ptr<TestClient>> clients_;
};

TEST_P(LockRequests, ScriptsOfSessionsRequestsAndFrames) {
  for (const Script& sc : Scripts()) {
    SCOPED_TRACE(sc.name);
    // Each script gets a service of its own, because scripts may end with locks still held, as the
    // first does with session 2's mode 1 on file 0.
    TearDown();
    SetUp();
    // Session to the code of its open request: the step that reads the second reply has no frame
    // to take the code from.
    std::map<int, uint16_t> waiting;
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& st = sc.steps[i];
      TestClient& c = Client(static_cast<size_t>(st.who));
      if (st.frame.empty()) {
        ASSERT_TRUE(waiting.count(st.who));
        EXPECT_EQ(Seen(c), Reply(waiting[st.who], st.status));
        waiting.erase(st.who);
        continue;
      }
      // A request starts with its code, and the reply must carry the same one.
      const uint16_t code = BigU16(st.frame.data());
      c.Send(st.frame);
      if (st.status == kWaits) {
        EXPECT_EQ(Seen(c), Reply(code, kWaiting));
        // No second reply may follow by itself. A grant that came too early fails here, at its own
        // step, and not at the later one that reads it.
        EXPECT_TRUE(c.Quiet(50));
        waiting[st.who] = code;
        continue;
      }
      EXPECT_EQ(Seen(c), Reply(code, st.status, st.answer));
    }
    // A script must read the end of each wait it starts.
    EXPECT_TRUE(waiting.empty());
  }
}

TEST_P(LockRequests, TheDescriptionCountsWhatTheSessionHolds) {
  const uint16_t a = Slot(0);
  for (const auto& frame : {LockFile(0, SH), LockFile(0, SH), LockFile(1, DL), LockFile(2, MO), LockRecord(2, MO, P1),
                            LockRecord(2, MO, P1), LockRecord(2, MO, P2), LockRecord(2, RD, P2), LockRecord(0, RD, P3),
                            LockRecord(1, MO, P4)}) {
    Client(0).Send(frame);
    ASSERT_EQ(Seen(Client(0)), Reply(BigU16(frame.data()), 0));
  }
  using E = std::array<uint16_t, 5>;
  // The fields are the counts of modes 0, 1, 3 and 2, in that order, then the record locks. The
  // last counts takes of type 3 and leaves read locks out: file 2 has P1 twice and P2 once, which
  // makes 3, while file 0 with only a read lock shows 0.
  const std::vector<E> expected = {{2, 0, 0, 0, 0}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 3}};
  // Asked by another session and by itself alike.
  EXPECT_EQ(Describe(1, a), expected);
  EXPECT_EQ(Describe(0, a), expected);
  // A session holding nothing.
  EXPECT_EQ(Describe(0, Slot(1)), (std::vector<E>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
}

TEST_P(LockRequests, TheDescriptionShowsTheModeAWaitingSessionWaitsFor) {
  ASSERT_EQ(Client(0).Call(30, {U16(2), U16(EX)})->status, 0);
  ASSERT_EQ(Client(0).Call(30, {U16(1), U16(EX)})->status, 0);
  // Call returns the first reply, which says that the request waits. The second stays unread until
  // Seen fetches it after the unlock.
  ASSERT_EQ(Client(1).Call(30, {U16(1), U16(SH)})->status, kWaiting);
  ASSERT_EQ(Client(2).Call(30, {U16(2), U16(EX)})->status, kWaiting);
  using E = std::array<uint16_t, 5>;
  // The field of the awaited mode shows 0xFFFF in place of a count: session 1 waits for mode 0 of
  // file 1, so it is the first field of the second entry.
  EXPECT_EQ(Describe(3, Slot(1)), (std::vector<E>{{0, 0, 0, 0, 0}, {0xFFFF, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
  EXPECT_EQ(Describe(3, Slot(2)), (std::vector<E>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0xFFFF, 0, 0, 0}}));
  EXPECT_EQ(Describe(3, Slot(0)), (std::vector<E>{{0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}}));
  ASSERT_EQ(Client(0).Call(31, {U16(1), U16(EX)})->status, 0);
  EXPECT_EQ(Seen(Client(1)), Reply(30, 0));
  // Once granted, the mark gives way to an ordinary count of 1.
  EXPECT_EQ(Describe(3, Slot(1)), (std::vector<E>{{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
  ASSERT_EQ(Client(0).Call(31, {U16(2), U16(EX)})->status, 0);
  EXPECT_EQ(Seen(Client(2)), Reply(30, 0));
}

TEST_P(LockRequests, TheDescriptionRefusesASlotOfNoSessionOfTheDatabase) {
  Client(0);
  // Connected, no database open.
  TestClient lone = GetParam() == Transport::kLocal ? TestClient::Local(service_->server().PipePath())
                                                    : TestClient::Tcp(service_->server().Port());
  // This gives the client a slot without opening the database, so the slot is in use but not by a
  // session of this database.
  const std::optional<uint16_t> lone_slot = ConnectAs(lone, "lone", "station");
  ASSERT_TRUE(lone_slot.has_value());
  // As signed words 0xFFFF and 0x8000 are -1 and -32768, so negative slots are tried along with
  // slots above those in use.
  for (uint16_t slot : {uint16_t{0xFFFF}, uint16_t{257}, uint16_t{0x8000}, uint16_t{200}, *lone_slot}) {
    SCOPED_TRACE(slot);
    int16_t status = 0;
    EXPECT_FALSE(Describe(0, slot, &status).has_value());
    EXPECT_EQ(status, -2710);
  }
  // A session that closed: its slot is free.
  const uint16_t b = Slot(1);
  clients_[1]->Close();
  // The server ends the session some time after the client closes. Without this wait the slot
  // could still be taken and the description succeed.
  ASSERT_TRUE(service_->server().WaitForEnds(1));
  int16_t status = 0;
  EXPECT_FALSE(Describe(0, b, &status).has_value());
  EXPECT_EQ(status, -2710);
}

TEST_P(LockRequests, OutOfForceEveryLockRequestSucceedsAndTheCountsStay) {
  ASSERT_EQ(Client(0).Call(30, {U16(0), U16(DL)})->status, 0);
  ASSERT_EQ(Client(1).Call(30, {U16(1), U16(EX)})->status, 0);
  // Session 0's mode 2 and session 1's mode 1 were taken in force and stay in the tables while the
  // flag is off.
  service_->db().SetLocksInForce(false);
  // In force these would fail or wait: a mode 9, unlocks of what is not held, a file and a record
  // under session 1's mode 1, and a vrac number past the range.
  for (const auto& frame : {LockFile(0, 9), UnlockFile(2, SH), LockFile(1, EX), LockRecord(1, MO, P1),
                            UnlockRecord(1, MO, P1), LockVrac(300), UnlockVrac(3)}) {
    Client(0).Send(frame);
    EXPECT_EQ(Seen(Client(0)), Reply(BigU16(frame.data()), 0));
  }
  // Types and vrac modes are the requests' own: refused whatever the flag.
  EXPECT_EQ(Client(0).Call(32, {U16(0), U16(2), U32(P1)})->status, -2430);
  EXPECT_EQ(Client(0).Call(34, {U16(0), U16(0)})->status, -2430);
  Client(1).Send(IsCounted(0));
  // The question answers 0 although session 0 still holds mode 2 of file 0; the description below
  // goes on counting it.
  EXPECT_EQ(Seen(Client(1)), Reply(36, 0, 0));
  using E = std::array<uint16_t, 5>;
  EXPECT_EQ(Describe(1, Slot(0)), (std::vector<E>{{0, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
  service_->db().SetLocksInForce(true);
  Client(1).Send(IsCounted(0));
  // The same lock, never taken again, is seen once the flag is back.
  EXPECT_EQ(Seen(Client(1)), Reply(36, 0, 1));
}

// Clients of the old numbering send a temporary number in one byte: 128 is
// temporary file -1, never locked; 2 is file 2.
TEST_P(LockRequests, OldClientsFileNumbersAreMapped) {
  TestClient old = service_->Open(GetParam(), 0x10004);
  ASSERT_TRUE(old.Connected());
  ASSERT_EQ(Client(0).Call(30, {U16(2), U16(MO)})->status, 0);
  std::optional<WireReply> r = old.Call(37, {U16(2)});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->payload.size(), 2u);
  // File 2 keeps its number, so the old client sees the mode 3 that session 0 holds there.
  EXPECT_EQ(BigU16(r->payload.data()), 1);
  // Taken as it stands, 128 would lie past the three files and be refused. Mapped to -1 it
  // succeeds, and so does the next request for the same temporary file in mode 1 by another
  // session.
  EXPECT_EQ(old.Call(30, {U16(128), U16(EX)})->status, 0);
  EXPECT_EQ(Client(0).Call(30, {U16(0xFFFF), U16(EX)})->status, 0);
}

// Sessions describing each other while others end and come again: a
// description reads the tables of a session that is attached for the whole
// of its read (ThreadSanitizer sees a read of a freed table otherwise).
TEST_P(LockRequests, DescriptionsWhileSessionsComeAndGo) {
  constexpr size_t kDescribers = 4, kComers = 4;
  // All clients are opened before the threads start: the threads index clients_ without a lock,
  // and opening one later could move its elements under them.
  for (size_t i = 0; i < kDescribers + kComers; ++i) Client(i);
  std::atomic<bool> stop{false};
  std::atomic<size_t> described{0}, refused{0}, ends{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kDescribers; ++i)
    threads.emplace_back([&, i] {
      TestClient& c = *clients_[i];
      // Twelve slots are more than the eight clients, so the round meets slots of steady sessions,
      // slots that are being freed and taken again, and free ones.
      for (uint16_t slot = 0; !stop; slot = static_cast<uint16_t>((slot + 1) % 12)) {
        std::optional<WireReply> r = c.Call(69, {U16(slot)});
        if (!r) return ADD_FAILURE() << "no reply";
        // A whole description is 32 bytes and a refusal only its status. Any other mix of status
        // and length is a failure.
        if (r->status == 0 && r->length == 32) ++described;
        else if (r->status == -2710 && r->length == 2) ++refused;
        else return ADD_FAILURE() << "reply {" << r->code << ", " << r->length << ", " << r->status << "}";
      }
    });
  for (size_t i = kDescribers; i < kDescribers + kComers; ++i)
    threads.emplace_back([&, i] {
      // A reference to the pointer and not to the client, because each round puts a new client in
      // its place.
      std::unique_ptr<TestClient>& c = clients_[i];
      // Staying below 100 rounds keeps the sessions' record positions apart: client 4 uses 4496 to
      // 4520 and client 5 starts at 4596.
      for (int round = 0; round < 25; ++round) {
        // Mode 2 does not conflict with itself, so the four threads can hold the same files at
        // once and no request here should wait.
        for (uint16_t file = 0; file < 3; ++file)
          if (c->Call(30, {U16(file), U16(DL)})->status != 0) return ADD_FAILURE() << "lock refused";
        // A record of its own each time: the session before may not be
        // torn down yet.
        const auto record = static_cast<uint32_t>(P1 + 100 * i + static_cast<size_t>(round));
        if (const int16_t status = c->Call(32, {U16(1), U16(MO), U32(record)})->status)
          return ADD_FAILURE() << "record lock refused: " << status;
        c->Close();
        // Counted for the wait at the end, which expects the server to have seen this many
        // sessions end: 4 times 25, or 100, when no thread gives up early.
        ++ends;
        c = std::make_unique<TestClient>(service_->Open(GetParam(), kVersion));
        if (!c->Connected()) return ADD_FAILURE() << "no reconnect";
      }
    });
  // The coming and going threads are joined before `stop` is set, so descriptions run through all
  // of their rounds.
  for (size_t i = kDescribers; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (size_t i = 0; i < kDescribers; ++i) threads[i].join();
  EXPECT_TRUE(service_->server().WaitForEnds(ends, nullptr, 30000));
  // Both outcomes must have been met, or the run did not test descriptions of present and absent
  // sessions.
  EXPECT_GT(described.load(), 0u);
  EXPECT_GT(refused.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, LockRequests, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

// The record field holds 16 bits: two records held 40000 times each show
// 65535, not the sum wrapped.
TEST(LockDescription, TheRecordCountStopsAtItsLargestValue) {
  LockFixture f(2, 2, {});
  // Each record stays under its own limit of 65535 takes, but the sum is 80000, which would wrap
  // to 14464 in 16 bits.
  for (int i = 0; i < 40000; ++i) {
    f.server().SrvLockRecord(f.s(0), P1, 1, MO);
    f.server().SrvLockRecord(f.s(0), P2, 1, MO);
  }
  // One lock each for the two sessions in the other file: the full field of file 1 must not spill
  // into file 0, nor one session's lock count for the other.
  f.server().SrvLockRecord(f.s(0), P3, 0, MO);
  f.server().SrvLockRecord(f.s(1), P4, 0, MO);
  // Ten bytes for each of the two files, with no status in front. The fill makes a field that was
  // not written show as 0xAAAA and not as a plausible 0.
  std::vector<uint8_t> desc(20, 0xAA);
  f.server().GetSessionLockDesc(f.s(0), desc.data());
  // The engine's own buffer is read as little-endian, unlike the replies on the wire, which
  // Describe reads as big-endian.
  const auto at = [&](size_t file, size_t field) { return LoadU16LE(desc.data() + file * 10 + field * 2); };
  EXPECT_EQ(at(1, 4), 0xFFFF);
  EXPECT_EQ(at(0, 4), 1);
  // The sum is taken as int and cannot wrap, so it is 0 only when the field is 0 for both files.
  for (size_t field = 0; field < 4; ++field) EXPECT_EQ(at(0, field) + at(1, field), 0);
  // The buffer still holds session 0's numbers, so file 1 shows 0 only if the call writes zero
  // counts too.
  f.server().GetSessionLockDesc(f.s(1), desc.data());
  EXPECT_EQ(at(0, 4), 1);
  EXPECT_EQ(at(1, 4), 0);
}

}  // namespace
