// The database's modes and the exclusive section: on the engine object
// (depths, saved modes, the locks' flag, the file's stored mode, every
// refusal leaving things as they were) and from clients over both
// transports (codes 28, 29, 111, 112 between two sessions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/guarded.h"
#include "lock_fixture.h"
#include "record_service.h"
#include "scratch_dir.h"
#include "server/server_state.h"
#include "test_handlers.h"

namespace {

using namespace zvtest;

// What a mode change or section may change, read under the global mutex
// where the server runs.
struct Modes {
  int16_t asked;   // GetBaseMode
  int16_t in_use;  // the engine's own
  bool in_force;   // the locks' flag
  uint16_t depth;
  int16_t stored;  // in the file
  bool operator==(const Modes&) const = default;
};

Modes ModesOf(CZVSERVER& db) {
  return {db.GetBaseMode(), db.CZORVIK::GetBaseMode(), db.IsSharedMode(), db.ExclusiveDepth(),
          db.GetStoredOpenMode()};
}

std::string Show(const Modes& m) {
  return "asked " + std::to_string(m.asked) + " in use " + std::to_string(m.in_use) + " in force " +
         std::to_string(m.in_force) + " depth " + std::to_string(m.depth) + " stored " +
         std::to_string(m.stored);
}

TEST(ExclusiveSection, StepsOnTheEngineObject) {
  enum Op { kBegin, kEnd, kMode, kAccess };
  struct Step {
    Op op;
    int16_t mode;      // for kMode, kAccess
    int16_t sessions;  // the count while the step runs
    short status;
    Modes after;
  };
  const Modes shared{0, 0, true, 0, 0};
  // A table of scripts run from a fresh shared open each.
  const std::vector<std::vector<Step>> scripts = {
      // Not alone: no section, no mode 1, nothing changed.
      {{kBegin, 0, 2, -2702, shared}, {kMode, 1, 2, -2702, shared}, {kAccess, 1, 2, -2702, shared},
       {kMode, 0, 2, 0, shared}},
      // Nested levels; the last end gives the shared mode back; one more end
      // is refused.
      {{kBegin, 0, 1, 0, {0, 1, true, 1, 0}}, {kBegin, 0, 1, 0, {0, 1, true, 2, 0}},
       {kEnd, 0, 1, 0, {0, 1, true, 1, 0}}, {kEnd, 0, 1, 0, shared}, {kEnd, 0, 1, -2504, shared}},
      // Inside a section a mode change keeps for its end, and is written.
      {{kBegin, 0, 1, 0, {0, 1, true, 1, 0}}, {kMode, 1, 1, 0, {1, 1, true, 1, 1}},
       {kEnd, 0, 1, 0, {1, 1, false, 0, 1}}, {kMode, 0, 1, 0, shared}},
      // A section on an exclusive database leaves the locks out of force, and
      // a change to shared inside it needs no one else gone.
      {{kMode, 1, 1, 0, {1, 1, false, 0, 1}}, {kBegin, 0, 1, 0, {1, 1, false, 1, 1}},
       {kMode, 0, 2, 0, {0, 1, false, 1, 0}}, {kEnd, 0, 2, 0, shared}},
      // Modes other than 0 and 1 would pass the test of others and be written.
      {{kMode, 2, 1, -2430, shared}, {kMode, -1, 1, -2430, shared}, {kAccess, 2, 1, -2430, shared},
       {kBegin, 0, 1, 0, {0, 1, true, 1, 0}}, {kMode, 2, 1, -2430, {0, 1, true, 1, 0}},
       {kEnd, 0, 1, 0, shared}},
      // The mode in use alone; the file keeps its mode.
      {{kAccess, 1, 1, 0, {1, 1, false, 0, 0}}, {kAccess, 0, 1, 0, shared}},
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    LockFixture f(2, 0);
    LockServer& db = f.server();
    for (size_t n = 0; n < scripts[i].size(); ++n) {
      const Step& s = scripts[i][n];
      SCOPED_TRACE("script " + std::to_string(i) + " step " + std::to_string(n));
      db.SetSessionCount(s.sessions);
      const short status = GuardedStatus([&] {
        switch (s.op) {
          case kBegin: db.BeginExclusiveSection(); break;
          case kEnd: db.EndExclusiveSection(); break;
          case kMode: db.SetBaseMode(s.mode); break;
          case kAccess: db.SetAccessMode(s.mode); break;
        }
      });
      EXPECT_EQ(status, s.status);
      const Modes m = ModesOf(db);
      EXPECT_EQ(m, s.after) << Show(m);
      EXPECT_EQ(db.IsInExclusiveSection(), s.after.depth > 0 ? 1 : 0);
    }
    db.SetSessionCount(1);
  }
}

TEST(ExclusiveSection, TheDepthStopsShortOfItsWrap) {
  LockFixture f(1, 0);
  LockServer& db = f.server();
  for (int i = 0; i < 65535; ++i) db.BeginExclusiveSection();
  EXPECT_EQ(db.ExclusiveDepth(), 65535);
  // A wrap to 0 would end the section unseen.
  EXPECT_EQ(GuardedStatus([&] { db.BeginExclusiveSection(); }), -2503);
  EXPECT_EQ(db.ExclusiveDepth(), 65535);
  for (int i = 0; i < 65535; ++i) db.EndExclusiveSection();
  EXPECT_EQ(ModesOf(db), (Modes{0, 0, true, 0, 0}));
}

TEST(ExclusiveSection, AModeChangeLastsPastTheLastClose) {
  testdb::DiskDatabase file(testdb::FilesDescription(1));
  const ZorvikCore::PATHREF ref = file.Ref();
  for (const int16_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    {
      LockServer db(3, nullptr, nullptr);
      db.SetBasePath(&ref);
      ASSERT_EQ(db.OpenBase(0), 0);
      db.LeaveCall();
      db.SetBaseMode(mode);
      EXPECT_EQ(db.CloseBase(), 0);
    }
    LockServer db(3, nullptr, nullptr);
    db.SetBasePath(&ref);
    ASSERT_EQ(db.OpenBase(0), 0);
    db.LeaveCall();
    EXPECT_EQ(db.GetStoredOpenMode(), mode);
    EXPECT_EQ(db.GetBaseMode(), mode);
    EXPECT_EQ(db.StoredModeAtOpen(), mode);
    EXPECT_EQ(db.CloseBase(), 0);
  }
}

class ExclusiveRequests : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<RecordService>(Root());
  }
  void TearDown() override {
    service_.reset();
    ScratchDir::TearDown();
  }
  TestClient Open() {
    TestClient c = service_->Open(GetParam(), 0x30000);
    EXPECT_TRUE(c.Connected());
    return c;
  }
  short Status(TestClient& c, int16_t code, const std::vector<WireField>& payload = {}) {
    std::optional<WireReply> r = c.Call(code, payload);
    if (!r) return 1000;
    EXPECT_EQ(r->code, code);
    EXPECT_EQ(r->length, 2u);
    return r->status;
  }
  Modes Now() {
    ZorvikCore::ZorvikServer::GlobalHold global;
    return ModesOf(service_->db());
  }
  // Locks the session of `slot` holds in every table, read under their
  // mutexes.
  size_t HeldBy(uint16_t slot) {
    LockServer& db = service_->db();
    size_t n = 0;
    db.LockFileLockTable();
    db.LockRecordLockTable();
    for (const auto& file : db.FileLocks())
      n += (file.sh_holders != -1) + (file.ex_holders != -1) + (file.mo_holders != -1) + (file.dl_holders != -1);
    n += db.RecordLocks().Size();
    db.UnlockRecordLockTable();
    db.UnlockFileLockTable();
    db.LockVracLockTable();
    for (const auto& vrac : db.VracLocks()) n += vrac.holder == slot;
    db.UnlockVracLockTable();
    db.LockBaseLockTable();
    n += db.BaseLock().sh_count + db.BaseLock().ex_count;
    db.UnlockBaseLockTable();
    return n;
  }
  std::unique_ptr<RecordService> service_;
};

TEST_P(ExclusiveRequests, ASectionWaitsUntilTheSessionIsAlone) {
  TestClient a = Open();
  TestClient b = Open();
  std::optional<WireReply> r = a.Call(29, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->length, 4u);
  EXPECT_EQ(U16At(*r, 6), 2u);
  EXPECT_EQ(Status(a, 111), -2702);
  EXPECT_EQ(Status(a, 112), -2504);
  EXPECT_EQ(Now(), (Modes{0, 0, true, 0, 0}));
  EXPECT_EQ(Status(b, 4), 0);
  EXPECT_EQ(U16At(*a.Call(29, {}), 6), 1u);
  EXPECT_EQ(Status(a, 111), 0);
  EXPECT_EQ(Status(a, 111), 0);
  EXPECT_EQ(Status(a, 112), 0);
  // Still inside: the mode in use is 1, the locks in force.
  EXPECT_EQ(Now(), (Modes{0, 1, true, 1, 0}));
  // A record read runs as usual inside the section.
  EXPECT_EQ(a.Call(9, {U16(0), U16(1)})->status, 0);
  EXPECT_EQ(Status(a, 112), 0);
  EXPECT_EQ(Now(), (Modes{0, 0, true, 0, 0}));
  EXPECT_EQ(Status(a, 112), -2504);
  EXPECT_EQ(Now(), (Modes{0, 0, true, 0, 0}));
}

TEST_P(ExclusiveRequests, AModeChangeInsideASectionWaitsForItsEnd) {
  TestClient a = Open();
  ASSERT_EQ(Status(a, 111), 0);
  EXPECT_EQ(Status(a, 28, {U16(1)}), 0);
  EXPECT_EQ(Now(), (Modes{1, 1, true, 1, 1}));
  EXPECT_EQ(Status(a, 112), 0);
  EXPECT_EQ(Now(), (Modes{1, 1, false, 0, 1}));
  EXPECT_EQ(Status(a, 28, {U16(0)}), 0);
  EXPECT_EQ(Now(), (Modes{0, 0, true, 0, 0}));
}

TEST_P(ExclusiveRequests, ASwitchToExclusiveReleasesEveryLockOfTheSession) {
  TestClient a = Open();
  TestClient b = Open();
  const uint16_t slot_a = service_->SlotOf(0);
  ASSERT_EQ(Status(a, 30, {U16(0), U16(0)}), 0);             // file 0 shared
  ASSERT_EQ(Status(a, 30, {U16(1), U16(2)}), 0);             // file 1 counted
  ASSERT_EQ(Status(a, 32, {U16(0), U16(4), U32(0x1000)}), 0);  // a record
  ASSERT_EQ(Status(a, 34, {U16(3), U16(3)}), 0);             // vrac 3
  ASSERT_EQ(Status(a, zvtest::kBaseLockCode, {U16(1), U16(0)}), 0);  // the database level
  const size_t held = HeldBy(slot_a);
  EXPECT_EQ(held, 5u);
  // Bad modes and the others' presence refuse and keep everything.
  EXPECT_EQ(Status(a, 28, {U16(2)}), -2430);
  EXPECT_EQ(Status(a, 28, {U16(0xFFFF)}), -2430);
  EXPECT_EQ(Status(a, 28, {U16(1)}), -2702);
  EXPECT_EQ(HeldBy(slot_a), held);
  EXPECT_EQ(Now(), (Modes{0, 0, true, 0, 0}));
  // The mode already in use changes nothing.
  EXPECT_EQ(Status(a, 28, {U16(0)}), 0);
  EXPECT_EQ(HeldBy(slot_a), held);
  ASSERT_EQ(Status(b, 4), 0);
  EXPECT_EQ(Status(a, 28, {U16(1)}), 0);
  EXPECT_EQ(HeldBy(slot_a), 0u);
  EXPECT_EQ(Now(), (Modes{1, 1, false, 0, 1}));
  // Out of force the lock requests do nothing; back in shared mode they
  // take again, and nothing stale is in the way.
  EXPECT_EQ(Status(a, 30, {U16(0), U16(1)}), 0);
  EXPECT_EQ(HeldBy(slot_a), 0u);
  EXPECT_EQ(Status(a, 28, {U16(0)}), 0);
  EXPECT_EQ(Now(), (Modes{0, 0, true, 0, 0}));
  EXPECT_EQ(Status(a, 30, {U16(0), U16(1)}), 0);
  EXPECT_EQ(HeldBy(slot_a), 1u);
  EXPECT_EQ(Status(a, 31, {U16(0), U16(1)}), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ExclusiveRequests, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
