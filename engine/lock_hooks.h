// The engine's lock hooks around its critical steps. They do nothing in the
// local engine and the library; the server's engine object takes a mutex in
// each. The engine object supplies them to the layers below it.
#pragma once

namespace ZorvikCore {

class IEngineLockHooks {
 public:
  virtual ~IEngineLockHooks() = default;
  virtual void LockTempObjects() {}
  virtual void UnlockTempObjects() {}
  virtual void LockCallState() {}
  virtual void UnlockCallState() {}
  virtual void LockAllocation() {}
  virtual void UnlockAllocation() {}
  virtual void LockFileIo() {}
  virtual void UnlockFileIo() {}
  virtual void LockLog() {}
  virtual void UnlockLog() {}
  // Held by a change of the database file from its start to its commit or
  // rollback, outside every other hook: the undo of a change and the state
  // it keeps serve one change at a time.
  virtual void LockChange() {}
  virtual void UnlockChange() {}
};

// Holds one pair of hooks for a scope; the unlock runs also when the step
// fails.
template <void (IEngineLockHooks::*Lock)(), void (IEngineLockHooks::*Unlock)()>
class HookGuard {
 public:
  explicit HookGuard(IEngineLockHooks& hooks) : hooks_(hooks) { (hooks_.*Lock)(); }
  ~HookGuard() { (hooks_.*Unlock)(); }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;

 private:
  IEngineLockHooks& hooks_;
};

using FileIoGuard = HookGuard<&IEngineLockHooks::LockFileIo, &IEngineLockHooks::UnlockFileIo>;
using AllocationGuard =
    HookGuard<&IEngineLockHooks::LockAllocation, &IEngineLockHooks::UnlockAllocation>;
using TempObjectsGuard =
    HookGuard<&IEngineLockHooks::LockTempObjects, &IEngineLockHooks::UnlockTempObjects>;
using CallStateGuard =
    HookGuard<&IEngineLockHooks::LockCallState, &IEngineLockHooks::UnlockCallState>;
using LogGuard = HookGuard<&IEngineLockHooks::LockLog, &IEngineLockHooks::UnlockLog>;
using ChangeGuard = HookGuard<&IEngineLockHooks::LockChange, &IEngineLockHooks::UnlockChange>;

}  // namespace ZorvikCore
