// Durable changes of several threads flushed together. While a thread has a
// scope open, the flush that ends a change of the database file appends the
// change to the write-ahead log and leaves the wait for the log's flush to
// the scope: the thread waits once the change's locks are let go, and the
// changes other threads make meanwhile share that flush. The server opens
// one around each request and waits before the reply goes out; without a
// scope a change waits for its flush under its locks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ZorvikCore {

// What a deferred flush waits on: the log of one database.
class IDurableWait {
 public:
  virtual ~IDurableWait() = default;
  // Returns once the record of `ticket` is on the disk; raises the flush's
  // failure when it is not.
  virtual void WaitFlushed(uint64_t ticket) = 0;
};

class GroupCommitScope {
 public:
  GroupCommitScope();
  // What is still deferred is waited for; its failure goes unreported, as
  // no reply is left to carry it.
  ~GroupCommitScope();
  GroupCommitScope(const GroupCommitScope&) = delete;
  GroupCommitScope& operator=(const GroupCommitScope&) = delete;

  // Waits for every flush deferred under the scope; when one failed, raises
  // the first failure once all are waited for.
  void Wait();
  // Wait() of the calling thread's scope, when it has one.
  static void WaitCurrent();

  // For the log: whether the calling thread leaves its waits to a scope,
  // and the wait it leaves.
  static bool Deferring();
  static void Defer(IDurableWait& log, uint64_t ticket);
  // The log goes away: the calling thread's scope forgets its waits on it
  // (the log's last flush covered them).
  static void Forget(IDurableWait& log);

 private:
  GroupCommitScope* outer_;
  std::vector<std::pair<IDurableWait*, uint64_t>> waits_;
};

}  // namespace ZorvikCore
