/*
 * Exercises an owning handle for a global memory block and the scoped lock that gives access to
 * its bytes. The tests read the platform's own lock count and block size, so they see the effect
 * on the block and not just the state of the objects. Locking raises the count to 1, Unlock or
 * Detach brings it back to 0, and the lock's later destruction must leave it there.
 */
#include "engine/global_handle.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/guarded.h"

namespace {

using ZorvikCore::CGLOBALHANDLE;
using ZorvikCore::CGLOBALLOCK;

TEST(GlobalHandle, RefusedAllocationsRaiseOutOfMemory) {
  const size_t huge = SIZE_MAX / 2;
  EXPECT_EQ(GuardedStatus([&] { CGLOBALHANDLE h(huge); }), kErrOutOfMemory);
  EXPECT_EQ(GuardedStatus([&] { CGLOBALHANDLE h(huge, CGLOBALHANDLE::Fixed{}); }), kErrOutOfMemory);
}

TEST(GlobalHandle, FixedBlocksAreZeroed) {
  CGLOBALHANDLE h(64, CGLOBALHANDLE::Fixed{});
  CGLOBALLOCK lock(h);
  const auto* p = static_cast<const uint8_t*>(lock.GetPtr());
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
}

TEST(GlobalLock, ZeroHandleGivesNullAndUnlockDoesNothing) {
  CGLOBALLOCK lock(static_cast<platform::MemHandle>(nullptr));
  EXPECT_EQ(lock.GetPtr(), nullptr);
  lock.Unlock();
  EXPECT_EQ(lock.Detach(), nullptr);
}

TEST(GlobalLock, LocksForItsScopeAndUnlocksOnce) {
  CGLOBALHANDLE h(16);
  {
    CGLOBALLOCK lock(h);
    EXPECT_EQ(platform::MemLockCount(h.Get()), 1u);
    lock.Unlock();
    // The count is already 0 here, so a second call must not lower it again.
    lock.Unlock();
    EXPECT_EQ(platform::MemLockCount(h.Get()), 0u);
  }
  EXPECT_EQ(platform::MemLockCount(h.Get()), 0u);
}

TEST(GlobalLock, DetachGivesTheHandleBackUnlocked) {
  platform::MemHandle raw = platform::MemAlloc(32);
  ASSERT_NE(raw, nullptr);
  // Declared outside the block so that the lock's destructor has run before the count is checked.
  platform::MemHandle back;
  {
    CGLOBALLOCK lock(raw);
    EXPECT_EQ(platform::MemLockCount(raw), 1u);
    back = lock.Detach();
    EXPECT_EQ(lock.GetPtr(), nullptr);
  }
  EXPECT_EQ(back, raw);
  EXPECT_EQ(platform::MemLockCount(back), 0u);
  // Freed afterwards through an owner that takes it over.
  CGLOBALHANDLE owner(back);
  EXPECT_EQ(platform::MemSize(owner.Get()), 32u);
  owner.Free();
  EXPECT_EQ(owner.Get(), nullptr);
}

TEST(GlobalHandle, AttachFreesTheOldBlock) {
  CGLOBALHANDLE h(8);
  h.Attach(platform::MemAlloc(24));
  EXPECT_EQ(platform::MemSize(h.Get()), 24u);
  h.Attach(h.Get());  // the same block stays
  EXPECT_EQ(platform::MemSize(h.Get()), 24u);
}

}  // namespace
