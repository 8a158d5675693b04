// The common frame of the request handlers: numbers and positions of old and
// new clients, the scoped locks and their early release.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "foundation/guarded.h"
#include "lock_fixture.h"
#include "server/csession.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/wire_numbers.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using ZorvikCore::RECORDPOS;

constexpr uint32_t kOld = 0x10004, kFirstNew = 0x10005, kNew = 0x30000;

std::unique_ptr<CSESSION> Client(uint32_t version) {
  auto s = std::make_unique<CSESSION>();
  s->protocol_version = version;
  return s;
}

TEST(WireNumbers, OldClientsCarryTemporaryNumbersAsOneByte) {
  struct Case {
    uint32_t version;
    int16_t wire, host;
  };
  // Both directions; 127 stays, 128 is -1, 255 is -128.
  const Case cases[] = {{kOld, 127, 127}, {kOld, 128, -1},   {kOld, 130, -3}, {kOld, 255, -128},
                        {kOld, 0, 0},     {0x10000, 129, -2}, {kFirstNew, 128, 128},
                        {kNew, -1, -1},   {kNew, 300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.wire));
    const auto s = Client(c.version);
    EXPECT_EQ(WireToHostNumber(*s, c.wire), c.host);
    EXPECT_EQ(HostToWireNumber(*s, c.host), c.wire);
  }
}

uint16_t IndexWordOf(const CSESSION& s, int16_t index, int16_t read) {
  RECORDPOS pos{0x12345678, 0x9ABCDEF0, index, read};
  uint8_t wire[kWirePosSize];
  HostToWirePos(s, &pos, wire);
  uint32_t cursor, record;
  std::memcpy(&cursor, wire, 4);
  std::memcpy(&record, wire + 4, 4);
  EXPECT_EQ(cursor, 0x12345678u);
  EXPECT_EQ(record, 0x9ABCDEF0u);
  uint16_t word;
  std::memcpy(&word, wire + kWirePosIndexWord, 2);
  return word;
}

RECORDPOS PosOf(const CSESSION& s, uint16_t word) {
  uint8_t wire[kWirePosSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(wire + kWirePosIndexWord, &word, 2);
  RECORDPOS pos;
  WireToHostPos(s, wire, &pos);
  EXPECT_EQ(pos.cursor, 0x04030201u);
  EXPECT_EQ(pos.record, 0x08070605u);
  return pos;
}

TEST(WirePositions, IndexWordsOfEachClientClass) {
  struct Case {
    uint32_t version;
    uint16_t word;
    int16_t index, read;
  };
  const Case cases[] = {
      {kNew, 0x8005, 5, 1},
      {kNew, 0x7FFF, -1, 0},
      {kNew, 0x3FFF, ZorvikCore::kNoIndexPos, 0},
      {kNew, 0xC000, -16384, 1},
      {kFirstNew, 0x0003, 3, 0},
      {kOld, 0x0501, 5, 1},
      {kOld, 0x8000, -1, 0},
      {kOld, 0x8201, -3, 1},
      // A read flag above 1 reaches the engine as it came.
      {kOld, 0x0107, 1, 7},
      // A write's position (no index) goes out as 0xFF00 and comes back as
      // it left, not as temporary index -128.
      {kOld, 0xFF00, ZorvikCore::kNoIndexPos, 0},
      {kOld, 0xFF01, ZorvikCore::kNoIndexPos, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " word " + std::to_string(c.word));
    const auto s = Client(c.version);
    const RECORDPOS pos = PosOf(*s, c.word);
    EXPECT_EQ(pos.index, c.index);
    EXPECT_EQ(pos.read, c.read);
    // The host position goes out as the same word.
    EXPECT_EQ(IndexWordOf(*s, c.index, c.read), c.word);
  }
  // Another client's read flag is one bit whatever the host holds.
  EXPECT_EQ(IndexWordOf(*Client(kNew), 5, 3), 0x8005);
}

// The lock guards on a server object with two sessions.
class Guards : public ::testing::Test {
 protected:
  zvtest::LockFixture f{2, 2};
  uint16_t ExCount(int16_t file) {
    f.server().LockFileLockTable();
    const uint16_t n = f.server().FileLocks()[static_cast<size_t>(file)].ex_count;
    f.server().UnlockFileLockTable();
    return n;
  }
  uint16_t BaseSharedCount() {
    f.server().LockBaseLockTable();
    const uint16_t n = f.server().BaseLock().sh_count;
    f.server().UnlockBaseLockTable();
    return n;
  }
  void SetUp() override {
    f.server().SetLocksInForce(true);
    f.s(0).database = &f.server();
    f.s(1).database = &f.server();
  }
};

TEST_F(Guards, TakeAtTheStartGiveAtTheEndAndOnARaise) {
  {
    FileLockGuard file(f.s(0), 1, kLockExclusive);
    BaseLockGuard base(f.s(0), kLockShared);
    EXPECT_TRUE(file.Held());
    EXPECT_EQ(ExCount(1), 1);
    EXPECT_EQ(BaseSharedCount(), 1);
  }
  EXPECT_EQ(ExCount(1), 0);
  EXPECT_EQ(BaseSharedCount(), 0);
  const short status = GuardedStatus([&] {
    FileLockGuard file(f.s(0), 0, kLockExclusive);
    Raise(-2411);
  });
  EXPECT_EQ(status, -2411);
  EXPECT_EQ(ExCount(0), 0);
  // Another session's guard is not stopped by what the first one held.
  FileLockGuard other(f.s(1), 0, kLockExclusive);
  EXPECT_EQ(ExCount(0), 1);
}

TEST_F(Guards, AnEarlyReleaseCanBeTakenAgainAndRaisesWhatTheReleaseRaises) {
  FileLockGuard file(f.s(0), 1, kLockExclusive);
  file.Release();
  EXPECT_FALSE(file.Held());
  EXPECT_EQ(ExCount(1), 0);
  file.Release();  // nothing held, nothing done
  file.Take();
  EXPECT_EQ(ExCount(1), 1);
  // Released behind the guard's back: its own release now fails.
  f.server().SrvUnlockFile(f.s(0), 1, kLockExclusive);
  EXPECT_EQ(GuardedStatus([&] { file.Release(); }), -2504);
  {
    BaseLockGuard base(f.s(0), kLockShared);
    f.server().SrvUnlockBase(f.s(0), kLockShared);
    // The destructor's failing release raises nothing.
  }
  EXPECT_EQ(BaseSharedCount(), 0);
}

TEST_F(Guards, TemporaryFilesTakeNoFileLock) {
  FileLockGuard file(f.s(0), -1, kLockExclusive);
  EXPECT_TRUE(file.Held());
  FileLockGuard other(f.s(1), -1, kLockExclusive);  // would wait on a real file
  EXPECT_TRUE(other.Held());
}

TEST_F(Guards, TheVracMutexIsHeldForTheGuardsLife) {
  std::optional<VracIoGuard> io;
  io.emplace(f.server());
  // Another thread cannot take it while the guard lives.
  zvtest::Background other([this] {
    VracIoGuard second(f.server());
    return 0;
  });
  EXPECT_EQ(other.Result(200), 1000);
  io.reset();
  EXPECT_EQ(other.Result(5000), 0);
}

}  // namespace
