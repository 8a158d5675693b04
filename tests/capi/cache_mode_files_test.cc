// The same calls in cache modes 0, 1 and 2 leave the same file, byte for
// byte, once it is closed: deferring index blocks changes when they reach
// the file, never what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "capi/zv_base.h"
#include "library_fixture.h"
#include "tests/engine/crash_workload.h"
#include "tests/engine/disk_database.h"

namespace {

class CacheModeFilesTest : public testlib::StartedLibraryTest {};

TEST_F(CacheModeFilesTest, TheSameCallsLeaveTheSameFileInEveryMode) {
  constexpr int kCalls = 150;
  constexpr int16_t kHandle = 4;
  std::vector<std::vector<uint8_t>> files;
  for (const int16_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    testdb::DiskDatabase disk(recordtest::RecordDescription(0x60000));
    GetOpenBaseTable().Place(kHandle, MakeBaseEntry<LibraryEngine>(kHandle, GetInitContext()));
    auto& e = static_cast<LibraryEngine&>(GetBaseObject(kHandle));
    const ZorvikCore::PATHREF ref = disk.Ref();
    ASSERT_EQ(e.OpenBase(&ref, 1), 0);
    e.LeaveCall();
    e.SetCacheMode(mode);
    crashtest::Runner run(e);
    for (int n = 0; n < kCalls; ++n) ASSERT_EQ(run.Run(n), 0) << n;
    EXPECT_TRUE(crashtest::HoldsAcknowledged(e, kCalls));
    ASSERT_EQ(ZV_Ferme(kHandle), 0);
    files.push_back(disk.Bytes());
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], files[2]);
}

}  // namespace
