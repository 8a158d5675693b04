/*
 * Converts between packed dates and 16-bit day numbers, with the day count as the common step.
 * SDateToDayNumber subtracts the count of 1979-12-31 and DayNumberToSDate adds it back, both after
 * dealing with the reserved values. The field converters wrap these two in loads and stores of the
 * wanted byte order.
 */
#include "foundation/sdate.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "platform/today.h"

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// floor(a / 4) for negative a too.
constexpr int32_t FloorDiv4(int32_t a) { return a >= 0 ? a / 4 : -((-a + 3) / 4); }

// The count of 1 January. FloorDiv4 already includes a leap year's own leap day, which has not
// come yet, so it is taken off: 1904 gives 0, 1905 gives 366.
int32_t YearStart(int year) {
  const int32_t c = year - 1904;
  return 365 * c + FloorDiv4(c) - (c % 4 == 0 ? 1 : 0) + 1;
}

bool ValidMonth(SDATE d) { return SDateMonth(d) >= 1 && SDateMonth(d) <= 12; }

int32_t Count19791231() { return SDateToDays(kSDate19791231); }

uint16_t Load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

int32_t SDateToDays(SDATE d) {
  const int m = SDateMonth(d);
  const int32_t c = SDateYear(d) - 1904;
  int32_t n = 365 * c + FloorDiv4(c) - (m < 3 && c % 4 == 0 ? 1 : 0) + SDateDay(d);
  // The month field has four bits and can hold 15; i < 12 keeps the index inside the table.
  for (int i = 0; i < m - 1 && i < 12; ++i) n += kMonthDays[i];
  return n;
}

SDATE DaysToSDate(int32_t days) {
  if (days < YearStart(1900)) return kSDate19000101;
  if (days >= YearStart(2028)) return kSDate20271231;
  // Dividing by 366 never guesses too late a year, so the loop only steps forward. Day 27758 gives
  // 1900 + 29219 / 366 = 1979, and rest 364 ends at 31 December.
  int year = 1900 + (days - YearStart(1900)) / 366;
  while (YearStart(year + 1) <= days) ++year;
  int32_t rest = days - YearStart(year);  // 0-based day of the year
  int month = 1;
  for (; month < 12; ++month) {
    const int len = kMonthDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    if (rest < len) break;
    rest -= len;
  }
  return MakeSDate(year, month, static_cast<int>(rest) + 1);
}

uint16_t SDateToDayNumber(SDATE d) {
  if (d == 0) return 0;
  // The subtraction would give 0 here, which means no date.
  if (d == kSDate19791231) return kDayNumber19791231;
  if (d == kSDate19000101) return kDayNumber19000101;
  if (d == kSDate20271231) return kDayNumber20271231;
  if (!ValidMonth(d)) return 0;
  return static_cast<uint16_t>(SDateToDays(d) - Count19791231());
}

SDATE DayNumberToSDate(uint16_t day_number) {
  switch (day_number) {
    case 0: return 0;
    case kDayNumber19791231: return kSDate19791231;
    case kDayNumber19000101: return kSDate19000101;
    case kDayNumber20271231: return kSDate20271231;
    // The cast restores the sign: 0xFFFF is -1 and gives 1979-12-30; unsigned, it would be clamped
    // to 2027-12-31.
    default: return DaysToSDate(Count19791231() + static_cast<int16_t>(day_number));
  }
}

void CvtGetDate(void* field) { Store16(field, SDateToDayNumber(LoadU16BE(field))); }

void CvtSetDate(void* field) { StoreU16BE(field, DayNumberToSDate(Load16(field))); }

void CvtGetDateNative(void* field) { Store16(field, SDateToDayNumber(Load16(field))); }

void CvtSetDateNative(void* field) { Store16(field, DayNumberToSDate(Load16(field))); }

SDATE SDateOfLocalDate(int year, int month, int day) {
  // The year has seven bits: 2028 - 1900 = 128 would be shifted out of the 16 bits and read as
  // 1900.
  if (year >= 2028) return kSDate20271231;
  if (year < 1900) return kSDate19000101;
  return MakeSDate(year, month, day);
}

SDATE GetTodaySDate() {
  const platform::LocalDate t = platform::Today();
  return SDateOfLocalDate(t.year, t.month, t.day);
}
