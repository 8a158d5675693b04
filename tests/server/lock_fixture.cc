/*
 * Runs a lock server on a test database with a set of sessions, and judges its lock tables from
 * outside. Tests can wait until a session is really asleep in a queue, then have the whole state
 * audited: CheckLockRules takes four table locks at once and compares each lock's totals, holder
 * chains and queues with what the sessions themselves record. Its result is text, empty when every
 * rule held. WaitWouldCloseCycle works out separately, by following waits from holder to holder,
 * whether a new wait on a file would end in a deadlock.
 */
#include "lock_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>


namespace zvtest {

using namespace ZorvikCore::ZorvikServer;

LockFixture::LockFixture(size_t files, size_t sessions, const ServerFactory& make)
    : file_(testdb::FilesDescription(files)) {
  server_ = make ? make() : std::make_unique<LockServer>(3, nullptr, nullptr);
  const ZorvikCore::PATHREF ref = file_.Ref();
  server_->SetBasePath(&ref);
  EXPECT_EQ(server_->OpenBase(0), 0);
  server_->LeaveCall();
  for (size_t i = 0; i < sessions; ++i) {
    sessions_.push_back(std::make_unique<CSESSION>());
    // The slot is the session's index, so a slot number found in a chain or queue leads straight
    // back to its entry in sessions_.
    sessions_.back()->slot = static_cast<uint16_t>(i);
    server_->AllocSessionFileLocks(*sessions_.back());
    server_->ResetSessionBaseLocks(*sessions_.back());
  }
}

LockFixture::~LockFixture() {
  // Each session's file locks are freed while the database is still open; the close comes last and
  // must report 0.
  for (auto& s : sessions_) server_->FreeSessionFileLocks(*s);
  EXPECT_EQ(server_->CloseBase(), 0);
}

// A wait can stand in either of two places, the session's pending_wait or the server's base wait
// for its slot, so both tables are held while looking. A waiter already woken counts as no longer
// queued, even if its thread has not yet run on.
bool LockFixture::Queued(CSESSION& session) {
  server_->LockFileLockTable();
  server_->LockBaseLockTable();
  const auto slot = static_cast<int16_t>(session.slot);
  auto asleep = [](const LOCKWAIT* w) { return w && w->queued && !w->woken; };
  const bool queued = asleep(session.pending_wait) || asleep(server_->BaseWait(slot));
  server_->UnlockBaseLockTable();
  server_->UnlockFileLockTable();
  return queued;
}

// Polls up to 2000 times with a 1 ms sleep, so it gives up after two seconds or a little more.
// Queued releases the tables between polls, which lets the other thread get into the queue.
bool LockFixture::WaitQueued(CSESSION& session) {
  for (int i = 0; i < 2000; ++i) {
    if (Queued(session)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

namespace {

struct Side {
  uint16_t count;
  int16_t link;
  int16_t before;
};

// One mode of one lock over every session: the own counts, the chain from
// its head, the total.
std::string CheckChain(const char* what, uint16_t total, int16_t head,
                       const std::map<int16_t, Side>& own) {
  // Example: total 3, head 0, session 0 with count 2 and link 3, session 3 with count 1, link -1
  // and before 0. The counts sum to 3, the walk visits 0 then 3, both back links agree, and the
  // text stays empty.
  std::ostringstream out;
  uint32_t sum = 0;
  std::set<int16_t> holders;
  for (const auto& [slot, side] : own) {
    sum += side.count;
    if (side.count) holders.insert(slot);
  }
  if (sum != total) out << what << ": total " << total << " but own counts sum to " << sum << "; ";
  std::set<int16_t> chained;
  for (int16_t h = head, before = -1, steps = 0; h != -1; ++steps) {
    // The step limit ends a walk round a loop, and the lookup keeps own.at below from throwing on
    // a slot that is no session here.
    if (steps > 257 || !own.count(h)) {
      out << what << ": chain names " << h << " or loops; ";
      break;
    }
    if (!chained.insert(h).second) out << what << ": " << h << " chained twice; ";
    if (own.at(h).before != before)
      out << what << ": " << h << " links back to " << own.at(h).before << ", not " << before << "; ";
    before = h;
    h = own.at(h).link;
  }
  if (chained != holders) out << what << ": chain and holders differ; ";
  // A session out of the chain keeps no links.
  for (const auto& [slot, side] : own)
    if (!chained.count(slot) && (side.link != -1 || side.before != -1))
      out << what << ": " << slot << " holds nothing but keeps links; ";
  return out.str();
}

using Fields = ZorvikCore::ZorvikServer::MODEFIELDS;

}  // namespace

std::string CheckLockRules(CZVSERVER& server, const std::vector<CSESSION*>& everyone) {
  std::ostringstream out;
  // All four tables stay locked until the end, so totals and own counts belong to the same moment.
  // Queued takes file before base as well; keep that order, since opposite orders in two threads
  // could block both.
  server.LockFileLockTable();
  server.LockRecordLockTable();
  server.LockVracLockTable();
  server.LockBaseLockTable();
  // A session between the close of its database and its next open takes
  // no part.
  std::vector<CSESSION*> sessions;
  for (CSESSION* s : everyone)
    if (server.LockSession(static_cast<int16_t>(s->slot)) == s) sessions.push_back(s);
  const auto files = server.FileLocks();
  std::map<int16_t, std::set<std::string>> queues;  // session -> queues it stands in
  auto check_lock = [&](const std::string& name, auto total_of, auto own_of, int modes, auto record_of) {
    for (int16_t mode = 0; mode < modes; ++mode) {
      std::map<int16_t, Side> own;
      for (CSESSION* s : sessions) {
        const Fields f = own_of(*s, mode);
        own[static_cast<int16_t>(s->slot)] = Side{*f.count, *f.holders, *f.before};
      }
      const Fields t = total_of(mode);
      out << CheckChain((name + " mode " + std::to_string(mode)).c_str(), *t.count, *t.holders, own);
      // Modes 2 and 3 have only their holder chain checked; the queue walk is for modes 0 and 1.
      if (mode > 1) continue;
      std::set<int16_t> seen;
      // The queue runs through the sessions: the total's waiters field names the first, and each
      // waiter's own field for the same mode names the next, -1 ending it. The bound of 300 stops
      // a looped queue.
      for (int16_t w = *t.waiters, steps = 0; w != -1 && steps < 300; ++steps) {
        CSESSION* s = server.LockSession(w);
        if (!s) {
          out << name << ": queue names " << w << "; ";
          break;
        }
        if (!seen.insert(w).second) out << name << ": " << w << " queued twice; ";
        queues[w].insert(name + "/" + std::to_string(mode));
        const LOCKWAIT* record = record_of(*s);
        if (!record || !record->queued) out << name << ": " << w << " queued, not waiting; ";
        w = *own_of(*s, mode).waiters;
      }
    }
    // No EX beside another's SH or EX.
    std::set<int16_t> ex, sh;
    for (CSESSION* s : sessions) {
      if (*own_of(*s, 1).count) ex.insert(static_cast<int16_t>(s->slot));
      if (*own_of(*s, 0).count) sh.insert(static_cast<int16_t>(s->slot));
    }
    if (ex.size() > 1) out << name << ": EX held by " << ex.size() << " sessions; ";
    // A session may hold SH beside its own EX; only another session's SH breaks the rule.
    if (ex.size() == 1)
      for (int16_t h : sh)
        if (h != *ex.begin()) out << name << ": EX of " << *ex.begin() << " beside SH of " << h << "; ";
  };
  for (size_t f = 0; f < files.size(); ++f) {
    FILELOCKSTATE total = files[f];
    check_lock("file " + std::to_string(f),
               [&](int16_t mode) { return ModeFieldsOf(total, mode); },
               [&](CSESSION& s, int16_t mode) { return ModeFieldsOf(s.file_lock_states[f], mode); }, 4,
               [](CSESSION& s) { return static_cast<const LOCKWAIT*>(s.pending_wait); });
  }
  BASELOCKSTATE base = server.BaseLock();
  check_lock("base", [&](int16_t mode) { return ModeFieldsOf(base, mode); },
             [&](CSESSION& s, int16_t mode) { return ModeFieldsOf(s.database_locks, mode); }, 2,
             [&](CSESSION& s) { return server.BaseWait(static_cast<int16_t>(s.slot)); });
  // The queues were gathered over all files and the base lock, so this catches a session standing
  // in two queues of different locks or modes.
  for (const auto& [slot, in] : queues)
    if (in.size() > 1) out << slot << " stands in " << in.size() << " queues; ";
  for (CSESSION* s : sessions) {
    const LOCKWAIT* base_wait = server.BaseWait(static_cast<int16_t>(s->slot));
    const bool queued = (s->pending_wait && s->pending_wait->queued) || (base_wait && base_wait->queued);
    // The converse of the queue walk: a wait marked queued must be reachable from some queue's
    // head, or no walk of the queue would find it.
    if (queued && !queues.count(static_cast<int16_t>(s->slot)))
      out << s->slot << " waits outside every queue; ";
  }

  // Records: an MO entry alone on its position; nothing beside another's file MO.
  std::map<uint32_t, std::vector<RECORDLOCK>> by_position;
  server.RecordLocks().ForEach([&](const RECORDLOCK& e) { by_position[e.position].push_back(e); });
  for (const auto& [position, entries] : by_position) {
    std::set<int16_t> owners;
    bool mo = false;
    for (const RECORDLOCK& e : entries) {
      if (!owners.insert(e.session).second) out << "record " << position << " twice for " << e.session << "; ";
      if (e.mo_count == 0 && e.rd_count == 0) out << "record " << position << " empty entry; ";
      mo |= e.mo_count > 0;
      for (CSESSION* s : sessions)
        if (s->slot != e.session && e.file < static_cast<int16_t>(files.size()) &&
            s->file_lock_states[e.file].mo_count)
          out << "record " << position << " of " << e.session << " beside file MO of " << s->slot << "; ";
    }
    // Several sessions may share a position as long as none of their entries has an mo_count.
    if (mo && entries.size() > 1) out << "record " << position << " MO beside another's lock; ";
  }
  server.UnlockBaseLockTable();
  server.UnlockVracLockTable();
  server.UnlockRecordLockTable();
  server.UnlockFileLockTable();
  return out.str();
}

namespace {

// The waits as the tables give them: who waits for whom.
bool Leads(CZVSERVER& server, const std::vector<CSESSION*>& sessions, int16_t from, int16_t to,
           std::set<int16_t>& walked) {
  // Each session is expanded once, which ends the recursion on waits that already form a circle.
  if (!walked.insert(from).second) return false;
  CSESSION* s = server.LockSession(from);
  if (!s || !s->pending_wait || !s->pending_wait->queued || s->wait_kind != 0) return false;
  const int16_t f = s->wait_file;
  for (CSESSION* h : sessions) {
    if (h->slot == s->slot || server.LockSession(static_cast<int16_t>(h->slot)) != h) continue;
    const FILELOCKSTATE& own = h->file_lock_states[f];
    // A holder blocks the wait if it has EX, or if it has SH and the wait is for mode 1.
    if (own.ex_count == 0 && !(s->wait_mode == 1 && own.sh_count > 0)) continue;
    const auto hs = static_cast<int16_t>(h->slot);
    if (hs == to || Leads(server, sessions, hs, to, walked)) return true;
  }
  return false;
}

}  // namespace

bool WaitWouldCloseCycle(CZVSERVER& server, const std::vector<CSESSION*>& sessions,
                         int16_t session, int16_t file, int16_t mode) {
  // Shared by all starting holders: a session already found not to lead back need not be followed
  // again. Example: session 1 holds SH on file 0 and waits for file 1, held EX by session 2. If 2
  // now asks for mode 1 on file 0, holder 1 leads to 2 and the answer is true.
  std::set<int16_t> walked;
  for (CSESSION* h : sessions) {
    if (server.LockSession(static_cast<int16_t>(h->slot)) != h) continue;
    const FILELOCKSTATE& own = h->file_lock_states[file];
    if (own.ex_count == 0 && !(mode == 1 && own.sh_count > 0)) continue;
    if (Leads(server, sessions, static_cast<int16_t>(h->slot), session, walked)) return true;
  }
  return false;
}

}  // namespace zvtest
