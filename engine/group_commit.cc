/*
 * Scopes of one thread form a stack linked through outer_, with the innermost in a thread-local
 * pointer. Defer adds a log and ticket to the innermost scope, Wait drains that scope's list, and
 * Forget walks the whole stack.
 */
#include "engine/group_commit.h"

#include <algorithm>

#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore {

namespace {
thread_local GroupCommitScope* current = nullptr;
}  // namespace

GroupCommitScope::GroupCommitScope() : outer_(current) { current = this; }

GroupCommitScope::~GroupCommitScope() {
  CatchFailure([&] { Wait(); });
  current = outer_;
}

void GroupCommitScope::Wait() {
  FAILINFO first;
  while (!waits_.empty()) {
    IDurableWait* log = waits_.back().first;
    const uint64_t ticket = waits_.back().second;
    // Removed before the wait, so a failing log cannot keep the loop going.
    waits_.pop_back();
    const FAILINFO err = CatchFailure([&] { log->WaitFlushed(ticket); });
    if (err.GetErreur() != 0 && first.GetErreur() == 0) first = err;
  }
  if (first.GetErreur() != 0) throw first;
}

void GroupCommitScope::WaitCurrent() {
  if (current) current->Wait();
}

bool GroupCommitScope::Deferring() { return current != nullptr; }

// Deferring() must be true first, since current is used without a test.
void GroupCommitScope::Defer(IDurableWait& log, uint64_t ticket) {
  // One wait per log: a later ticket covers the earlier ones.
  for (auto& [l, t] : current->waits_)
    if (l == &log) {
      // Tickets 5, 9, 7 on one log leave one wait, for 9.
      t = std::max(t, ticket);
      return;
    }
  current->waits_.emplace_back(&log, ticket);
}

void GroupCommitScope::Forget(IDurableWait& log) {
  for (GroupCommitScope* s = current; s; s = s->outer_)
    std::erase_if(s->waits_, [&](const auto& w) { return w.first == &log; });
}

}  // namespace ZorvikCore
