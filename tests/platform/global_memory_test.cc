/*
 * Takes a handle-based memory block through allocate, lock, resize, unlock and free, then tries
 * null handles and a size that cannot be met.
 */
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace platform;

TEST(GlobalMemory, ResizeKeepsContentsOnlyWhileUnlocked) {
  MemHandle h = MemAlloc(16);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(MemLock(h));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memcpy(p, "0123456789abcdef", 16);
  EXPECT_FALSE(MemResize(h, 64)) << "a locked block must not move";
  EXPECT_EQ(MemSize(h), 16u);
  EXPECT_TRUE(MemUnlock(h));
  EXPECT_FALSE(MemUnlock(h)) << "unlocking an unlocked block";
  ASSERT_TRUE(MemResize(h, 64));
  EXPECT_EQ(MemSize(h), 64u);
  // Locked again because the resize may have moved the block, leaving the old pointer stale.
  p = static_cast<unsigned char*>(MemLock(h));
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  // Byte 63 ends the 48 bytes added by growing from 16 to 64, which must read as zero.
  EXPECT_EQ(p[63], 0);
  EXPECT_EQ(MemLockCount(h), 1u);
  MemUnlock(h);
  MemFree(h);
}

TEST(GlobalMemory, NullHandleIsHarmless) {
  EXPECT_EQ(MemLock(nullptr), nullptr);
  EXPECT_FALSE(MemUnlock(nullptr));
  EXPECT_EQ(MemSize(nullptr), 0u);
  MemFree(nullptr);
}

TEST(GlobalMemory, ImpossibleSizeFails) {
  EXPECT_EQ(MemAlloc(SIZE_MAX / 2), nullptr);
}

}  // namespace
