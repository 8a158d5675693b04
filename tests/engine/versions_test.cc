/*
 * Pins the version rules as literal tables: the sizes of stored structures for each file version,
 * the accepted interface and protocol numbers, and which callers may open which files. The last
 * test covers the mapping from an index number to its error code. The functions under test are
 * called with plain numbers and share no state, so the tests can run in any order. Expected values
 * are written out rather than computed, so a changed size or rule shows up as a failure.
 */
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
  // Values follow the order of the struct's fields. Sizes do not simply grow with the version: the
  // file description goes from 56 to 72 and then down to 38 at 0x70000.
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
  // The values sit beside real versions, such as 0x30005 after 0x30004. Refusal does not mean zero
  // sizes throughout: header and state give 0, but the three descriptions fall back to 68, 38 and
  // 48, the same as for 0x70000.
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

TEST(Versions, InterfaceAndProtocolTables) {
  const uint32_t interfaces[] = {0x40000, 0x50000, 0x60000, 0x60001, 0x70000, 0x70001, 0x80000};
  for (uint32_t v : interfaces) EXPECT_TRUE(IsValidInterfaceVersion(v)) << std::hex << v;
  for (uint32_t v : {0u, 0x30004u, 0x60002u, 0x70002u, 0x80001u, 0x90000u, 0x10000u})
    EXPECT_FALSE(IsValidInterfaceVersion(v)) << std::hex << v;
  EXPECT_EQ(kEngineInterfaceVersion, 0x80000u);

  const uint32_t protocols[] = {0x10000, 0x10001, 0x10002, 0x10003, 0x10004,
                                0x10005, 0x10006, 0x10007, 0x10008, 0x10009,
                                0x10010, 0x10020, 0x20000, 0x20001, 0x30000};
  for (uint32_t v : protocols) EXPECT_TRUE(IsSupportedProtocolVersion(v)) << std::hex << v;
  // The minors are read as hexadecimal digits: 0x1000A to 0x1000F are gaps.
  for (uint32_t v : {0u, 0xFFFFu, 0x1000Au, 0x1000Fu, 0x10011u, 0x10030u, 0x20002u, 0x30001u})
    EXPECT_FALSE(IsSupportedProtocolVersion(v)) << std::hex << v;
}

TEST(Versions, OnlyTheNewestCallersOpenVersion70000) {
  struct Case {
    uint32_t file, caller;
    bool by_interface, by_protocol;
  };
  // One caller number is tried as both an interface and a protocol version. For file 0x70000,
  // 0x70000 passes as an interface and 0x30000 as a protocol, while protocol 0x20001 is too old.
  // An unknown file such as 0x30005 fails both ways.
  const Case cases[] = {
      {0x70000, 0x60001, false, false}, {0x70000, 0x70000, true, false},
      {0x70000, 0x70001, true, false},  {0x70000, 0x80000, true, false},
      {0x60000, 0x40000, true, false},  {0x20003, 0x60001, true, false},
      {0x70000, 0x30000, false, true},  {0x70000, 0x20001, false, false},
      {0x60000, 0x20001, false, true},  {0x20003, 0x10000, false, true},
      {0x30005, 0x80000, false, false}, {0x30005, 0x30000, false, false},
      {0x60000, 0x1000A, false, false}, {0x60000, 0x90000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.file << " " << c.caller);
    EXPECT_EQ(IsFileVersionCompatible(c.file, c.caller), c.by_interface);
    EXPECT_EQ(IsProtocolCompatible(c.file, c.caller), c.by_protocol);
  }
  // Every supported file opens for the engine's own interface version and
  // for the newest protocol.
  for (uint32_t v : kFileVersions) {
    EXPECT_TRUE(IsFileVersionCompatible(v, kEngineInterfaceVersion)) << std::hex << v;
    EXPECT_TRUE(IsProtocolCompatible(v, 0x30000)) << std::hex << v;
  }
}

TEST(IndexErrorCode, StaysInsideTheIndexRange) {
  // The code is -2102 minus the index number, so 3 gives -2105, and 271 is the last number mapped
  // this way.
  EXPECT_EQ(IndexErrorCode(0), -2102);
  EXPECT_EQ(IndexErrorCode(3), -2105);
  EXPECT_EQ(IndexErrorCode(271), -2373);
  // Beyond the range, and every temporary or special index, get the one
  // code that no other error uses.
  const short taken[] = {-2374, -2376, -2416, -2417, -2419, -2426};
  // Subtracting blindly would go wrong here: 272 would give -2374, which is taken, and -20000
  // would give the positive 17898, no error at all.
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
