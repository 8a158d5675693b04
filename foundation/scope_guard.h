// Scope guards for the undo of a half-done step: the undo runs when the
// scope is left by a failure, and not when it is left normally.
#pragma once

#include <exception>
#include <utility>

#include "foundation/guarded.h"

// The undo runs while the failure that ends the scope is being raised, so
// its own failure cannot be raised too: it is dropped, and the failure that
// ended the scope is the one the caller hears of.
template <class Undo>
class UndoOnFailure {
 public:
  explicit UndoOnFailure(Undo undo) : undo_(std::move(undo)), failures_(std::uncaught_exceptions()) {}
  UndoOnFailure(const UndoOnFailure&) = delete;
  UndoOnFailure& operator=(const UndoOnFailure&) = delete;
  ~UndoOnFailure() {
    if (std::uncaught_exceptions() > failures_) CatchFailure(undo_);
  }

 private:
  Undo undo_;
  int failures_;
};

// Runs its action whenever the scope is left, by a failure or normally; the
// action must not fail.
template <class Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { action_(); }

 private:
  Action action_;
};
