/*
 * Checks the conversions between a packed date (day in bits 0 to 4, month in bits 5 to 8, years
 * since 1900 above them) and a signed 16-bit day number in which 1980-01-01 is 1 and 0 is no date.
 * Tables pin the reserved values and the clamping, and a walk over the calendar covers the
 * ordinary days. The last tests take dates stored in memory, today's date and the null state of
 * CDATE.
 */
#include "foundation/sdate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "foundation/byte_order.h"

namespace {

using namespace std::chrono;

// Days before 1980 are negative once the 16 bits are read as signed: 0xFFFF is -1, 1979-12-30.
int16_t Read(SDATE packed) { return static_cast<int16_t>(SDateToDayNumber(packed)); }
SDATE Write(int16_t day_number) { return DayNumberToSDate(static_cast<uint16_t>(day_number)); }

TEST(SDate, TableOfPackedDatesAndDayNumbers) {
  struct Case {
    SDATE packed;
    uint16_t day_number;
    bool writes_back;
  };
  // By plain count 1979-12-31 would be 0 and read as no date, so it has 0xAA65 instead. The first
  // and last packable days have 0x8001 and 0x7FFF, not their plain -29219 and 17532.
  const Case cases[] = {
      {0, 0, true},
      {MakeSDate(1980, 1, 1), 1, true},
      {MakeSDate(1979, 12, 30), static_cast<uint16_t>(-1), true},
      {MakeSDate(2000, 2, 29), 7365, true},  // 1 + 20 x 365 + 5 leap days + 31 + 28
      {0x9F9F, 0xAA65, true},                // 1979-12-31
      {0x0021, 0x8001, true},                // 1900-01-01
      {0xFF9F, 0x7FFF, true},                // 2027-12-31
      {MakeSDate(1900, 1, 2), static_cast<uint16_t>(-29218), true},
      {MakeSDate(2027, 12, 30), 17531, true},
      // Its plain number is the one reserved for 1979-12-31.
      {MakeSDate(1919, 12, 31), 0xAA65, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SDateToDayNumber(c.packed), c.day_number) << std::hex << c.packed;
    // 0xAA65 is -21915, and 1919-12-31 lies 60 x 365 + 15 days before 1979-12-31, so both dates
    // share it; the way back can give only one.
    if (c.writes_back) {
      EXPECT_EQ(DayNumberToSDate(c.day_number), c.packed) << std::hex << c.packed;
    }
  }
}

TEST(SDate, MonthOutsideTheYearIsNoDate) {
  for (int month : {0, 13, 14, 15}) {
    const SDATE bad = static_cast<SDATE>(5 | month << 5 | 80 << 9);
    EXPECT_EQ(SDateToDayNumber(bad), 0) << month;
  }
}

TEST(SDate, DayNumbersOutsideThePackedYearsClamp) {
  EXPECT_EQ(Write(32766), 0xFF9F);
  EXPECT_EQ(Write(17533), 0xFF9F) << "2028-01-01";
  EXPECT_EQ(Write(-32768), 0x0021);
  EXPECT_EQ(Write(-29220), 0x0021) << "1899-12-31";
  // This count is wider than 16 bits and has its zero at 1904-01-01.
  EXPECT_EQ(DaysToSDate(-100000), 0x0021);
  EXPECT_EQ(DaysToSDate(100000), 0xFF9F);
}

// Every day from 1901-03-01 (where the every-fourth-year rule and the
// Gregorian calendar agree) to 2027-12-31 against the standard library.
TEST(SDate, EveryDayAgainstTheCalendar) {
  const sys_days epoch = year{1979} / December / 31;
  for (sys_days d = year{1901} / March / 1; d <= sys_days{year{2027} / December / 31}; d += days{1}) {
    const year_month_day ymd{d};
    const SDATE packed = MakeSDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    // The first two have reserved numbers instead of the plain difference, and the third does not
    // convert back.
    if (packed == 0x9F9F || packed == 0xFF9F || packed == MakeSDate(1919, 12, 31)) continue;
    const int16_t want = static_cast<int16_t>((d - epoch).count());
    ASSERT_EQ(Read(packed), want) << int(ymd.year()) << "-" << unsigned(ymd.month()) << "-" << unsigned(ymd.day());
    ASSERT_EQ(Write(want), packed);
  }
}

TEST(SDate, NineteenHundredIsALeapYear) {
  const int32_t feb28 = SDateToDays(MakeSDate(1900, 2, 28));
  EXPECT_EQ(SDateToDays(MakeSDate(1900, 2, 29)), feb28 + 1);
  EXPECT_EQ(SDateToDays(MakeSDate(1900, 3, 1)), feb28 + 2);
  EXPECT_EQ(DaysToSDate(feb28 + 1), MakeSDate(1900, 2, 29));
  EXPECT_EQ(SDateToDays(MakeSDate(1904, 1, 1)), 0);
  EXPECT_EQ(SDateToDays(MakeSDate(1903, 12, 31)), -1);
  EXPECT_EQ(SDateToDays(0x0021), -(4 * 365 + 1));
}

TEST(SDate, StoredFieldsAreSwapped) {
  unsigned char field[2];
  StoreU16BE(field, MakeSDate(1980, 1, 1));
  CvtGetDate(field);
  int16_t host;
  std::memcpy(&host, field, 2);
  EXPECT_EQ(host, 1);
  CvtSetDate(field);
  EXPECT_EQ(LoadU16BE(field), MakeSDate(1980, 1, 1));

  // The native pair works on a value in host order, with no byte swap on either side.
  uint16_t native = 0x9F9F;
  CvtGetDateNative(&native);
  EXPECT_EQ(native, 0xAA65);
  CvtSetDateNative(&native);
  EXPECT_EQ(native, 0x9F9F);
}

TEST(SDate, TodayClampsFrom2028) {
  EXPECT_EQ(SDateOfLocalDate(2028, 1, 1), 0xFF9F);
  EXPECT_EQ(SDateOfLocalDate(2100, 6, 15), 0xFF9F);
  EXPECT_EQ(SDateOfLocalDate(2026, 12, 18), MakeSDate(2026, 12, 18));
  const SDATE today = GetTodaySDate();
  EXPECT_GE(SDateYear(today), 2024);
  // Midnight may pass between the two readings of the clock; within a month the next day is the
  // packed value plus one.
  EXPECT_TRUE(CDATE::Today().ToSDate() == today || CDATE::Today().ToSDate() == today + 1);
}

TEST(CDate, NullAndValue) {
  CDATE none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_TRUE(!none);
  CDATE d(0x9F9F);
  EXPECT_FALSE(d.IsNull());
  EXPECT_EQ(d.ToSDate(), 0x9F9F);
  d.Clear();
  EXPECT_TRUE(d.IsNull());
}

}  // namespace
