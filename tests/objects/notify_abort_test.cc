// An observer of the database object cancels a temporary-index fill: the
// fill ends with -2602 at that step, which the library's callback never
// hears.
#include <gtest/gtest.h>

#include <vector>

#include "capi/zv_acces.h"
#include "capi/zv_cursor.h"
#include "capi/zv_temp.h"
#include "objects_fixture.h"

namespace {

using namespace objtest;

std::vector<int16_t> callback_phases;

int16_t RecordFill(int16_t, int16_t phase, int16_t, int16_t b, int32_t, int16_t, int32_t) {
  if (b == 101) callback_phases.push_back(phase);
  return 0;
}

class NotifyAbortTest : public ObjectsTest {
 protected:
  void SetUp() override {
    callback_phases.clear();
    notify = RecordFill;
    ObjectsTest::SetUp();
  }
};

TEST_F(NotifyAbortTest, AnAbortAtAFillStepCancelsItWithoutTheCallback) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  const int16_t handle = db.GetRef();
  for (int32_t code = 1; code <= 5; ++code) {
    std::array<uint8_t, 16> r{};
    std::memcpy(r.data(), &code, 4);
    ASSERT_EQ(ZV_Acces(handle, 2, 0, r.data()), 0);
  }
  Recorder recorder;
  int steps = 0;
  recorder.on_update = [&](int16_t code, int16_t, int16_t b) {
    if (b == 101 && code == 2 && ++steps == 3) db.NotifyAbort();
  };
  db.Attach(&recorder);
  const ZVDEFSSINDEX by_code[] = {{0, 4, 2}};
  int16_t number = 99;
  EXPECT_EQ(ZV_NewIndex(handle, 0, 0, 0, by_code, 0, 0, 0, nullptr, &number), -2602);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(steps, 3);
  // Begin, the two steps before the cancelled one, and the end.
  EXPECT_EQ(callback_phases, (std::vector<int16_t>{1, 2, 2, 3}));
  EXPECT_EQ(GetBaseObject(handle).BusyCount(), 0);

  // The request was used up: the next fill runs to its end.
  callback_phases.clear();
  steps = 0;
  recorder.on_update = nullptr;
  EXPECT_EQ(ZV_NewIndex(handle, 0, 0, 0, by_code, 0, 0, 0, nullptr, &number), 0);
  EXPECT_EQ(callback_phases, (std::vector<int16_t>{1, 2, 2, 2, 2, 2, 3}));
  EXPECT_EQ(ZV_DisposeIndex(handle, number), 0);
  db.Detach(&recorder);
}

}  // namespace
