// Today's local date.
#pragma once

namespace platform {

struct LocalDate {
  int year;   // e.g. 2026
  int month;  // 1-12
  int day;    // 1-31
};

LocalDate Today();

}  // namespace platform
