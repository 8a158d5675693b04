/*
 * Plays short lock scripts against one CZVSERVER and reports, step by step, where an outcome
 * differs from the one expected. Run takes a step and lets Call make the server call, on the
 * current thread when it should return at once and on a Background when it should wait. Such a
 * call stays in waiting_ under its session number until a later step collects it, so steps depend
 * on script order and a session has room for one waiting call. Snapshot is taken before and after
 * a call to prove that refusals and questions leave the lock state alone. LockRuleCases holds the
 * scripts as plain data.
 */
#include "lock_script.h"

#include <cstring>
#include <sstream>

namespace zvtest {
namespace {

// The tables as bytes, to show that a refusal changed nothing.
std::vector<uint8_t> Snapshot(LockFixture& f) {
  std::vector<uint8_t> out;
  auto add = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  CZVSERVER& s = f.server();
  // All four table locks are held together, so the bytes show a single moment even while waiting
  // calls sit on other threads. They are taken in the order file, record, vrac, base and given
  // back in reverse; two threads nesting them in opposite orders could block each other.
  s.LockFileLockTable();
  s.LockRecordLockTable();
  s.LockVracLockTable();
  s.LockBaseLockTable();
  add(s.FileLocks().data(), s.FileLocks().size() * sizeof(ZorvikCore::ZorvikServer::FILELOCKSTATE));
  add(s.VracLocks().data(), s.VracLocks().size() * sizeof(ZorvikCore::ZorvikServer::VRACLOCK));
  add(&s.BaseLock(), sizeof s.BaseLock());
  // Record locks go through a map sorted by position and session, so equal sets of locks give
  // equal bytes whatever order ForEach visits them in.
  std::map<std::pair<uint32_t, int16_t>, std::pair<uint16_t, uint16_t>> records;
  s.RecordLocks().ForEach([&](const ZorvikCore::ZorvikServer::RECORDLOCK& e) {
    records[{e.position, e.session}] = {e.mo_count, e.rd_count};
  });
  for (const auto& r : records) {
    // Each value is widened to 32 bits and added by itself, which keeps padding out: position
    // 0x1000, session 1, mo_count 2 and rd_count 0 become 0x1000, 1, 2, 0.
    for (uint32_t v : {r.first.first, static_cast<uint32_t>(r.first.second), uint32_t{r.second.first},
                       uint32_t{r.second.second}})
      add(&v, sizeof v);
  }
  // Sessions keep lock state of their own besides the shared tables, with one entry per file, so a
  // refusal that altered just that part shows as well.
  for (size_t i = 0; i < f.SessionCount(); ++i) {
    add(f.s(i).file_lock_states, s.FileLocks().size() * sizeof(ZorvikCore::ZorvikServer::FILELOCKSTATE));
    add(&f.s(i).database_locks, sizeof f.s(i).database_locks);
  }
  s.UnlockBaseLockTable();
  s.UnlockVracLockTable();
  s.UnlockRecordLockTable();
  s.UnlockFileLockTable();
  return out;
}

}  // namespace

LockScript::~LockScript() {
  // A script that stops half way can leave calls blocked in the server. Each is cancelled before
  // its end is awaited, while the fixture it works on still exists; the status is dropped because
  // no step is left to expect it.
  for (auto& [who, call] : waiting_) {
    LockFixture::Cancel(f_.s(static_cast<size_t>(who)));
    call->Result(5000);
  }
}

// Blocks its thread for as long as the server makes the call wait, which is why Run moves a step
// expected to wait to a Background. Locks and unlocks yield the status from GuardedStatus, while
// the four questions return their answer directly.
short LockScript::Call(const LockStep& st) {
  CZVSERVER& server = f_.server();
  CSESSION& s = f_.s(static_cast<size_t>(st.who));
  switch (st.op) {
    case kLockFile: return GuardedStatus([&] { server.SrvLockFile(s, st.a, st.b); });
    case kUnlockFile: return GuardedStatus([&] { server.SrvUnlockFile(s, st.a, st.b); });
    // The server wants the position before the file and type, unlike the order of the fields in a
    // step.
    case kLockRecord: return GuardedStatus([&] { server.SrvLockRecord(s, st.pos, st.a, st.b); });
    case kUnlockRecord: return GuardedStatus([&] { server.SrvUnlockRecord(s, st.pos, st.a, st.b); });
    case kLockVrac: return GuardedStatus([&] { server.SrvLockVrac(s, st.a); });
    case kUnlockVrac: return GuardedStatus([&] { server.SrvUnlockVrac(s, st.a); });
    case kLockBase: return GuardedStatus([&] { server.SrvLockBase(s, st.b); });
    case kUnlockBase: return GuardedStatus([&] { server.SrvUnlockBase(s, st.b); });
    case kIsFile: return server.IsFileModeHeldByOther(s, st.a, st.b);
    case kIsRecord: return server.IsRecordLockedByOther(s, st.pos, st.a);
    case kIsVrac: return server.IsVracLockedByOther(s, st.a);
    case kIsBase: return server.IsBaseModeHeldByOther(s, st.b);
    // Gives back all four kinds of lock in one step, as when a session ends. Other sessions'
    // waiting calls can be granted by it, and a later kGranted step then collects them.
    case kReleaseAll:
      return GuardedStatus([&] {
        server.ReleaseRecordLocks(s);
        server.ReleaseFileLocks(s);
        server.ReleaseVracLocks(s);
        server.ReleaseBaseLocks(s);
      });
    // kCancel, kGranted and kStillWaits do not get this far, since Run answers them from waiting_.
    default: return 0;
  }
}

std::string LockScript::Run(const LockStep& st) {
  std::ostringstream out;
  CSESSION& s = f_.s(static_cast<size_t>(st.who));
  if (st.op == kCancel || st.op == kGranted || st.op == kStillWaits) {
    auto it = waiting_.find(st.who);
    // Points to a mistake in the script: no earlier step of this session expected kWaits, or its
    // call was already collected.
    if (it == waiting_.end()) return "session " + std::to_string(st.who) + " has no waiting call";
    if (st.op == kStillWaits) {
      // Result gives 1000, the value of kWaits, while the call has not ended. The entry stays in
      // the map, so a later kGranted or kCancel can still collect the same call.
      if (it->second->Result(50) != 1000) return "session " + std::to_string(st.who) + " no longer waits";
      return {};
    }
    // A cancelled and a granted call are collected in the same way, and the expected status tells
    // them apart: kRefused after a cancel, 0 after a grant.
    if (st.op == kCancel) LockFixture::Cancel(s);
    const short r = it->second->Result(1000);
    // Removed whatever the status was, so that the session can wait again in a later step.
    waiting_.erase(it);
    if (r != st.expect) out << "session " << st.who << " ended with " << r << ", not " << st.expect;
    return out.str();
  }
  const std::vector<uint8_t> before = Snapshot(f_);
  if (st.expect == kWaits) {
    // The call runs on another thread and outlives this one, so it gets its own copy of the step
    // instead of a reference to the caller's.
    const LockStep copy = st;
    waiting_[st.who] = std::make_unique<Background>([this, copy] { return Call(copy); });
    // The script goes on only after this check, so waiters join the queues in script order.
    // StrandedB_TheFirstWaiterCancels needs that: session 1 must be queued before session 2 asks.
    if (!f_.WaitQueued(s)) out << "session " << st.who << " did not wait";
    return out.str();
  }
  const short r = Call(st);
  if (r != st.expect) out << "session " << st.who << " op " << st.op << " gave " << r << ", not " << st.expect;
  // Relies on the order of LockOp: an operation inserted between kIsFile and kIsBase would be
  // taken for a question.
  const bool is_test = st.op >= kIsFile && st.op <= kIsBase;
  // A question must change nothing even when it answers 0, hence is_test beside the status. The
  // note makes the result non-empty, so the step fails even if its status was the expected one.
  if ((r != 0 || is_test) && Snapshot(f_) != before) out << " (and changed the tables)";
  return out.str();
}

namespace {
// kRefused ends a cancelled wait and also answers at once a file request whose wait would close a
// cycle. kRecordHeld covers a record request on a file that another session holds in mode MO;
// kFileRecords is the reverse, MO asked for a file where another session has a record lock.
constexpr int kRefused = -2500, kNotHeld = -2504, kVracHeld = -2508, kRecordHeld = -2512,
              kFileRecords = -2513, kBadMode = -2430, kBadFile = -2426, kBadVrac = -2376;
// SH to MO are the file modes 0 to 3, while MO and RD are the record types 3 and 4, so MO serves
// as both. The database level takes SH and EX alone.
constexpr int16_t SH = 0, EX = 1, DL = 2, MO = 3, RD = 4;
constexpr uint32_t P1 = 0x1000, P2 = 0x2000;
}  // namespace

// Sessions 0 (A), 1 (B), 2 (C), 3 (D); files 0 to 2.
const std::vector<ScriptCase>& LockRuleCases() {
  // Steps read who, op, a, b, pos, expect, and what is left out is 0, so a bare lock step must
  // succeed at once. {1, kLockFile, 0, SH, 0, kWaits} means that session 1 asks for file 0 in mode
  // SH and has to wait; the 0 before kWaits is the unused position. The socket tests play these
  // scripts too: they skip DeferredLocksNeverConflict by its name, and they turn kReleaseAll into
  // a closed client, so a session must not release everything while its own call waits.
  static const std::vector<ScriptCase> cases = {
    {"SharedBesideShared", {{0, kLockFile, 0, SH}, {1, kLockFile, 0, SH}, {1, kIsFile, 0, SH, 0, 1}}},
    {"SharedWaitsForAnothersExclusive",
     {{0, kLockFile, 0, EX}, {1, kLockFile, 0, SH, 0, kWaits}, {1, kCancel, 0, 0, 0, kRefused}}},
    {"ExclusiveWaitsForAnothersShared",
     {{0, kLockFile, 0, SH}, {1, kLockFile, 0, EX, 0, kWaits}, {0, kUnlockFile, 0, SH},
      {1, kGranted}}},
    {"OwnLocksNeverConflict",
     {{0, kLockFile, 0, SH}, {0, kLockFile, 0, EX}, {0, kLockFile, 0, SH}, {0, kLockFile, 0, MO},
      {0, kIsFile, 0, EX, 0, 0}, {1, kIsFile, 0, EX, 0, 1}}},
    {"TwiceSharedReleasedOnceStillHeld",
     {{0, kLockFile, 0, SH}, {0, kLockFile, 0, SH}, {0, kUnlockFile, 0, SH}, {1, kIsFile, 0, SH, 0, 1},
      {0, kUnlockFile, 0, SH}, {1, kIsFile, 0, SH, 0, 0}, {0, kUnlockFile, 0, SH, 0, kNotHeld}}},
    {"OnlySharedHolderGetsExclusiveWhileOthersWait",
     {{0, kLockFile, 0, SH}, {1, kLockFile, 0, EX, 0, kWaits}, {0, kLockFile, 0, EX},
      {1, kStillWaits}, {0, kReleaseAll}, {1, kGranted}}},
    {"TheOnlyRemainingSharedHolderIsWokenForExclusive",
     {{0, kLockFile, 0, SH}, {1, kLockFile, 0, SH}, {0, kLockFile, 0, EX, 0, kWaits},
      {1, kUnlockFile, 0, SH}, {0, kGranted}}},
    {"LastExclusiveReleaseWakesEverySharedWaiter",
     {{0, kLockFile, 1, EX}, {1, kLockFile, 1, SH, 0, kWaits}, {2, kLockFile, 1, SH, 0, kWaits},
      {3, kLockFile, 1, SH, 0, kWaits}, {0, kUnlockFile, 1, EX}, {1, kGranted}, {2, kGranted},
      {3, kGranted}}},
    {"DeferredLocksNeverConflict",
     {{0, kLockFile, 0, EX}, {1, kLockFile, 0, DL}, {2, kLockFile, 0, DL}, {3, kIsFile, 0, DL, 0, 1},
      {1, kLockFile, 2, DL}, {2, kLockFile, 2, EX}}},
    {"FileModificationRefusedBesideAnothersRecord",
     {{0, kLockRecord, 1, RD, P1}, {1, kLockFile, 1, MO, 0, kFileRecords}, {0, kLockFile, 1, MO},
      {1, kLockFile, 2, MO}}},
    {"RecordsRefusedBesideAnothersFileModification",
     {{0, kLockFile, 1, MO}, {1, kLockRecord, 1, RD, P1, kRecordHeld},
      {1, kLockRecord, 1, MO, P1, kRecordHeld}, {0, kLockRecord, 1, MO, P1}, {1, kIsFile, 1, MO, 0, 1},
      {1, kLockRecord, 2, MO, P2}}},
    {"ReadBesideRead", {{0, kLockRecord, 0, RD, P1}, {1, kLockRecord, 0, RD, P1}, {2, kIsRecord, 0, 0, P1, 1}}},
    {"ModificationAloneOnItsRecord",
     {{0, kLockRecord, 0, MO, P1}, {1, kLockRecord, 0, RD, P1, kRecordHeld},
      {1, kLockRecord, 0, MO, P1, kRecordHeld}, {0, kLockRecord, 0, RD, P1}, {1, kLockRecord, 0, MO, P2},
      {0, kIsRecord, 0, 0, P1, 0}, {1, kIsRecord, 0, 0, P1, 1}}},
    {"ReadLockedByTwoRefusesEitherModificationWhateverTheOrder",
     {{0, kLockRecord, 0, RD, P1}, {1, kLockRecord, 0, RD, P1}, {0, kLockRecord, 0, MO, P1, kRecordHeld},
      {1, kLockRecord, 0, MO, P1, kRecordHeld}}},
    {"RecordCountsAndRemoval",
     {{0, kLockRecord, 0, MO, P1}, {0, kLockRecord, 0, MO, P1}, {0, kUnlockRecord, 0, MO, P1},
      {1, kIsRecord, 0, 0, P1, 1}, {0, kUnlockRecord, 0, RD, P1, kNotHeld}, {0, kUnlockRecord, 0, MO, P1},
      {1, kIsRecord, 0, 0, P1, 0}, {0, kUnlockRecord, 0, MO, P1, kNotHeld},
      {1, kUnlockRecord, 0, MO, P2, kNotHeld}}},
    {"VracCountedAndHeldByOne",
     {{0, kLockVrac, 7}, {0, kLockVrac, 7}, {1, kLockVrac, 7, 0, 0, kVracHeld}, {1, kIsVrac, 7, 0, 0, 1},
      {1, kUnlockVrac, 7, 0, 0, kNotHeld}, {0, kUnlockVrac, 7}, {0, kUnlockVrac, 7}, {1, kIsVrac, 7, 0, 0, 0},
      {1, kLockVrac, 7}, {0, kUnlockVrac, 7, 0, 0, kNotHeld}}},
    {"DatabaseLevel",
     {{0, kLockBase, 0, SH}, {1, kLockBase, 0, SH}, {2, kLockBase, 0, EX, 0, kWaits}, {3, kIsBase, 0, SH, 0, 1},
      {0, kUnlockBase, 0, SH}, {1, kUnlockBase, 0, SH}, {2, kGranted}, {0, kLockBase, 0, SH, 0, kWaits},
      {2, kUnlockBase, 0, EX}, {0, kGranted}, {3, kUnlockBase, 0, EX, 0, kNotHeld}}},
    {"BadInputIsRefusedAndChangesNothing",
     {{0, kLockFile, 3, SH, 0, kBadFile}, {0, kUnlockFile, 3, SH, 0, kBadFile},
      {0, kLockFile, 0, 4, 0, kBadMode}, {0, kLockFile, 0, -1, 0, kBadMode},
      {0, kUnlockFile, 0, 4, 0, kBadMode}, {0, kLockRecord, 3, MO, P1, kBadFile},
      {0, kLockRecord, 0, 2, P1, kBadMode}, {0, kLockRecord, 0, 5, P1, kBadMode},
      {0, kUnlockRecord, 0, 2, P1, kBadMode}, {0, kLockVrac, 255, 0, 0, kBadVrac},
      {0, kLockVrac, -1, 0, 0, kBadVrac}, {0, kUnlockVrac, 255, 0, 0, kBadVrac},
      {0, kLockBase, 0, 2, 0, kBadMode}, {0, kUnlockBase, 0, 3, 0, kBadMode},
      {0, kIsFile, 3, SH, 0, 0}, {0, kIsFile, 0, 9, 0, 0}, {0, kIsVrac, 255, 0, 0, 0},
      {0, kIsBase, 0, 2, 0, 0}, {0, kUnlockFile, 0, DL, 0, kNotHeld},
      {0, kUnlockBase, 0, SH, 0, kNotHeld}}},
    {"TemporaryFilesAreNeverLocked",
     {{0, kLockFile, -1, EX}, {1, kLockFile, -1, EX}, {1, kIsFile, -1, EX, 0, 0}, {0, kUnlockFile, -1, SH},
      {0, kLockRecord, -2, MO, P1}, {1, kLockRecord, -2, MO, P1}}},
    // The lost wake-ups: each stranded session gets its lock.
    {"StrandedA_TheOnlySharedHolderBehindAnotherWaiter",
     {{0, kLockFile, 0, SH}, {2, kLockFile, 0, SH}, {1, kLockFile, 0, EX, 0, kWaits},
      {2, kLockFile, 0, EX, 0, kWaits}, {0, kUnlockFile, 0, SH}, {2, kGranted}, {1, kStillWaits},
      {2, kReleaseAll}, {1, kGranted}}},
    {"StrandedB_TheFirstWaiterCancels",
     {{0, kLockFile, 0, EX}, {1, kLockFile, 0, EX, 0, kWaits}, {2, kLockFile, 0, EX, 0, kWaits},
      {1, kCancel, 0, 0, 0, kRefused}, {0, kUnlockFile, 0, EX}, {2, kGranted}}},
    {"StrandedC_SharedWaiterBehindACancelledExclusiveOne",
     {{0, kLockFile, 0, SH}, {0, kLockFile, 0, EX}, {1, kLockFile, 0, SH, 0, kWaits},
      {2, kLockFile, 0, EX, 0, kWaits}, {0, kUnlockFile, 0, EX}, {1, kStillWaits},
      {2, kCancel, 0, 0, 0, kRefused}, {1, kGranted}, {0, kUnlockFile, 0, SH}}},
    {"StrandedA_DatabaseLevel",
     {{0, kLockBase, 0, SH}, {2, kLockBase, 0, SH}, {1, kLockBase, 0, EX, 0, kWaits},
      {2, kLockBase, 0, EX, 0, kWaits}, {0, kUnlockBase, 0, SH}, {2, kGranted}, {2, kReleaseAll},
      {1, kGranted}}},
    {"StrandedB_DatabaseLevel",
     {{0, kLockBase, 0, EX}, {1, kLockBase, 0, EX, 0, kWaits}, {2, kLockBase, 0, EX, 0, kWaits},
      {1, kCancel, 0, 0, 0, kRefused}, {0, kUnlockBase, 0, EX}, {2, kGranted}}},
    {"StrandedC_DatabaseLevel",
     {{0, kLockBase, 0, SH}, {0, kLockBase, 0, EX}, {1, kLockBase, 0, SH, 0, kWaits},
      {2, kLockBase, 0, EX, 0, kWaits}, {0, kUnlockBase, 0, EX}, {2, kCancel, 0, 0, 0, kRefused},
      {1, kGranted}}},
    {"ReleaseOfEverythingWakesAndLeavesQueues",
     {{0, kLockFile, 0, EX}, {0, kLockFile, 1, SH}, {0, kLockRecord, 2, MO, P1}, {0, kLockVrac, 3},
      {0, kLockBase, 0, EX}, {1, kLockFile, 0, SH, 0, kWaits}, {2, kLockBase, 0, SH, 0, kWaits},
      {0, kReleaseAll}, {1, kGranted}, {2, kGranted}, {3, kIsRecord, 2, 0, P1, 0},
      {3, kIsVrac, 3, 0, 0, 0}, {3, kLockFile, 1, EX}}},
    // Waits that could never end.
    {"DeadlockAcrossTwoFiles",
     {{0, kLockFile, 0, EX}, {1, kLockFile, 1, SH}, {0, kLockFile, 1, EX, 0, kWaits},
      {1, kLockFile, 0, SH, 0, kRefused}, {0, kStillWaits}, {1, kUnlockFile, 1, SH}, {0, kGranted}}},
    {"DeadlockOfTwoSharedHoldersAskingExclusive",
     {{0, kLockFile, 0, SH}, {1, kLockFile, 0, SH}, {0, kLockFile, 0, EX, 0, kWaits},
      {1, kLockFile, 0, EX, 0, kRefused}, {1, kUnlockFile, 0, SH}, {0, kGranted}}},
    {"DeadlockOfThree",
     {{0, kLockFile, 0, EX}, {1, kLockFile, 1, EX}, {2, kLockFile, 2, EX}, {0, kLockFile, 1, SH, 0, kWaits},
      {1, kLockFile, 2, SH, 0, kWaits}, {2, kLockFile, 0, EX, 0, kRefused}, {2, kReleaseAll},
      {1, kGranted}, {1, kReleaseAll}, {0, kGranted}}},
    {"CycleThroughTheDatabaseLevelIsNotDetected",
     {{0, kLockFile, 0, EX}, {1, kLockBase, 0, EX}, {0, kLockBase, 0, SH, 0, kWaits},
      {1, kLockFile, 0, SH, 0, kWaits}, {0, kCancel, 0, 0, 0, kRefused}, {1, kStillWaits},
      {0, kUnlockFile, 0, EX}, {1, kGranted}}},
};
  return cases;
}

}  // namespace zvtest
