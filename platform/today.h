// Today's local date.
#pragma once

#include <ctime>

namespace platform {

struct LocalDate {
  int year;   // e.g. 2026
  int month;  // 1-12
  int day;    // 1-31
};

LocalDate Today();
// The local date at `seconds` since the epoch. Each thread keeps its last
// answer for the same second, so that a run of records stamped within one
// second converts the time once.
LocalDate DateAt(time_t seconds);

}  // namespace platform
