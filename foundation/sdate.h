// Packed dates (SDATE) and the day numbers applications see.
//
// SDATE: day in bits 0-4, month in bits 5-8, year - 1900 in bits 9-15; 0 is
// no date. Day number: signed days relative to 1979-12-31, 0 no date, with
// three reserved values for dates whose plain number is taken or out of
// range. Day count: days from 1904-01-01, every fourth year a leap year.
#pragma once

#include <cstdint>

using SDATE = uint16_t;

inline constexpr SDATE kSDate19000101 = 0x0021;
inline constexpr SDATE kSDate19791231 = 0x9F9F;
inline constexpr SDATE kSDate20271231 = 0xFF9F;
inline constexpr uint16_t kDayNumber19000101 = 0x8001;
inline constexpr uint16_t kDayNumber19791231 = 0xAA65;
inline constexpr uint16_t kDayNumber20271231 = 0x7FFF;

inline constexpr int SDateDay(SDATE d) { return d & 0x1F; }
inline constexpr int SDateMonth(SDATE d) { return (d >> 5) & 0x0F; }
inline constexpr int SDateYear(SDATE d) { return 1900 + (d >> 9); }
inline constexpr SDATE MakeSDate(int year, int month, int day) {
  return static_cast<SDATE>(day | month << 5 | (year - 1900) << 9);
}

// Day count from 1904-01-01. Months outside 1-12 count no month lengths.
int32_t SDateToDays(SDATE d);
// The packed date of a day count, clamped to 1900-01-01 .. 2027-12-31.
SDATE DaysToSDate(int32_t days);

// Packed date to day number and back, without swapping. A month outside 1-12
// reads as no date.
uint16_t SDateToDayNumber(SDATE d);
SDATE DayNumberToSDate(uint16_t day_number);

// In place on a 16-bit field: the stored (big-endian) forms...
void CvtGetDate(void* field);
void CvtSetDate(void* field);
// ...and the host-order forms (stored-platform code 3).
void CvtGetDateNative(void* field);
void CvtSetDateNative(void* field);

// Today's local date; from 2028 on, the last representable date.
SDATE GetTodaySDate();
// The packed form of a calendar date, clamped as today's date is.
SDATE SDateOfLocalDate(int year, int month, int day);

// The date value of record modification stamps.
class CDATE {
 public:
  CDATE() = default;
  explicit CDATE(uint16_t sdate) : value_(sdate) {}
  bool IsNull() const { return value_ == 0; }
  bool operator!() const { return IsNull(); }
  void Clear() { value_ = 0; }
  SDATE ToSDate() const { return value_; }
  static CDATE Today() { return CDATE(GetTodaySDate()); }

 private:
  SDATE value_ = 0;
};
