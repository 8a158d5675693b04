// A server engine object open in the shared mode on a database of a few
// files, with sessions taking part in its locks, for tests of the lock
// tables and waits without a client; and a checker of the lock rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/guarded.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "tests/engine/disk_database.h"

namespace zvtest {

using ZorvikCore::ZorvikServer::CSESSION;
using ZorvikCore::ZorvikServer::CZVSERVER;

// The server engine object, with the shared-mode flag at hand (the mode
// changes around it belong to the exclusive sections).
class LockServer : public CZVSERVER {
 public:
  using CZVSERVER::CZVSERVER;
  void SetLocksInForce(bool on) { SetSharedModeFlag(on); }
};

class LockFixture {
 public:
  using ServerFactory = std::function<std::unique_ptr<LockServer>()>;
  LockFixture(size_t files, size_t sessions, const ServerFactory& make = {});
  ~LockFixture();

  LockServer& server() { return *server_; }
  CSESSION& s(size_t i) { return *sessions_[i]; }
  size_t SessionCount() const { return sessions_.size(); }

  // Whether the session sleeps in a waiter queue.
  bool Queued(CSESSION& session);
  // Waits until it does; false when it does not within two seconds.
  bool WaitQueued(CSESSION& session);
  // Wakes the session's wait as its client's data would.
  static void Cancel(CSESSION& session) { session.client_data.Signal(); }

 private:
  testdb::DiskDatabase file_;
  std::unique_ptr<LockServer> server_;
  std::vector<std::unique_ptr<CSESSION>> sessions_;
};

// A lock call run on a thread of its own.
class Background {
 public:
  template <class Call>
  explicit Background(Call call) : result_(std::async(std::launch::async, [call] {
                                     return GuardedStatus(call);
                                   })) {}
  // The call's status, or 1000 when it has not ended within `ms`.
  short Result(int ms = 2000) {
    if (result_.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) return 1000;
    return result_.get();
  }
  bool Ended() { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  std::future<short> result_;
};

// Checks the lock rules over every table under the table mutexes: counts
// sum, one chain entry per holder, no EX beside another's lock, no record
// lock beside another's conflicting one, queued sessions in one queue.
// Empty when they hold, else what broke.
std::string CheckLockRules(CZVSERVER& server, const std::vector<CSESSION*>& sessions);

// Whether, in the tables as they stand, a wait of `session` for the file in
// the mode would close a cycle of waits: an independent search, for
// checking refusals (callers hold the file-lock mutex).
bool WaitWouldCloseCycle(CZVSERVER& server, const std::vector<CSESSION*>& sessions,
                         int16_t session, int16_t file, int16_t mode);

}  // namespace zvtest
