// Sequences of lock operations of four sessions on one shared database,
// from arbitrary bytes, against a model of the lock rules: every answer and,
// after each operation, every count, chain and entry of the tables must be
// the model's. Operations that would wait are left out (the model says
// when); everything is given back at the end of each input.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "foundation/guarded.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

// The fuzzer picks a session with a mask of 3, so this number and that mask must change together.
constexpr int kSessions = 4;
constexpr int kFiles = 3;
// Few positions, so that the sessions often meet on the same record.
constexpr int kPositions = 8;

class FuzzServer : public CZVSERVER {
 public:
  using CZVSERVER::CZVSERVER;
  void SetLocksInForce(bool on) { SetSharedModeFlag(on); }
};

// One session's hold on one position: mode 3 counts in mo, mode 4 in rd. The file is the one named
// when the entry was made; later locks at that position do not change it.
struct Entry {
  uint16_t mo = 0, rd = 0;
  int16_t file = 0;
};

// The rules as plain counts.
struct Model {
  // While false, file, record and vrac operations answer 0 and change nothing; the database level
  // ignores it.
  bool in_force = true;
  // Indexed by session, file and mode, each cell counting how often that session took the lock.
  uint16_t file[kSessions][kFiles][4] = {};
  // Position, then session. Entries with both counts at 0 are erased, because the comparison
  // matches the number of entries with the server's table.
  std::map<uint32_t, std::map<int, Entry>> records;
  std::array<std::pair<int, uint16_t>, kVracLockCount> vracs;  // holder (-1 none), count
  uint16_t base[kSessions][2] = {};

  Model() { vracs.fill({-1, 0}); }
  bool OtherHoldsFile(int s, int f, int m) const {
    for (int o = 0; o < kSessions; ++o)
      if (o != s && file[o][f][m]) return true;
    return false;
  }
  bool OtherHoldsBase(int s, int m) const {
    for (int o = 0; o < kSessions; ++o)
      if (o != s && base[o][m]) return true;
    return false;
  }
  bool OtherRecordInFile(int s, int f) const {
    for (const auto& p : records)
      for (const auto& e : p.second)
        if (e.first != s && e.second.file == f) return true;
    return false;
  }
};

struct World {
  std::string path;
  std::unique_ptr<FuzzServer> server;
  std::array<CSESSION, kSessions> sessions;
};

World* MakeWorld() {
  auto* w = new World;
  w->path = (std::filesystem::temp_directory_path() / ("zvlockfuzz-" + std::to_string(getpid()) + ".zv")).string();
  testdb::SaveDatabase(testdb::FilesDescription(kFiles), w->path);
  w->server = std::make_unique<FuzzServer>(3, nullptr, nullptr);
  ZorvikCore::PATHREF ref;
  w->path.copy(ref.path, sizeof ref.path - 1);
  w->server->SetBasePath(&ref);
  if (w->server->OpenBase(0) != 0) __builtin_trap();
  w->server->LeaveCall();
  // The name goes once the base is open; on Linux, removing a name does not disturb descriptors
  // already open on the file.
  std::filesystem::remove(w->path);
  for (int s = 0; s < kSessions; ++s) {
    // The slot equals the index in the array. Releasing at the end of an input and following the
    // holder chains both rely on that.
    w->sessions[s].slot = static_cast<uint16_t>(s);
    w->server->AllocSessionFileLocks(w->sessions[s]);
    w->server->ResetSessionBaseLocks(w->sessions[s]);
  }
  return w;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The tables against the model: counts, and chains holding exactly the
// sessions with an own count.
void Compare(World& w, const Model& m) {
  FuzzServer& srv = *w.server;
  for (int f = 0; f < kFiles; ++f) {
    for (int16_t mode = 0; mode < 4; ++mode) {
      // A copy, because ModeFieldsOf hands back pointers into the state it is given; the copy must
      // live as long as those pointers are used.
      FILELOCKSTATE total = srv.FileLocks()[static_cast<size_t>(f)];
      const MODEFIELDS t = ModeFieldsOf(total, mode);
      uint32_t sum = 0;
      int chained = 0;
      for (int s = 0; s < kSessions; ++s) {
        FILELOCKSTATE own = w.sessions[s].file_lock_states[f];
        Check(*ModeFieldsOf(own, mode).count == m.file[s][f][mode]);
        sum += m.file[s][f][mode];
      }
      Check(*t.count == sum);
      // The total's holders field is the head of the chain, and each session's own holders field
      // names the next session. The bound on the steps ends a looping chain, and the range of h is
      // tested before it is used as an index.
      for (int16_t h = *t.holders; h != kEndOfChain; ++chained) {
        Check(chained < kSessions && h >= 0 && h < kSessions && m.file[h][f][mode] > 0);
        FILELOCKSTATE own = w.sessions[h].file_lock_states[f];
        h = *ModeFieldsOf(own, mode).holders;
      }
      // Each session met on the chain has an own count and none can repeat without a loop, so
      // equal numbers mean that the chain holds exactly the holders.
      int holders = 0;
      for (int s = 0; s < kSessions; ++s) holders += m.file[s][f][mode] > 0;
      Check(chained == holders);
    }
  }
  for (int16_t mode = 0; mode < 2; ++mode) {
    uint32_t sum = 0;
    for (int s = 0; s < kSessions; ++s) {
      BASELOCKSTATE own = w.sessions[s].database_locks;
      Check(*ModeFieldsOf(own, mode).count == m.base[s][mode]);
      sum += m.base[s][mode];
    }
    BASELOCKSTATE total = srv.BaseLock();
    Check(*ModeFieldsOf(total, mode).count == sum);
  }
  size_t entries = 0;
  for (const auto& p : m.records) {
    for (const auto& e : p.second) {
      ++entries;
      bool found = false;
      srv.RecordLocks().ForEachAt(p.first, [&](const RECORDLOCK& r) {
        // Several sessions can have an entry at one position, so the others are passed over.
        if (r.session != e.first) return;
        found = true;
        Check(r.mo_count == e.second.mo && r.rd_count == e.second.rd && r.file == e.second.file);
      });
      Check(found);
    }
  }
  // The loop above finds each of the model's entries in the server; equal sizes then rule out
  // entries that only the server has.
  Check(srv.RecordLocks().Size() == entries);
  for (int v = 0; v < kVracLockCount; ++v) {
    const VRACLOCK& real = srv.VracLocks()[static_cast<size_t>(v)];
    Check(real.count == m.vracs[static_cast<size_t>(v)].second);
    // The holder is compared only while the count is above 0; the model sets it to -1 on the last
    // unlock, and the server need not.
    if (real.count) Check(real.holder == m.vracs[static_cast<size_t>(v)].first);
  }
}

// One operation: the model's answer, or false when it would wait.
bool Predict(Model& m, int op, int s, int16_t a, int16_t b, uint32_t pos, short* expect) {
  *expect = 0;
  // Returning false must come before any change to the model, since the server is then not called
  // at all. The order of the tests also matters: with both file and mode out of range, the answer
  // is the file's, -2426.
  switch (op) {
    case 0: {  // lock a file
      if (!m.in_force || a < 0) return true;
      if (a >= kFiles) return *expect = -2426, true;
      if (b < 0 || b > 3) return *expect = -2430, true;
      // Mode 0 waits only for another session's mode 1, while mode 1 waits for another's 0 or 1. A
      // session's own locks never hold it up.
      if (b == 0 && m.OtherHoldsFile(s, a, 1)) return false;
      if (b == 1 && (m.OtherHoldsFile(s, a, 1) || m.OtherHoldsFile(s, a, 0))) return false;
      // Here the answer is a refusal and not a wait: a record held by another session in this file
      // gives -2513.
      if (b == 3 && m.OtherRecordInFile(s, a)) return *expect = -2513, true;
      ++m.file[s][a][b];
      return true;
    }
    case 1: {  // unlock a file
      if (!m.in_force || a < 0) return true;
      if (a >= kFiles) return *expect = -2426, true;
      if (b < 0 || b > 3) return *expect = -2430, true;
      if (!m.file[s][a][b]) return *expect = -2504, true;
      --m.file[s][a][b];
      return true;
    }
    case 2: {  // lock a record
      if (!m.in_force || a < 0) return true;
      if (a >= kFiles) return *expect = -2426, true;
      if (b != 3 && b != 4) return *expect = -2430, true;
      // Records are found by position alone, so an entry made under file 0 is also the one met
      // when file 1 is named.
      auto at = m.records.find(pos);
      Entry* mine = nullptr;
      if (at != m.records.end()) {
        // Mode 3 is refused by any other session's entry, mode 4 only by one whose mo count is
        // above 0; several sessions can thus share a position in mode 4.
        for (auto& e : at->second) {
          if (e.first == s) mine = &e.second;
          else if (b == 3 || e.second.mo > 0) return *expect = -2512, true;
        }
      }
      if (mine) {
        // Going from rd to mo also needs the file free of another's mode 3. No other session can
        // take mode 3 on the entry's own file while the entry stands, so this refuses only when
        // the call names a different file.
        if (b == 3 && mine->mo == 0 && m.OtherHoldsFile(s, a, 3)) return *expect = -2512, true;
        uint16_t& c = b == 3 ? mine->mo : mine->rd;
        // A full count is refused at 65535 instead of wrapping to 0, which would look like no
        // lock.
        if (c == 0xFFFF) return *expect = -2503, true;
        ++c;
        return true;
      }
      if (m.OtherHoldsFile(s, a, 3)) return *expect = -2512, true;
      // A first lock starts one count at 1: mode 4 on file 2 gives mo 0, rd 1, file 2.
      m.records[pos][s] = Entry{static_cast<uint16_t>(b == 3), static_cast<uint16_t>(b == 4), a};
      return true;
    }
    case 3: {  // unlock a record
      if (!m.in_force || a < 0) return true;
      if (a >= kFiles) return *expect = -2426, true;
      if (b != 3 && b != 4) return *expect = -2430, true;
      auto at = m.records.find(pos);
      if (at == m.records.end() || !at->second.count(s)) return *expect = -2504, true;
      Entry& e = at->second[s];
      uint16_t& c = b == 3 ? e.mo : e.rd;
      if (!c) return *expect = -2504, true;
      --c;
      // The references e and c are dead once the entry is erased, so only the iterator is used
      // after this. The entry goes when both counts are 0, the position when no session is left.
      if (!e.mo && !e.rd) at->second.erase(s);
      if (at->second.empty()) m.records.erase(at);
      return true;
    }
    case 4: {  // lock a vrac
      if (!m.in_force) return true;
      if (a < 0 || a >= kVracLockCount) return *expect = -2376, true;
      auto& v = m.vracs[static_cast<size_t>(a)];
      if (v.second && v.first != s) return *expect = -2508, true;
      // Taking it again adds to the count: session 2 with count 1 goes to count 2, and needs two
      // unlocks.
      v = {s, static_cast<uint16_t>(v.second + 1)};
      return true;
    }
    case 5: {  // unlock a vrac
      if (!m.in_force) return true;
      if (a < 0 || a >= kVracLockCount) return *expect = -2376, true;
      auto& v = m.vracs[static_cast<size_t>(a)];
      if (!v.second || v.first != s) return *expect = -2504, true;
      if (--v.second == 0) v.first = -1;
      return true;
    }
    case 6: {  // the database level
      if (b != 0 && b != 1) return *expect = -2430, true;
      // The same rule as for modes 0 and 1 of a file, but without the test of whether locks are in
      // force.
      if (m.OtherHoldsBase(s, 1) || (b == 1 && m.OtherHoldsBase(s, 0))) return false;
      ++m.base[s][b];
      return true;
    }
    case 7: {
      if (b != 0 && b != 1) return *expect = -2430, true;
      if (!m.base[s][b]) return *expect = -2504, true;
      --m.base[s][b];
      return true;
    }
    case 8:  // is the file held by another
      // Numbers out of range answer 0 here, where the lock operations answer an error.
      if (m.in_force && a >= 0 && a < kFiles && b >= 0 && b <= 3) *expect = m.OtherHoldsFile(s, a, b);
      return true;
    case 9: {
      if (!m.in_force || a < 0) return true;
      auto at = m.records.find(pos);
      // Any entry of another session gives 1, whichever count it has; the session's own entry adds
      // nothing.
      if (at != m.records.end())
        for (const auto& e : at->second) *expect = static_cast<short>(*expect | (e.first != s));
      return true;
    }
    case 10:
      if (m.in_force && a >= 0 && a < kVracLockCount) {
        const auto& v = m.vracs[static_cast<size_t>(a)];
        *expect = v.second && v.first != s;
      }
      return true;
    case 11:
      if (b == 0 || b == 1) *expect = m.OtherHoldsBase(s, b);
      return true;
    case 12: {  // everything of the session given back
      for (auto& f : m.file[s])
        for (auto& c : f) c = 0;
      m.base[s][0] = m.base[s][1] = 0;
      // Erasing an element ends its iterator, so the walk goes on from the one erase returns.
      for (auto it = m.records.begin(); it != m.records.end();) {
        it->second.erase(s);
        it = it->second.empty() ? m.records.erase(it) : std::next(it);
      }
      for (auto& v : m.vracs)
        if (v.first == s) v = {-1, 0};
      return true;
    }
    default:  // locks in or out of force
      m.in_force = !m.in_force;
      return true;
  }
}

short Run(World& w, int op, int s, int16_t a, int16_t b, uint32_t pos) {
  FuzzServer& srv = *w.server;
  CSESSION& ses = w.sessions[s];
  // The case numbers must match those of Predict. The questions, 8 to 11, return their answer
  // directly; the other calls, except the switch of force, go through GuardedStatus to give a
  // status.
  switch (op) {
    case 0: return GuardedStatus([&] { srv.SrvLockFile(ses, a, b); });
    case 1: return GuardedStatus([&] { srv.SrvUnlockFile(ses, a, b); });
    case 2: return GuardedStatus([&] { srv.SrvLockRecord(ses, pos, a, b); });
    case 3: return GuardedStatus([&] { srv.SrvUnlockRecord(ses, pos, a, b); });
    case 4: return GuardedStatus([&] { srv.SrvLockVrac(ses, a); });
    case 5: return GuardedStatus([&] { srv.SrvUnlockVrac(ses, a); });
    case 6: return GuardedStatus([&] { srv.SrvLockBase(ses, b); });
    case 7: return GuardedStatus([&] { srv.SrvUnlockBase(ses, b); });
    case 8: return srv.IsFileModeHeldByOther(ses, a, b);
    case 9: return srv.IsRecordLockedByOther(ses, pos, a);
    case 10: return srv.IsVracLockedByOther(ses, a);
    case 11: return srv.IsBaseModeHeldByOther(ses, b);
    case 12:
      return GuardedStatus([&] {
        srv.ReleaseRecordLocks(ses);
        srv.ReleaseFileLocks(ses);
        srv.ReleaseVracLocks(ses);
        srv.ReleaseBaseLocks(ses);
      });
    // Flips the server's own flag, which agrees with the model only if both start in force; the
    // end of each input sees to that.
    default: srv.SetLocksInForce(!srv.IsSharedMode()); return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the life of the process, so each input must leave the
  // tables empty for the next model.
  static World* world = MakeWorld();
  Model model;
  // Four bytes make an operation; one to three bytes left at the end are ignored.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const int s = data[i] & 3;
    // The low two bits pick the session and the upper six the operation: 0x0B is session 3,
    // operation 2, a record lock.
    const int op = (data[i] >> 2) % 14;
    // Numbers a little past each end of the valid ones.
    const int16_t a = op == 4 || op == 5 || op == 10 ? static_cast<int16_t>(data[i + 1]) - 1
                                                     : static_cast<int16_t>(data[i + 1] % 7) - 2;
    const int16_t b = static_cast<int16_t>(data[i + 2] % 7) - 1;
    // Positions run from 0x1000 to 0x8000: a byte of 9 gives 9 % 8 = 1 and so 0x2000.
    const uint32_t pos = 0x1000u * (1u + data[i + 3] % kPositions);
    short expect = 0;
    if (!Predict(model, op, s, a, b, pos, &expect)) continue;
    Check(Run(*world, op, s, a, b, pos) == expect);
    Compare(*world, model);
  }
  // An input may end with the locks out of force. They are put back before everything is released,
  // and comparing with a new model then shows that no count, chain or entry is left over.
  world->server->SetLocksInForce(true);
  for (CSESSION& ses : world->sessions) Run(*world, 12, ses.slot, 0, 0, 0);
  Compare(*world, Model());
  return 0;
}
