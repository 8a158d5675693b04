// ZV_Init and ZV_End with their counting and limits, the table of 30 open
// databases, and what the last ZV_End closes, frees and reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capi/capi_errors.h"
#include "capi/call_bracket.h"
#include "capi/init_context.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "library_fixture.h"

namespace {

using testlib::events;
using testlib::LibraryTest;
using testlib::OpenAt;

constexpr int32_t kVersion = 0x30001;

// Two callbacks with different bodies, so that their addresses differ and LaterInitsOnlyCount can
// tell which one the context kept.
int16_t Answer(int16_t, int16_t, int16_t, int16_t, int32_t, int16_t, int32_t) { return 0; }
int16_t OtherAnswer(int16_t, int16_t, int16_t, int16_t, int32_t, int16_t, int32_t) { return 1; }

using ContextTest = LibraryTest;

TEST_F(ContextTest, FirstInitStoresLimitsInTheirRanges) {
  struct Case {
    int16_t users, buffers, stored_users, stored_buffers;
  };
  // A user count outside 1 to 256 becomes 256, the low side included: 0, -5 and 300 all store 256.
  // Buffers are brought to the nearer end of 100 to 1950, so 50 and 99 give 100 and 5000 gives
  // 1950. The ends themselves, and 17 with 700, stay as given.
  const Case cases[] = {{0, 50, 256, 100},  {-5, 5000, 256, 1950}, {300, 100, 256, 100},
                        {1, 1950, 1, 1950}, {256, 99, 256, 100},   {17, 700, 17, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    ASSERT_EQ(ZV_Init(Answer, c.users, c.buffers, "ann", kVersion), 0);
    // A reference to the library's one context, not a copy, so the use count read after ZV_End
    // below is the current one.
    const CINITCONTEXT& context = GetInitContext();
    EXPECT_EQ(context.maxUsers, c.stored_users);
    EXPECT_EQ(context.cacheBuffers, c.stored_buffers);
    EXPECT_EQ(context.callback, &Answer);
    EXPECT_STREQ(context.userName, "ann");
    EXPECT_EQ(context.interfaceVersion, uint32_t(kVersion));
    // Nothing is allocated before a database turns caching on.
    EXPECT_EQ(context.cache.Capacity(), 0);
    ZV_End();
    EXPECT_EQ(context.useCount, 0);
  }
}

TEST_F(ContextTest, InterfaceVersions) {
  const uint32_t accepted[] = {0x10000, 0x10005, 0x10009, 0x20000, 0x30000, 0x30001};
  // The first three lie one past an accepted range: 0x1000A after 0x10009, 0x20001 after 0x20000
  // and 0x30002 after 0x30001. The rest are far outside, with both ends of the 32-bit range.
  const uint32_t refused[] = {0x1000A, 0x20001, 0x30002, 0x40000, 0x80000, 0, 0xFFFFFFFF};
  for (uint32_t v : accepted) {
    EXPECT_EQ(ZV_Init(nullptr, 1, 100, "", int32_t(v)), 0) << std::hex << v;
    ZV_End();
  }
  for (uint32_t v : refused) {
    // A refused start leaves the context unused, so no ZV_End is due for it; the loop goes
    // straight on to the next version.
    EXPECT_EQ(ZV_Init(nullptr, 1, 100, "", int32_t(v)), kErrBadInterfaceVersion) << std::hex << v;
    EXPECT_EQ(GetInitContext().useCount, 0);
    EXPECT_EQ(GetInitContext().initialised, 0);
  }
}

TEST_F(ContextTest, LaterInitsOnlyCount) {
  ASSERT_EQ(ZV_Init(Answer, 5, 200, "first", 0x10001), 0);
  // An accepted version different from the first one. The call succeeds and is counted, but its
  // callback, limits, name and version are dropped.
  ASSERT_EQ(ZV_Init(OtherAnswer, 9, 900, "second", 0x30001), 0);
  // A refused version does not count.
  EXPECT_EQ(ZV_Init(OtherAnswer, 9, 900, "third", 0x40000), kErrBadInterfaceVersion);
  const CINITCONTEXT& context = GetInitContext();
  EXPECT_EQ(context.useCount, 2);
  EXPECT_EQ(context.initialised, 1);
  EXPECT_EQ(context.callback, &Answer);
  EXPECT_EQ(context.maxUsers, 5);
  EXPECT_EQ(context.cacheBuffers, 200);
  EXPECT_STREQ(context.userName, "first");
  EXPECT_EQ(context.interfaceVersion, 0x10001u);
  // Two starts were counted, so the first ZV_End only takes the count from 2 to 1 and the second
  // one ends the library.
  ZV_End();
  EXPECT_EQ(context.initialised, 1);
  ZV_End();
  EXPECT_EQ(context.initialised, 0);
  EXPECT_EQ(context.useCount, 0);
}

TEST_F(ContextTest, UserNameKeepsItsFirst254Characters) {
  const std::string name(300, 'n');
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, name.c_str(), kVersion), 0);
  // A longer name is cut, not refused: of the 300 characters 254 are kept, with a terminating zero
  // after them.
  EXPECT_EQ(std::strlen(GetInitContext().userName), 254u);
  ZV_End();
  // A null name is accepted and stored as an empty string. It also shows that nothing of the long
  // name survives from the start before.
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, nullptr, kVersion), 0);
  EXPECT_STREQ(GetInitContext().userName, "");
  ZV_End();
}

TEST_F(ContextTest, CreatorSurvivesEndAndConnectionCountIsStored) {
  EXPECT_EQ(GetInitContext().creator, kCreatorUnknown);
  // Both values are set before the library is started: ZV_Init must not clear them, nor ZV_End.
  // Only ResetOpenBaseTable puts the creator back to unknown.
  ZV_SetCreator(0x41424344);
  ZV_SetNbConnection(12);
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  ZV_End();
  EXPECT_EQ(GetInitContext().creator, 0x41424344u);
  EXPECT_EQ(GetInitContext().connectionCount, 12);
  ResetOpenBaseTable();
  EXPECT_EQ(GetInitContext().creator, kCreatorUnknown);
}

TEST_F(ContextTest, EndWithoutInitDoesNothing) {
  OpenAt(2);
  // With a use count of 0 this is not taken for the last ZV_End: the count does not go below zero
  // and the database in slot 2 stays open.
  ZV_End();
  EXPECT_EQ(EndStatus(), 0);
  EXPECT_EQ(GetOpenBaseTable().Count(), 1);
  EXPECT_EQ(GetInitContext().useCount, 0);
}

TEST_F(ContextTest, OnlyTheLastEndClosesEveryBaseAndFreesTheCache) {
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  // Opened out of order on purpose. The closes recorded below come as 0, 7, 29, so they follow the
  // table and not the order of opening.
  for (int16_t h : {7, 0, 29}) OpenAt(h);
  GetInitContext().cache.InitPageCache(100);
  ZV_End();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(GetOpenBaseTable().Count(), 3);
  EXPECT_EQ(GetInitContext().cache.Capacity(), 100);
  ZV_End();
  EXPECT_EQ(EndStatus(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"close 0", "close 7", "close 29"}));
  EXPECT_EQ(GetOpenBaseTable().Count(), 0);
  EXPECT_EQ(GetInitContext().cache.Capacity(), 0);
  EXPECT_EQ(GetInitContext().initialised, 0);
}

TEST_F(ContextTest, CloseThatRaisesKeepsTheBaseAndTheLastUser) {
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  OpenAt(1);
  // A close that raises, as opposed to one that returns a status (see
  // CloseStatusIsReportedAndTheBaseReleased). It sits between two good ones to show that the loop
  // goes on to handle 5 after it.
  OpenAt(3).close_raise = -3029;
  OpenAt(5);
  GetInitContext().cache.InitPageCache(100);
  EXPECT_EQ(ZV_End(), -3029);
  EXPECT_EQ(EndStatus(), -3029);
  // The others are closed; the failed one stays open under its handle with
  // the cache it may still need.
  EXPECT_EQ(events, (std::vector<std::string>{"close 1", "close 3", "close 5"}));
  EXPECT_EQ(GetOpenBaseTable().Count(), 1);
  EXPECT_TRUE(GetOpenBaseTable().IsUsed(3));
  EXPECT_EQ(GetInitContext().cache.Capacity(), 100);
  // The last user is kept as well. Were the count 0, the next ZV_End would do nothing, as without
  // a ZV_Init, and handle 3 could not be closed that way.
  EXPECT_EQ(GetInitContext().useCount, 1);
  // Once the close can succeed, a later ZV_End finishes.
  testlib::Engine(3).close_raise = 0;
  ZV_End();
  EXPECT_EQ(EndStatus(), 0);
  EXPECT_EQ(GetOpenBaseTable().Count(), 0);
  EXPECT_EQ(GetInitContext().cache.Capacity(), 0);
  EXPECT_EQ(GetInitContext().useCount, 0);
}

TEST_F(ContextTest, CloseStatusIsReportedAndTheBaseReleased) {
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  // The close returns this status without raising. The database then counts as closed: its slot is
  // freed and the use count falls to 0, while the status still reaches EndStatus.
  OpenAt(4).close_status = -3006;
  ZV_End();
  EXPECT_EQ(EndStatus(), -3006);
  EXPECT_EQ(GetOpenBaseTable().Count(), 0);
  EXPECT_EQ(GetInitContext().useCount, 0);
}

TEST_F(ContextTest, LastEndReportsABlockTheCacheCouldNotWrite) {
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  testdb::FaultPlanStorage file(std::vector<uint8_t>(1024, 0));
  PAGECACHE& cache = GetInitContext().cache;
  cache.InitPageCache(100);
  const uint8_t data[4] = {1, 2, 3, 4};
  // A block of a temporary index: deferred, so only the free writes it.
  cache.WriteCached(true, 0, -1, file, 512, data, sizeof data);
  // Planned after the deferred write, so the write that fails is the one made when the last ZV_End
  // frees the cache.
  file.plan().Fail(testdb::StorageOp::kWrite, 1, testdb::FaultRepeat::kFromThenOn);
  ZV_End();
  EXPECT_EQ(EndStatus(), testdb::FaultPlan::kIoError);
  // Unlike a close that raises, a block lost while freeing the cache does not keep the library
  // started; the error is only reported.
  EXPECT_EQ(GetInitContext().useCount, 0);
}

TEST_F(ContextTest, EndFromInsideACallFreesNothing) {
  ASSERT_EQ(ZV_Init(nullptr, 1, 100, "", kVersion), 0);
  OpenAt(0);
  GetInitContext().cache.InitPageCache(100);
  // The body runs while handle 0 is inside a call. ZV_End refuses with -2500 there, since closing
  // would destroy the engine the call is still using.
  const int16_t status = HandleCall(0, 120, 0, [](ZorvikCore::CZORVIK&) {
    ZV_End();
    return EndStatus();
  });
  EXPECT_EQ(status, -2500);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(GetOpenBaseTable().Count(), 1);
  EXPECT_EQ(GetInitContext().cache.Capacity(), 100);
  EXPECT_EQ(GetInitContext().useCount, 1);
  // The refused ZV_End took nothing off the count, so this one is again the last and closes the
  // database.
  ZV_End();
  EXPECT_EQ(EndStatus(), 0);
  EXPECT_EQ(GetOpenBaseTable().Count(), 0);
}

using OpenBaseTableTest = LibraryTest;

TEST_F(OpenBaseTableTest, ThirtyEntriesLowestFirst) {
  OpenBaseTable& table = GetOpenBaseTable();
  for (int16_t i = 0; i < kOpenBaseSlots; ++i) {
    // FirstFree only looks for a slot and does not reserve it; OpenAt has to fill it before the
    // next round, or the same number would come back.
    const int16_t h = table.FirstFree();
    EXPECT_EQ(h, i);
    OpenAt(h);
  }
  // With all 30 slots used FirstFree raises instead of returning a number, and GuardedStatus turns
  // that into a status.
  EXPECT_EQ(GuardedStatus([&] { return table.FirstFree(); }), kErrNoFreeHandle);
  EXPECT_EQ(table.Count(), 30);
  // Emptying a slot in the middle makes it the lowest free one, so handles are used again: 4 comes
  // back, not 30.
  table.Take(4);
  EXPECT_EQ(table.FirstFree(), 4);
  int16_t count = 0;
  EXPECT_EQ(ZV_GetNbOpenBase(&count), 0);
  EXPECT_EQ(count, 29);
}

TEST_F(OpenBaseTableTest, BadHandles) {
  OpenAt(6);
  // Just outside the table (-1 and 30), free slots on either side of the used 6, and the ends of
  // the 16-bit range.
  for (int16_t h : {-1, 30, 5, 7, -32768, 32767}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(GuardedStatus([&] { GetBaseObject(h); }), kErrBadHandle);
    EXPECT_EQ(GuardedStatus([&] { AttachNotifySink(h, nullptr); }), kErrBadHandle);
    // The body would answer 0, so the error shows that the handle is refused before the body's
    // answer can count.
    EXPECT_EQ(HandleCall(h, 120, 0, [](ZorvikCore::CZORVIK&) { return 0; }), kErrBadHandle);
  }
  EXPECT_EQ(&GetBaseObject(6), GetOpenBaseTable().Get(6).engine.get());
  // A closed database's handle is bad too.
  EXPECT_EQ(GuardedStatus([] { return CloseAndRelease(6); }), 0);
  EXPECT_EQ(GuardedStatus([] { GetBaseObject(6); }), kErrBadHandle);
}

TEST_F(OpenBaseTableTest, IndBaseRefCountsInTableOrder) {
  OpenAt(7);
  OpenAt(3);
  int16_t handle = -9;
  // The first argument counts open databases from 0 in slot order. Handle 7 was opened first, yet
  // number 0 is 3 and number 1 is 7.
  EXPECT_EQ(ZV_GetIndBaseRef(0, &handle), 0);
  EXPECT_EQ(handle, 3);
  EXPECT_EQ(ZV_GetIndBaseRef(1, &handle), 0);
  EXPECT_EQ(handle, 7);
  // A marker no call would store: after both failures it is still -9, so this call leaves its
  // output alone when it fails.
  handle = -9;
  EXPECT_EQ(ZV_GetIndBaseRef(2, &handle), kErrBadHandle);
  EXPECT_EQ(ZV_GetIndBaseRef(-1, &handle), kErrBadHandle);
  EXPECT_EQ(handle, -9);
  int16_t count = 0;
  EXPECT_EQ(ZV_GetNbOpenBase(&count), 0);
  EXPECT_EQ(count, 2);
}

}  // namespace

// Declared at global scope with C linkage, between the two unnamed namespaces, so that the name
// links to the function of the C client.
extern "C" int16_t CClientSession(int16_t* open_count);

namespace {

TEST_F(ContextTest, ACClientInitsAndEnds) {
  OpenAt(9);
  int16_t count = -1;
  EXPECT_EQ(CClientSession(&count), 0);
  // The client counts the database opened under handle 9 above, which it did not open itself.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetInitContext().creator, 0x43434343u);
  // Its ZV_End was the last: the database is closed.
  EXPECT_EQ(events, std::vector<std::string>{"close 9"});
}

}  // namespace
