#include "engine/versions.h"

#include <gtest/gtest.h>

#include "engine/engine_errors.h"

namespace {

using namespace ZorvikCore;

struct VersionSizes {
  uint32_t version;
  int header, state, record_base, index_desc, file_desc, aux_def, record_count;
  uint8_t block_flags;
};

TEST(Versions, SizeTablesByVersion) {
  const VersionSizes cases[] = {
      {0x20003, 48, 20, 6, 34, 56, 38, 2, 0}, {0x30000, 52, 20, 6, 34, 56, 38, 4, 0},
      {0x30001, 54, 20, 6, 36, 56, 38, 4, 1}, {0x30002, 66, 20, 12, 36, 72, 38, 4, 3},
      {0x30003, 66, 20, 12, 36, 72, 38, 4, 3}, {0x30004, 66, 20, 12, 68, 72, 38, 4, 3},
      {0x40000, 70, 24, 22, 68, 72, 38, 4, 3}, {0x50000, 70, 24, 22, 68, 72, 38, 4, 3},
      {0x60000, 78, 52, 28, 68, 72, 48, 4, 3}, {0x70000, 78, 52, 28, 68, 38, 48, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version);
    EXPECT_TRUE(IsSupportedFileVersion(c.version));
    EXPECT_EQ(HeaderLength(c.version), c.header);
    EXPECT_EQ(StateLength(c.version), c.state);
    EXPECT_EQ(RecordHeaderBase(c.version), c.record_base);
    EXPECT_EQ(IndexDescSize(c.version), c.index_desc);
    EXPECT_EQ(FileDescSize(c.version), c.file_desc);
    EXPECT_EQ(AuxFieldDefSize(c.version), c.aux_def);
    EXPECT_EQ(RecordCountSize(c.version), c.record_count);
    EXPECT_EQ(IndexBlockFlags(c.version), c.block_flags);
  }
}

TEST(Versions, OtherVersionsAreRefusedAndTakeTheOtherwiseSizes) {
  for (uint32_t v : {0u, 0x20002u, 0x30005u, 0x60001u, 0x80000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(IsSupportedFileVersion(v));
    EXPECT_EQ(HeaderLength(v), 0);
    EXPECT_EQ(StateLength(v), 0);
    EXPECT_EQ(IndexDescSize(v), 68);
    EXPECT_EQ(FileDescSize(v), 38);
    EXPECT_EQ(AuxFieldDefSize(v), 48);
  }
}

TEST(IndexErrorCode, StaysInsideTheIndexRange) {
  EXPECT_EQ(IndexErrorCode(0), -2102);
  EXPECT_EQ(IndexErrorCode(3), -2105);
  EXPECT_EQ(IndexErrorCode(271), -2373);
  // Beyond the range, and every temporary or special index, get the one
  // code that no other error uses.
  const short taken[] = {-2374, -2376, -2416, -2417, -2419, -2426};
  for (int32_t n : {272, 273, 274, 314, 324, 1000, 32767, -1, -2, -256, -19999, -20000, -32768}) {
    SCOPED_TRACE(n);
    const short code = IndexErrorCode(n);
    EXPECT_EQ(code, kErrIndexOther);
    EXPECT_LT(code, 0);
    EXPECT_TRUE(code > kErrIndexFirst || code < kErrIndexLast);
    for (short t : taken) EXPECT_NE(code, t);
  }
}

}  // namespace
