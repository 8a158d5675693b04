/*
 * Converts clock seconds to a local date.
 */
#include "platform/today.h"

namespace platform {

LocalDate DateAt(time_t seconds) {
  thread_local time_t known_second = -1;
  thread_local LocalDate known{};
  // -1 marks an empty memory but is also a real second, so it is converted every time.
  if (seconds != known_second || seconds == -1) {
    tm local{};
    localtime_r(&seconds, &local);
    known = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    known_second = seconds;
  }
  return known;
}

LocalDate Today() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateAt(ts.tv_sec);
}

}  // namespace platform
