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
  s.LockFileLockTable();
  s.LockRecordLockTable();
  s.LockVracLockTable();
  s.LockBaseLockTable();
  add(s.FileLocks().data(), s.FileLocks().size() * sizeof(ZorvikCore::ZorvikServer::FILELOCKSTATE));
  add(s.VracLocks().data(), s.VracLocks().size() * sizeof(ZorvikCore::ZorvikServer::VRACLOCK));
  add(&s.BaseLock(), sizeof s.BaseLock());
  std::map<std::pair<uint32_t, int16_t>, std::pair<uint16_t, uint16_t>> records;
  s.RecordLocks().ForEach([&](const ZorvikCore::ZorvikServer::RECORDLOCK& e) {
    records[{e.position, e.session}] = {e.mo_count, e.rd_count};
  });
  for (const auto& r : records) {
    for (uint32_t v : {r.first.first, static_cast<uint32_t>(r.first.second), uint32_t{r.second.first},
                       uint32_t{r.second.second}})
      add(&v, sizeof v);
  }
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
  for (auto& [who, call] : waiting_) {
    LockFixture::Cancel(f_.s(static_cast<size_t>(who)));
    call->Result(5000);
  }
}

short LockScript::Call(const LockStep& st) {
  CZVSERVER& server = f_.server();
  CSESSION& s = f_.s(static_cast<size_t>(st.who));
  switch (st.op) {
    case kLockFile: return GuardedStatus([&] { server.SrvLockFile(s, st.a, st.b); });
    case kUnlockFile: return GuardedStatus([&] { server.SrvUnlockFile(s, st.a, st.b); });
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
    case kReleaseAll:
      return GuardedStatus([&] {
        server.ReleaseRecordLocks(s);
        server.ReleaseFileLocks(s);
        server.ReleaseVracLocks(s);
        server.ReleaseBaseLocks(s);
      });
    default: return 0;
  }
}

std::string LockScript::Run(const LockStep& st) {
  std::ostringstream out;
  CSESSION& s = f_.s(static_cast<size_t>(st.who));
  if (st.op == kCancel || st.op == kGranted || st.op == kStillWaits) {
    auto it = waiting_.find(st.who);
    if (it == waiting_.end()) return "session " + std::to_string(st.who) + " has no waiting call";
    if (st.op == kStillWaits) {
      if (it->second->Result(50) != 1000) return "session " + std::to_string(st.who) + " no longer waits";
      return {};
    }
    if (st.op == kCancel) LockFixture::Cancel(s);
    const short r = it->second->Result(1000);
    waiting_.erase(it);
    if (r != st.expect) out << "session " << st.who << " ended with " << r << ", not " << st.expect;
    return out.str();
  }
  const std::vector<uint8_t> before = Snapshot(f_);
  if (st.expect == kWaits) {
    const LockStep copy = st;
    waiting_[st.who] = std::make_unique<Background>([this, copy] { return Call(copy); });
    if (!f_.WaitQueued(s)) out << "session " << st.who << " did not wait";
    return out.str();
  }
  const short r = Call(st);
  if (r != st.expect) out << "session " << st.who << " op " << st.op << " gave " << r << ", not " << st.expect;
  const bool is_test = st.op >= kIsFile && st.op <= kIsBase;
  if ((r != 0 || is_test) && Snapshot(f_) != before) out << " (and changed the tables)";
  return out.str();
}

}  // namespace zvtest
