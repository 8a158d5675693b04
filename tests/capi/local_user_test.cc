// What the library answers for its one local user, the lock and message
// functions, the change notifications and the SQL entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_description.h"
#include "capi/zv_base.h"
#include "capi/zv_locks.h"
#include "capi/zv_notify.h"
#include "capi/zv_sql.h"
#include "capi/zv_temp.h"
#include "capi/zv_users.h"

namespace {

// Calls the library's C functions on a database opened by the test and compares statuses and
// output buffers with fixed values. Change notifications arrive in Record, which goes to the
// library as its callback and appends them to `notices`; it can also call back into the library
// and keep those statuses in `inside`. The callback takes no context argument, so this state is
// global and SetUp clears it before each test.
struct Notice {
  int16_t handle, phase, a, b;
  int32_t c;
  int16_t d;
  int32_t e;
  bool operator==(const Notice&) const = default;
};
std::vector<Notice> notices;
// What the callback tries on the database it is told of; its statuses.
bool close_inside = false;
int16_t temp_inside = 0;
std::vector<int16_t> inside;

int16_t Record(int16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t d, int32_t e) {
  // Only the change codes; the open, close and progress phases are not.
  if (phase <= 3 || phase == 10 || phase == 11) return 0;
  notices.push_back({handle, phase, a, b, c, d, e});
  // The close is tried before the dispose, which fixes the order of the two statuses in `inside`.
  if (close_inside) inside.push_back(ZV_Ferme(handle));
  if (temp_inside != 0) inside.push_back(ZV_DisposeFile(handle, temp_inside));
  return 0;
}

class LocalUser : public apitest::ApiDatabaseTest {
 protected:
  void SetUp() override {
    // Callback and cleared state are in place before the base SetUp runs.
    notify = Record;
    notices.clear();
    inside.clear();
    close_inside = false;
    temp_inside = 0;
    ApiDatabaseTest::SetUp();
  }
};

TEST_F(LocalUser, TheUserDescriptionCarriesAtMost33CharactersOfTheName) {
  // The library is ended first so that it can be initialised again with the long name.
  ZV_End();
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40
  ASSERT_EQ(ZV_Init(notify, 1, 150, name.c_str(), 0x30001), 0);
  OpenApi(apitest::ApiDescription());
  ZVUSERDESC desc;
  // The 0xEE fill shows that the terminator at index 33 and the zero value are really written.
  std::memset(&desc, 0xEE, sizeof desc);
  ASSERT_EQ(ZV_GetUserDesc(handle, 0, &desc), 0);
  EXPECT_EQ(std::string(desc.name), name.substr(0, 33));
  EXPECT_EQ(desc.name[33], 0);
  EXPECT_EQ(desc.value, 0);
  for (int16_t other : {1, -1, 2})
    EXPECT_EQ(ZV_GetUserDesc(handle, other, &desc), -2710) << other;
  char text[64] = "x";
  // Only the description carries the name given to ZV_Init; the other name functions overwrite the
  // "x" with an empty string.
  ASSERT_EQ(ZV_GetUserName(handle, text), 0);
  EXPECT_STREQ(text, "");
  std::strcpy(text, "x");
  ASSERT_EQ(ZV_GetUserIDName(handle, 0, text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ZV_GetUserIDName(handle, 3, text), -2710);
  std::strcpy(text, "x");
  ASSERT_EQ(ZV_GetServeurDesc(handle, text), 0);
  EXPECT_STREQ(text, "");
  int16_t n = 9;
  ASSERT_EQ(ZV_GetUser(handle, &n), 0);
  EXPECT_EQ(n, 0);
  n = 9;
  ASSERT_EQ(ZV_GetUserConnected(handle, &n, text), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ZV_ReceiveMessage(handle, text, text + 32), 1);
}

TEST_F(LocalUser, LockDescriptionsAreZeroForEachFileOnly) {
  OpenApi(apitest::ApiDescription());
  ZVFILELOCKDESC locks[3];
  // The description has two files, so a third entry that keeps its 0xEE bytes shows where writing
  // stops.
  std::memset(locks, 0xEE, sizeof locks);
  ASSERT_EQ(ZV_GetFileLockDesc(handle, 7, locks), 0);
  EXPECT_EQ(locks[0].shared, 0);
  EXPECT_EQ(locks[1].recordLocks, 0);
  EXPECT_EQ(locks[2].shared, 0xEEEE) << "one entry per file";
  EXPECT_EQ(ZV_IsFileLockDl(handle, 1), 0);
  EXPECT_EQ(ZV_IsFileLockDl(handle, 2), -2426);
}

TEST_F(LocalUser, NotificationsCarryWhatTheCodeSays) {
  OpenApi(apitest::ApiDescription());
  uint8_t vrac[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // These 8 bytes come back as the `b` of the code 8 notice below, in place of the 9 passed. The
  // write itself adds no notice.
  ASSERT_EQ(ZV_EcritVrac(handle, 2, 8, vrac), 0);
  ASSERT_EQ(ZV_Notify(handle, 1, 5, 9, 3, 77), 0);
  // Code 4 drops the 9 and reports 0 for `b`, while 77 still arrives as `c`.
  ASSERT_EQ(ZV_Notify(handle, 0, 4, 9, 1, 77), 0);
  ASSERT_EQ(ZV_Notify(handle, 2, 8, 9, 3, 77), 0);
  ASSERT_EQ(ZV_Notify(handle, 12, 20, 9, 1, 77), 0) << "other codes pass unchecked";
  ASSERT_EQ(ZV_Notify(handle, 1, 5, 9, 2, 77), 0) << "scope 2 sends nothing";
  EXPECT_EQ(notices, (std::vector<Notice>{{handle, 5, 1, 9, 77, 0, 0},
                                          {handle, 4, 0, 0, 77, 0, 0},
                                          {handle, 8, 2, 8, 0, 0, 0},
                                          {handle, 20, 12, 9, 77, 0, 0}}));
  notices.clear();
  EXPECT_EQ(ZV_Notify(handle, 99, 7, 0, 3, 0), -2376);
  EXPECT_EQ(ZV_Notify(handle, 3, 9, 0, 3, 0), -2376) << "three vracs";
  EXPECT_EQ(ZV_Notify(handle, 2, 6, 0, 3, 0), -2426);
  // The numbers are checked before anything is sent, so a refused call reaches no callback and
  // leaves no busy count.
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(Engine().BusyCount(), 0);
}

TEST_F(LocalUser, ANotificationCannotCloseOrDisposeUnderItsCall) {
  OpenApi(apitest::ApiDescription());
  ZVDEFFILEINDEX def{};
  def.segments[0] = {0, 4, 24};
  int16_t indexes[1] = {}, temp = 0;
  ASSERT_EQ(ZV_NewFile(handle, 8, 1, &def, indexes, &temp), 0);
  close_inside = true;
  temp_inside = temp;
  ASSERT_EQ(ZV_Notify(handle, 0, 4, 0, 3, 0), 0);
  // Close and dispose are both refused while the callback runs, yet the outer ZV_Notify still
  // returned 0.
  EXPECT_EQ(inside, (std::vector<int16_t>{-2500, -2500}));
  EXPECT_EQ(Engine().BusyCount(), 0);
  // Both switches go off so that a later notice cannot make Record call into the library again.
  close_inside = false;
  temp_inside = 0;
  EXPECT_EQ(ZV_DisposeFile(handle, temp), 0) << "after the notification";
}

TEST_F(LocalUser, PollAnswersOne) {
  EXPECT_EQ(ZV_Poll(-1), 1) << "nothing open";
  // -1 is accepted with nothing open, but a specific handle must be open.
  EXPECT_EQ(ZV_Poll(0), -2013);
  OpenApi(apitest::ApiDescription());
  EXPECT_EQ(ZV_Poll(-1), 1);
  EXPECT_EQ(ZV_Poll(handle), 1);
  EXPECT_EQ(Engine().GetCurrentOperation(), 141);
}

TEST_F(LocalUser, SqlEntryPointsRefuseAndLeaveTheirOutputs) {
  OpenApi(apitest::ApiDescription());
  int16_t type = 5;
  ASSERT_EQ(ZV_SqlGetDatabaseType(handle, &type), 0);
  EXPECT_EQ(type, 0);
  char name[64] = "x";
  ASSERT_EQ(ZV_SqlGetServeur(handle, name), 0);
  EXPECT_STREQ(name, "");
  std::strcpy(name, "x");
  ASSERT_EQ(ZV_SqlGetDatabase(handle, name), 0);
  EXPECT_STREQ(name, "");
  int sentinel = 0;
  // Pointing at a local makes an untouched output recognisable. `index` below differs: it is set
  // to 0 although the call is refused.
  void* connection = &sentinel;
  EXPECT_EQ(ZV_SqlGetConnection(handle, &connection), -2430);
  EXPECT_EQ(connection, &sentinel);
  int16_t index = 5;
  EXPECT_EQ(ZV_SqlNewIndex(handle, 0, 1, 2, 3, &index), -2430);
  EXPECT_EQ(index, 0);
  // Every count gets the same status, even with null arrays, so neither is reported ahead of the
  // refusal.
  for (int16_t count : {0, 1, 16, 17})
    EXPECT_EQ(ZV_SqlNewFile(handle, 0, 24, count, 0, 0, nullptr, nullptr), -2430) << count;
  EXPECT_EQ(ZV_SqlGetFileName(handle, 1, name), -2430);
  // The number is checked before the general refusal: 1 gets -2430, 3 gets -2374.
  EXPECT_EQ(ZV_SqlGetFileName(handle, 3, name), -2374) << "checked as an index";
}

}  // namespace
