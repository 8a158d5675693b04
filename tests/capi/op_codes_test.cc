// Every function on an open database records its operation code and
// argument before it enters, and leaves the call depth as it found it,
// whether it succeeds or fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_description.h"
#include "built_database_fixture.h"
#include "capi/zv_auxdata.h"
#include "capi/zv_indexes.h"
#include "capi/zv_info.h"
#include "capi/zv_locks.h"
#include "capi/zv_notify.h"
#include "capi/zv_settings.h"
#include "capi/zv_sql.h"
#include "capi/zv_stamps.h"
#include "capi/zv_users.h"

namespace {

// One call to check, together with what the engine must show once it has returned. The rows are
// plain data, so covering a new function takes one more line in a table and no new checking code.
struct Row {
  const char* name;
  // The first two are compared with what the engine holds after the call, the third with the raw
  // return value. A function that answers through its return value has that answer here, such as 2
  // for GetInterface or 1 for IsRecInIndex, so a nonzero status isn't necessarily a failure.
  int16_t code, argument, status;
  // Takes the handle as a parameter, while its outputs go into fixture members reached through the
  // lambda's capture. A row is therefore valid only as long as the fixture object it was built in.
  std::function<int16_t(int16_t)> call;
};

// Keeps one open database with a record in each of files 0 and 1, and the buffers the calls write
// into. The tests hand Check a table, and its rows run in order against that same database, so
// state left by one row is seen by the next.
class OpCodes : public apitest::ApiDatabaseTest {
 protected:
  void SetUp() override {
    ApiDatabaseTest::SetUp();
    OpenApi(apitest::ApiDescription());
    // p0 lies in file 0 and p1 in file 1. Rows that name a record must pair each position with its
    // own file, as in GetRecordProt with 0 and p0, or SetRecordProt with 1 and p1.
    p0 = apitest::WriteRecord(handle, 0, 1);
    p1 = apitest::WriteRecord(handle, 1, 5);
    // A fatal failure in SetUp keeps the test body from running, so no row is tried with a zero
    // position.
    ASSERT_NE(p0, 0);
    ASSERT_NE(p1, 0);
  }

  void Check(const std::vector<Row>& rows) {
    ZorvikCore::CZORVIK& e = Engine();
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      // Neither -7 is expected by any row, so a function that records nothing is caught. This
      // matters most for rows that expect 0 and 0, such as GetAcces: they pass only if the call
      // really replaced the marker with zeros.
      e.SetCurrentOperation(-7, -7);
      // Taken anew for each row, so a call that leaves the depth wrong fails under its own name
      // and doesn't make the rows after it fail too.
      const uint16_t depth = e.BusyCount();
      // The call must come before the two reads below, which look at what it left behind. These
      // are EXPECT checks, so the remaining rows still run after a mismatch.
      EXPECT_EQ(r.call(handle), r.status);
      EXPECT_EQ(e.GetCurrentOperation(), r.code);
      EXPECT_EQ(e.GetCurrentArgument(), r.argument);
      EXPECT_EQ(e.BusyCount(), depth);
    }
  }

  int32_t p0 = 0, p1 = 0;
  // Scratch outputs shared by many rows. Check never looks at their values, so one row may
  // overwrite what another stored.
  int16_t s = 0;
  int32_t l = 0;
  uint32_t u = 0;
  // Also serves as two buffers at once: ReceiveMessage gets text and text + 100, which leaves 100
  // bytes for the first part and 200 for the second.
  char text[300] = {};
  uint8_t aux[64] = {};
  ZVDEFSSINDEX segments[16] = {};
  // GetAuxDataFStruct is given defs + 4, so what it stores starts past the first four entries.
  // GetAuxFieldInd and SetAuxDataStruct then use the entries from defs[0] on, so the order of
  // these rows matters.
  ZVDEFAUXFIELD defs[8] = {};
  ZVGUID guid{};
  ZVUSERDESC user{};
  ZVFILELOCKDESC locks[4] = {};
  // Starts as null so that the SQL test can tell whether the refused SqlGetConnection call stored
  // anything.
  void* connection = nullptr;
};

// The rows with a bad number pin down the limits of the test database. File 2 is refused with
// -2426, so files 0 and 1 exist; index 3 is refused with -2374 while 2 is accepted. GetIndIndex
// counts from zero: file 0 accepts 1 and refuses 2.
TEST_F(OpCodes, InformationSettingsIndexesAndStamps) {
  // The argument column isn't simply the file number passed in. GetRecordLen is called with file 1
  // and records 0, while GetIndexNb records 1, and records -3 even when it refuses it. Some rows
  // feed later ones: SetInterface stores the 2 that GetInterface must return.
  Check({
      {"GetBaseFree", 109, 0, 0, [&](int16_t h) { return ZV_GetBaseFree(h, &u); }},
      {"SetBaseLen", 104, 0, 0, [&](int16_t h) { return ZV_SetBaseLen(h, 0); }},
      {"GetBaseLen", 108, 0, 0, [&](int16_t h) { return ZV_GetBaseLen(h, &u); }},
      {"GetBaseVers", 105, 0, 0, [&](int16_t h) { return ZV_GetBaseVers(h, &l); }},
      {"GetFileVers", 150, 0, 0, [&](int16_t h) { return ZV_GetFileVers(h, &l); }},
      {"GetBaseCreator", 106, 0, 0, [&](int16_t h) { return ZV_GetBaseCreator(h, &l); }},
      {"GetBaseType", 107, 0, 0, [&](int16_t h) { return ZV_GetBaseType(h, &l); }},
      {"GetRecordNb", 121, 0, 0, [&](int16_t h) { return ZV_GetRecordNb(h, &s); }},
      {"GetVracNb", 160, 0, 0, [&](int16_t h) { return ZV_GetVracNb(h, &s); }},
      {"GetRecordLen", 122, 0, 0, [&](int16_t h) { return ZV_GetRecordLen(h, 1, &s); }},
      {"GetRecordLen bad", 122, 0, -2426, [&](int16_t h) { return ZV_GetRecordLen(h, 2, &s); }},
      {"GetAcces", 0, 0, 0, [&](int16_t h) { return ZV_GetAcces(h, &s); }},
      {"GetBaseName", 0, 0, 0, [&](int16_t h) { return ZV_GetBaseName(h, text); }},
      {"GetBaseFullName", 0, 0, 0, [&](int16_t h) { return ZV_GetBaseFullName(h, text); }},
      {"GetBaseResId", 0, 0, 0, [&](int16_t h) { return ZV_GetBaseResId(h, nullptr, &s); }},
      {"GetModif", 142, 0, 0, [&](int16_t h) { return ZV_GetModif(h, &l); }},
      {"WalkTree", 158, 0, 0, [&](int16_t h) { return ZV_WalkTree(h, 1, &l); }},
      {"WalkTree bad", 158, 0, -2374, [&](int16_t h) { return ZV_WalkTree(h, 3, &l); }},
      {"GetBaseMode", 111, 0, 0, [&](int16_t h) { return ZV_GetBaseMode(h, &s); }},
      {"SetBaseMode", 110, 0, 0, [&](int16_t h) { return ZV_SetBaseMode(h, 7); }},
      {"GetCreatMode", 152, 0, 0, [&](int16_t h) { return ZV_GetCreatMode(h, &s); }},
      {"SetGrowSize", 162, 0, 0, [&](int16_t h) { return ZV_SetGrowSize(h, 4096); }},
      {"GetGrowSize", 163, 0, 0, [&](int16_t h) { return ZV_GetGrowSize(h, &u); }},
      {"SetInterface", 0, 0, 0, [&](int16_t h) { return ZV_SetInterface(h, 2); }},
      {"GetInterface", 0, 0, 2, [&](int16_t h) { return ZV_GetInterface(h); }},
      {"ICache", 0, 0, 0, [&](int16_t h) { return ZV_ICache(h, 1); }},
      {"GetIndexNb", 127, 1, 0, [&](int16_t h) { return ZV_GetIndexNb(h, 1, &s); }},
      {"GetIndexNb bad", 127, -3, -2426, [&](int16_t h) { return ZV_GetIndexNb(h, -3, &s); }},
      {"GetIndIndex", 126, 0, 0, [&](int16_t h) { return ZV_GetIndIndex(h, 0, 1, &s); }},
      {"GetIndIndex at count", 126, 0, -2374, [&](int16_t h) { return ZV_GetIndIndex(h, 0, 2, &s); }},
      {"GetIndexInd", 125, 0, 0, [&](int16_t h) { return ZV_GetIndexInd(h, 2, &s); }},
      {"GetIndexRecord", 161, 0, 0, [&](int16_t h) { return ZV_GetIndexRecord(h, 2, &s); }},
      {"GetIndexDesc", 144, 0, 0, [&](int16_t h) { return ZV_GetIndexDesc(h, 2, segments, &s); }},
      {"GetIndexDesc bad", 144, 0, -2374, [&](int16_t h) { return ZV_GetIndexDesc(h, 9, segments, &s); }},
      {"GetIndexFlag", 159, 0, 0, [&](int16_t h) { return ZV_GetIndexFlag(h, 1, &s); }},
      {"GetIndexLen", 128, 0, 0, [&](int16_t h) { return ZV_GetIndexLen(h, 0, &s); }},
      {"IsRecInIndex", 187, 0, 1, [&](int16_t h) { return ZV_IsRecInIndex(h, 2, p1); }},
      {"IsRecInIndex bad", 187, 0, -2374, [&](int16_t h) { return ZV_IsRecInIndex(h, -5, p1); }},
      {"IsRecIndexModified", 188, 0, 0, [&](int16_t h) { return ZV_IsRecIndexModified(h, 2, p1); }},
      {"IsValidPos", 190, 0, 1, [&](int16_t h) { return ZV_IsValidPos(h, 0, p0); }},
      {"GetRecordProt", 164, 0, 0, [&](int16_t h) { return ZV_GetRecordProt(h, 0, p0, &s); }},
      {"SetRecordProt", 165, 1, 0, [&](int16_t h) { return ZV_SetRecordProt(h, 1, p1, 3); }},
      {"SetRecordProt bad", 165, 4, -2426, [&](int16_t h) { return ZV_SetRecordProt(h, 4, p1, 3); }},
      {"GetRecordModification", 191, 1, 0,
       [&](int16_t h) { return ZV_GetRecordModification(h, 1, p1, &s, &l, nullptr); }},
      {"SetRecordModification", 204, 0, 0, [&](int16_t h) { return ZV_SetRecordModification(h, 0, p0, 0, 9, 0); }},
      {"BaseReplicate", 192, 0, 0, [&](int16_t h) { return ZV_BaseReplicate(h); }},
      {"GetBaseReplication", 193, 0, 0, [&](int16_t h) { return ZV_GetBaseReplication(h, &l); }},
      {"SetBaseReplication", 203, 0, 0, [&](int16_t h) { return ZV_SetBaseReplication(h, 12); }},
      {"GetBaseGUID", 0, 0, 0, [&](int16_t h) { return ZV_GetBaseGUID(h, &guid); }},
      {"SetBaseGUID", 205, 0, 0, [&](int16_t h) { return ZV_SetBaseGUID(h, &guid); }},
  });
}

// Negative numbers are covered as well: GetAuxData with -1 and UnLockVrac with -2 are refused, yet
// the number is still recorded as the argument. GetUserConnected shares code 182 with GetUserDesc,
// so a code doesn't identify a single function.
TEST_F(OpCodes, AuxiliaryDataLocksUsersNotificationsAndSql) {
  // Order matters here: each lock is released by the row after it, before the IsFileLock and
  // IsRecLock rows expect 0. In the SQL rows the range check comes first: SqlNewIndex gives -2426
  // for file 2 but -2430 for file 1, and SqlGetIndexName gives -2374 for index 3 but -2430 for
  // index 2. SqlNewFile answers -2430 for a count of 1 and of 17 alike.
  Check({
      {"GetAuxMaxField", 166, 0, 0, [&](int16_t h) { return ZV_GetAuxMaxField(h, &s); }},
      {"GetAuxNbField", 167, 0, 0, [&](int16_t h) { return ZV_GetAuxNbField(h, &s); }},
      {"GetAuxDataLen", 168, 0, 0, [&](int16_t h) { return ZV_GetAuxDataLen(h, 0, &s); }},
      {"GetAuxDataNbField", 169, 0, 0, [&](int16_t h) { return ZV_GetAuxDataNbField(h, 0, &s); }},
      {"GetAuxDataStruct", 170, 0, 0, [&](int16_t h) { return ZV_GetAuxDataStruct(h, 0, defs); }},
      {"GetAuxDataFStruct", 183, 0, 0, [&](int16_t h) { return ZV_GetAuxDataFStruct(h, 0, 1, defs + 4); }},
      {"GetAuxFieldInd", 184, 0, 0, [&](int16_t h) { return ZV_GetAuxFieldInd(h, 0, &defs[0], &s); }},
      {"SetAuxDataStruct", 171, 0, 0, [&](int16_t h) { return ZV_SetAuxDataStruct(h, 0, 3, defs); }},
      {"SetAuxData", 173, 0, 0, [&](int16_t h) { return ZV_SetAuxData(h, 0, p0, aux); }},
      {"GetAuxData", 172, 0, 0, [&](int16_t h) { return ZV_GetAuxData(h, 0, p0, aux); }},
      {"GetAuxDataField", 186, 0, 0, [&](int16_t h) { return ZV_GetAuxDataField(h, 0, 0, aux, &l); }},
      {"SetAuxDataField", 185, 0, 0, [&](int16_t h) { return ZV_SetAuxDataField(h, 0, 0, aux, &l); }},
      {"AuxDataEvaluate", 200, 0, -2430, [&](int16_t h) { return ZV_AuxDataEvaluate(h, 0, p0); }},
      {"GetAuxData temporary", 172, -1, -2426, [&](int16_t h) { return ZV_GetAuxData(h, -1, p0, aux); }},
      {"LockFile", 134, 1, 0, [&](int16_t h) { return ZV_LockFile(h, 1, 2); }},
      {"UnLockFile", 135, 1, 0, [&](int16_t h) { return ZV_UnLockFile(h, 1, 2); }},
      {"LockFile bad", 134, 2, -2426, [&](int16_t h) { return ZV_LockFile(h, 2, 2); }},
      {"LockRecord", 136, 0, 0, [&](int16_t h) { return ZV_LockRecord(h, 0, 1, p0); }},
      {"UnLockRecord", 137, 0, 0, [&](int16_t h) { return ZV_UnLockRecord(h, 0, 1, p0); }},
      {"LockVrac", 138, 2, 0, [&](int16_t h) { return ZV_LockVrac(h, 2, 1); }},
      {"UnLockVrac", 139, 2, 0, [&](int16_t h) { return ZV_UnLockVrac(h, 2, 1); }},
      {"LockVrac bad", 138, 3, -2376, [&](int16_t h) { return ZV_LockVrac(h, 3, 1); }},
      {"UnLockVrac temporary", 139, -2, -2376, [&](int16_t h) { return ZV_UnLockVrac(h, -2, 1); }},
      {"IsFileLockDl", 145, 0, 0, [&](int16_t h) { return ZV_IsFileLockDl(h, 0); }},
      {"IsFileLockMo", 146, 1, 0, [&](int16_t h) { return ZV_IsFileLockMo(h, 1); }},
      {"IsRecLockMo", 147, 1, 0, [&](int16_t h) { return ZV_IsRecLockMo(h, 1, p1); }},
      {"IsRecLockMo bad", 147, 9, -2426, [&](int16_t h) { return ZV_IsRecLockMo(h, 9, p1); }},
      {"GetFileLockDesc", 189, 0, 0, [&](int16_t h) { return ZV_GetFileLockDesc(h, 0, locks); }},
      {"GetUserNb", 112, 0, 0, [&](int16_t h) { return ZV_GetUserNb(h, &s); }},
      {"GetUser", 113, 0, 0, [&](int16_t h) { return ZV_GetUser(h, &s); }},
      {"GetUserName", 153, 0, 0, [&](int16_t h) { return ZV_GetUserName(h, text); }},
      {"GetUserIDName", 181, 0, 0, [&](int16_t h) { return ZV_GetUserIDName(h, 0, text); }},
      {"GetUserIDName other", 181, 0, -2710, [&](int16_t h) { return ZV_GetUserIDName(h, 1, text); }},
      {"GetUserDesc", 182, 0, 0, [&](int16_t h) { return ZV_GetUserDesc(h, 0, &user); }},
      {"GetUserDesc other", 182, 0, -2710, [&](int16_t h) { return ZV_GetUserDesc(h, -1, &user); }},
      {"GetUserConnected", 182, 0, 0, [&](int16_t h) { return ZV_GetUserConnected(h, &s, nullptr); }},
      {"GetServeurDesc", 174, 0, 0, [&](int16_t h) { return ZV_GetServeurDesc(h, text); }},
      {"RegisterUser", 175, 0, 0, [&](int16_t h) { return ZV_RegisterUser(h); }},
      {"UnRegisterUser", 176, 0, 0, [&](int16_t h) { return ZV_UnRegisterUser(h); }},
      {"RegisterMessage", 177, 0, 0, [&](int16_t h) { return ZV_RegisterMessage(h); }},
      {"UnRegisterMessage", 178, 0, 0, [&](int16_t h) { return ZV_UnRegisterMessage(h); }},
      {"SendMessage", 179, 0, 0, [&](int16_t h) { return ZV_SendMessage(h, 3, "hello"); }},
      {"ReceiveMessage", 180, 0, 1, [&](int16_t h) { return ZV_ReceiveMessage(h, text, text + 100); }},
      {"RegisterFile", 156, 1, 0, [&](int16_t h) { return ZV_RegisterFile(h, 1); }},
      {"UnRegisterFile", 157, 0, 0, [&](int16_t h) { return ZV_UnRegisterFile(h, 0); }},
      {"UnRegisterFile bad", 157, 5, -2426, [&](int16_t h) { return ZV_UnRegisterFile(h, 5); }},
      {"Notify", 140, 1, 0, [&](int16_t h) { return ZV_Notify(h, 1, 4, 0, 2, 0); }},
      {"Notify bad vrac", 140, 3, -2376, [&](int16_t h) { return ZV_Notify(h, 3, 7, 0, 3, 0); }},
      {"Poll", 141, 0, 1, [&](int16_t h) { return ZV_Poll(h); }},
      {"SqlGetDatabaseType", 0, 0, 0, [&](int16_t h) { return ZV_SqlGetDatabaseType(h, &s); }},
      {"SqlGetServeur", 0, 0, 0, [&](int16_t h) { return ZV_SqlGetServeur(h, text); }},
      {"SqlGetDatabase", 0, 0, 0, [&](int16_t h) { return ZV_SqlGetDatabase(h, text); }},
      {"SqlGetConnection", 0, 0, -2430, [&](int16_t h) { return ZV_SqlGetConnection(h, &connection); }},
      {"SqlNewIndex", 101, 1, -2430, [&](int16_t h) { return ZV_SqlNewIndex(h, 1, 0, 0, 0, &s); }},
      {"SqlNewIndex bad", 101, 2, -2426, [&](int16_t h) { return ZV_SqlNewIndex(h, 2, 0, 0, 0, &s); }},
      {"SqlNewFile", 154, 0, -2430, [&](int16_t h) { return ZV_SqlNewFile(h, 0, 0, 1, 0, 0, nullptr, nullptr); }},
      {"SqlNewFile count", 154, 0, -2430, [&](int16_t h) { return ZV_SqlNewFile(h, 0, 0, 17, 0, 0, nullptr, nullptr); }},
      {"SqlGetIndexName", 0, 0, -2430, [&](int16_t h) { return ZV_SqlGetIndexName(h, 2, text); }},
      {"SqlGetIndexName bad", 0, 0, -2374, [&](int16_t h) { return ZV_SqlGetIndexName(h, 3, text); }},
      {"SqlGetFileName", 0, 0, -2430, [&](int16_t h) { return ZV_SqlGetFileName(h, 2, text); }},
      {"SqlGetFileName bad", 0, 0, -2374, [&](int16_t h) { return ZV_SqlGetFileName(h, 3, text); }},
  });
  // The SqlGetConnection row expects a failure, and a failing call must leave the caller's pointer
  // as it was.
  EXPECT_EQ(connection, nullptr) << "never written";
}

}  // namespace
