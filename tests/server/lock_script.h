// Lock calls of several sessions as a script: each step runs one call and
// checks its outcome, and a call that waits stays waiting on a thread of its
// own until a later step cancels it or expects its grant.
#pragma once

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "lock_fixture.h"

namespace zvtest {

enum LockOp {
  kLockFile,     // a: file, b: mode
  kUnlockFile,
  kLockRecord,   // a: file, b: type, pos
  kUnlockRecord,
  kLockVrac,     // a: vrac
  kUnlockVrac,
  kLockBase,     // b: mode
  kUnlockBase,
  kIsFile,       // a: file, b: mode; expect the answer
  kIsRecord,     // a: file, pos
  kIsVrac,       // a: vrac
  kIsBase,       // b: mode
  kCancel,       // the session's waiting call is cancelled; expect its status
  kGranted,      // the session's waiting call ends by itself; expect its status
  kStillWaits,   // the session's waiting call has not ended
  kReleaseAll,   // every Release...Locks of the session
};

// The outcome of a call that waits.
inline constexpr int kWaits = 1000;

struct LockStep {
  int who;
  LockOp op;
  int16_t a = 0;
  int16_t b = 0;
  uint32_t pos = 0;
  int expect = 0;
};

struct ScriptCase {
  const char* name;
  std::vector<LockStep> steps;
};
inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// The lock rules, the Part's edge cases, bad input and the lost wake-ups as
// scripts of sessions 0 to 3 on files 0 to 2.
const std::vector<ScriptCase>& LockRuleCases();

class LockScript {
 public:
  explicit LockScript(LockFixture& fixture) : f_(fixture) {}
  // Cancels what still waits.
  ~LockScript();
  // Runs the step; empty when it went as expected, else what happened.
  std::string Run(const LockStep& step);

 private:
  short Call(const LockStep& step);
  LockFixture& f_;
  std::map<int, std::unique_ptr<Background>> waiting_;
};

}  // namespace zvtest
