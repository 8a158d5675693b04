// Automatic growth of the library's database files: the amount a file of a
// given length grows by, and on a real database the writes that grow it,
// the notifications around each growth, the settings that turn it off and
// a growth that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "capi/auto_grow.h"
#include "capi/notify.h"
#include "capi/open_table.h"
#include "capi/zv_acces.h"
#include "database_fixture.h"
#include "engine/czorvik.h"
#include "foundation/failinfo.h"
#include "platform/last_error.h"

namespace {

using namespace dbtest;

constexpr int16_t kExist = 1, kWrite = 2, kUpdate = 3, kEqual = 17, kFile = 0, kByCode = 0;
constexpr size_t kRecordLength = 64;
constexpr uint32_t kMinimum = 102400;

TEST(GrowthAmountTest, FivePercentOrTheMinimum) {
  struct Case {
    uint32_t length, minimum, amount;
  };
  const Case cases[] = {
      {10 << 20, kMinimum, 524288},      // 5 % of ten megabytes
      {1 << 20, kMinimum, kMinimum},     // 52428 is below the minimum
      {2048000, kMinimum, kMinimum},     // exactly the minimum
      {2048020, kMinimum, 102401},       // truncated
      {0xFFFFFFFF, kMinimum, 214748364},  // no overflow of the share
      {1 << 20, 0xFFFFFFFF, 0xFFFFFFFF},   // unsigned comparison
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(GrowthAmount(c.length, c.minimum), c.amount);
  }
}

// One file of records of a 32-bit code and filler, unique by code.
descbuild::Description Records() {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Rec;REC", 1, {{"Code", 0, 4, 1, 2, 1}}}};
  d.files = {{static_cast<uint16_t>(kRecordLength), {}, 0, 100}};
  d.indexes = {{"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300}};
  return d;
}

std::vector<uint8_t> Record(int32_t code, uint8_t fill = 0) {
  std::vector<uint8_t> r(kRecordLength, fill);
  std::memcpy(r.data(), &code, 4);
  return r;
}

struct Notice {
  int16_t phase, a, b;
  int32_t c;
  int16_t d;
  int32_t e;
  bool operator==(const Notice&) const = default;
};
std::vector<Notice> growth_notices;
int16_t answer = 0;

int16_t Record104(int16_t, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t d, int32_t e) {
  if (b == kEventGrowth) growth_notices.push_back({phase, a, b, c, d, e});
  return answer;
}

// The file size after a growth of a file of `length` bytes: the extension
// goes to the next block boundary, a whole size one block further.
uint64_t GrownSize(uint64_t length, uint32_t minimum) {
  const uint64_t size = length + GrowthAmount(static_cast<uint32_t>(length), minimum);
  return size + 512 - size % 512;
}

class AutoGrowTest : public DatabaseTest {
 protected:
  void SetUp() override {
    notify = Record104;
    growth_notices.clear();
    DatabaseTest::SetUp();
    UseDescription(Records());
    path = scratch.At("grow.zv");
    ASSERT_EQ(Create(path, 102400), 0);
    ASSERT_EQ(Open(path, &handle), 0);
    growth_notices.clear();
    answer = 1;  // a cancel, which a growth ignores
  }
  void TearDown() override {
    answer = 0;
    if (handle >= 0) {
      EXPECT_EQ(ZV_Ferme(handle), 0);
    }
    DatabaseTest::TearDown();
  }
  ZorvikCore::CZORVIK& Engine() { return GetBaseObject(handle); }
  uint64_t FileSize() const { return std::filesystem::file_size(path); }

  std::string path;
  int16_t handle = -1;
};

TEST_F(AutoGrowTest, WritesGrowTheFileWhenFreeSpaceRunsLow) {
  std::vector<std::vector<uint8_t>> written;
  // Each write grows the file exactly when it finds less than the threshold
  // free; the record that needed the space is written.
  auto write = [&]() -> bool {
    const auto code = static_cast<int32_t>(written.size());
    const uint64_t before = FileSize();
    const bool low = Engine().GetBaseFree() < kGrowthThreshold;
    std::vector<uint8_t> r = Record(code, static_cast<uint8_t>(code * 7));
    written.push_back(r);
    EXPECT_EQ(ZV_Acces(handle, kWrite, kFile, r.data()), 0) << code;
    EXPECT_EQ(FileSize(), low ? GrownSize(before, kMinimum) : before) << code;
    EXPECT_EQ(Engine().GetBaseLen(), FileSize()) << code;
    return low;
  };
  int growths = 0;
  while (growths < 3 && written.size() < 20000 && !HasFailure()) growths += write();
  ASSERT_EQ(growths, 3);
  const Notice begin{kPhaseBegin, kFile, kEventGrowth, -1, 0, 0};
  const Notice end{kPhaseEnd, kFile, kEventGrowth, -1, 0, 0};
  EXPECT_EQ(growth_notices, std::vector<Notice>({begin, end, begin, end, begin, end}));

  // An update grows the file too.
  while (Engine().GetBaseFree() >= kGrowthThreshold && !HasFailure()) write();
  std::vector<uint8_t> r = Record(0);
  ASSERT_EQ(ZV_Acces(handle, kEqual, kByCode, r.data()), 0);
  const uint64_t before = FileSize();
  r[10] = 0x5A;
  ASSERT_EQ(ZV_Acces(handle, kUpdate, kFile, r.data()), 0);
  written[0] = r;
  EXPECT_EQ(FileSize(), GrownSize(before, kMinimum));
  EXPECT_EQ(growth_notices.size(), 8u);

  ASSERT_EQ(ZV_Ferme(handle), 0);
  handle = -1;
  ASSERT_EQ(Open(path, &handle), 0);
  for (size_t code = 0; code < written.size(); ++code) {
    std::vector<uint8_t> read = Record(static_cast<int32_t>(code), 0xEE);
    ASSERT_EQ(ZV_Acces(handle, kEqual, kByCode, read.data()), 0) << code;
    ASSERT_EQ(read, written[code]) << code;
  }
}

TEST_F(AutoGrowTest, GrowthMinimumZeroNeverGrows) {
  Engine().SetGrowSize(0);
  const uint64_t size = FileSize();
  int32_t code = 0;
  for (; Engine().GetBaseFree() >= kGrowthThreshold / 2; ++code) {
    std::vector<uint8_t> r = Record(code);
    ASSERT_EQ(ZV_Acces(handle, kWrite, kFile, r.data()), 0) << code;
  }
  EXPECT_GT(code, 0);
  EXPECT_EQ(FileSize(), size);
  EXPECT_TRUE(growth_notices.empty());
}

TEST_F(AutoGrowTest, FailedGrowthFailsTheWriteAndKeepsTheFile) {
  int32_t code = 0;
  for (; Engine().GetBaseFree() >= kGrowthThreshold; ++code) {
    std::vector<uint8_t> r = Record(code);
    ASSERT_EQ(ZV_Acces(handle, kWrite, kFile, r.data()), 0) << code;
  }
  growth_notices.clear();
  ASSERT_EQ(ZV_Ferme(handle), 0);
  const std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_EQ(Open(path, &handle), 0);
  growth_notices.clear();
  // No 32-bit file can grow by that much.
  Engine().SetGrowSize(0xFFFFF000);
  std::vector<uint8_t> r = Record(code);
  const int16_t status = ZV_Acces(handle, kWrite, kFile, r.data());
  EXPECT_EQ(status, SystemErrorCode(platform::kErrInvalidParameter));
  const Notice begin{kPhaseBegin, kFile, kEventGrowth, -1, 0, 0};
  const Notice end{kPhaseEnd, kFile, kEventGrowth, -1, 0, 0};
  EXPECT_EQ(growth_notices, std::vector<Notice>({begin, end}));
  EXPECT_EQ(ZV_Acces(handle, kExist, kByCode, r.data()), 1) << "the record was not written";
  ASSERT_EQ(ZV_Ferme(handle), 0);
  handle = -1;
  EXPECT_EQ(ReadAll(path), bytes);
}

}  // namespace
