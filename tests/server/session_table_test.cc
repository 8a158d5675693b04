// The session-slot table and the process's server state.
#include "server/session_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "server/connection.h"
#include "server/csession.h"
#include "server/server_state.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

// Distinct n give distinct addresses, and n from 1 up never gives null, the answer for a free
// slot. No object lives there: such a pointer may be stored and compared, but a test of GetSession
// needs a real connection.
CCONNECTION* Fake(uintptr_t n) { return reinterpret_cast<CCONNECTION*>(n * 16); }

TEST(SessionTable, SlotsGoLowestFirstUntilNoneIsFree) {
  SESSIONTABLE table;
  for (uint16_t i = 0; i < kSessionSlots; ++i) {
    uint16_t slot = 0xBEEF;
    ASSERT_EQ(table.AllocSlot(Fake(i + 1), &slot), 0);
    ASSERT_EQ(slot, i);
    EXPECT_EQ(table.State(i), kSlotActive);
    EXPECT_EQ(table.Connection(i), Fake(i + 1));
  }
  uint16_t slot = 0xBEEF;
  // A full table answers 31000 and leaves the caller's slot as it was. 0xBEEF is no slot number,
  // so a stray write would show.
  EXPECT_EQ(table.AllocSlot(Fake(999), &slot), 31000);
  EXPECT_EQ(slot, 0xBEEF);

  // 200 is freed before 7, so a table that reused slots in the order of their release would hand
  // out 200 first and fail below.
  ASSERT_EQ(table.FreeSlot(200), 0);
  ASSERT_EQ(table.FreeSlot(7), 0);
  EXPECT_EQ(table.State(7), kSlotFree);
  EXPECT_EQ(table.Connection(7), nullptr);
  ASSERT_EQ(table.AllocSlot(Fake(1000), &slot), 0);
  EXPECT_EQ(slot, 7);
  ASSERT_EQ(table.AllocSlot(Fake(1001), &slot), 0);
  EXPECT_EQ(slot, 200);
}

TEST(SessionTable, ASlotKeepsItsStateAndThread) {
  SESSIONTABLE table;
  uint16_t slot = 0;
  ASSERT_EQ(table.AllocSlot(Fake(1), &slot), 0);
  EXPECT_EQ(table.MarkWaiting(slot), 0);
  EXPECT_EQ(table.State(slot), kSlotWaiting);
  EXPECT_EQ(table.MarkActive(slot), 0);
  EXPECT_EQ(table.State(slot), kSlotActive);
  // The join puts the store before the reads that follow. The id stays in the slot after its
  // thread has ended, until FreeSlot resets it to the empty id.
  std::thread([&] { table.StoreCurrentThreadId(slot); }).join();
  EXPECT_NE(table.ThreadId(slot), std::thread::id());
  EXPECT_NE(table.ThreadId(slot), std::this_thread::get_id());
  EXPECT_EQ(table.SetConnection(slot, Fake(2)), 0);
  EXPECT_EQ(table.Connection(slot), Fake(2));
  EXPECT_EQ(table.FreeSlot(slot), 0);
  EXPECT_EQ(table.ThreadId(slot), std::thread::id());
}

TEST(SessionTable, NumbersOutsideTheTableAreRefused) {
  SESSIONTABLE table;
  // Slots run from 0 to 256, so 257 is the first number refused. Calls that change a slot answer
  // -3087; lookups answer null or kSlotFree.
  for (uint16_t bad : {uint16_t{257}, uint16_t{1000}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(table.FreeSlot(bad), -3087);
    EXPECT_EQ(table.SetConnection(bad, Fake(1)), -3087);
    EXPECT_EQ(table.MarkWaiting(bad), -3087);
    EXPECT_EQ(table.MarkActive(bad), -3087);
    EXPECT_EQ(table.StoreCurrentThreadId(bad), -3087);
    EXPECT_EQ(table.SetThreadHandle(bad, {}), -3087);
    EXPECT_EQ(table.Connection(bad), nullptr);
    EXPECT_EQ(table.GetSession(bad), nullptr);
    EXPECT_EQ(table.State(bad), kSlotFree);
  }
}

TEST(SessionTable, GetSessionAnswersTheSessionOfTheSlotsConnection) {
  SESSIONTABLE table;
  CCONNECTION* connection = nullptr;
  ASSERT_EQ(NewConnection(&connection, kTcpConnection), 0);
  CSESSION session;
  SetConnectionSession(*connection, &session);
  uint16_t slot = 0;
  ASSERT_EQ(table.AllocSlot(connection, &slot), 0);
  EXPECT_EQ(table.GetSession(slot), &session);
  EXPECT_EQ(table.GetSession(slot + 1), nullptr);
  FreeConnection(connection);
}

TEST(ServerState, OneAtATimeAndTheFreeFunctionsUseIt) {
  EXPECT_EQ(GetServerState(), nullptr);
  uint16_t slot = 0;
  // Without a server state AllocSlot answers as a full table does, and FreeSlot as for a number
  // outside the table.
  EXPECT_EQ(AllocSlot(Fake(1), &slot), 31000);
  EXPECT_EQ(FreeSlot(0), -3087);
  {
    SERVERSTATE state;
    EXPECT_EQ(GetServerState(), &state);
    // An object whose constructor throws is never destroyed, so the failed attempt must leave the
    // first state registered.
    EXPECT_THROW(SERVERSTATE second, std::logic_error);
    EXPECT_EQ(GetServerState(), &state);
    ASSERT_EQ(AllocSlot(Fake(1), &slot), 0);
    EXPECT_EQ(state.Sessions().Connection(slot), Fake(1));
    EXPECT_EQ(FreeSlot(slot), 0);
    EXPECT_EQ(state.Admissions().Free(), 256);
  }
  EXPECT_EQ(GetServerState(), nullptr);
}

}  // namespace
