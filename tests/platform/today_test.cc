// The date of a second is converted once and kept: what it gives must be
// what the system's conversion gives for every second, whatever second was
// asked before, across local midnights and a change of the clock's offset.
#include "platform/today.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

platform::LocalDate SystemDate(time_t seconds) {
  tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Runs with TZ set to `zone`, given back afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(Today, EverySecondGivesTheSystemsDateWhateverWasAskedBefore) {
  // A zone whose clock goes forward at 02:00 on 2026-03-29 and back at
  // 03:00 on 2026-10-25.
  const ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  std::vector<time_t> moments;
  // Around the local midnights of the days either side of both changes,
  // each second asked twice, and back and forth between days.
  for (const time_t midnight : {time_t{1774738800}, time_t{1774821600}, time_t{1792879200}, time_t{1792969200}}) {
    for (time_t s = midnight - 3; s <= midnight + 3; ++s) {
      moments.push_back(s);
      moments.push_back(s);
      moments.push_back(s - 86400);
      moments.push_back(s);
    }
  }
  for (const time_t s : moments) {
    SCOPED_TRACE(s);
    const platform::LocalDate want = SystemDate(s);
    const platform::LocalDate got = platform::DateAt(s);
    EXPECT_EQ(got.year, want.year);
    EXPECT_EQ(got.month, want.month);
    EXPECT_EQ(got.day, want.day);
  }
}

TEST(Today, IsTheDateOfTheClock) {
  const time_t before = time(nullptr);
  const platform::LocalDate today = platform::Today();
  const time_t after = time(nullptr);
  const platform::LocalDate a = SystemDate(before), b = SystemDate(after);
  const bool same_a = today.year == a.year && today.month == a.month && today.day == a.day;
  const bool same_b = today.year == b.year && today.month == b.month && today.day == b.day;
  EXPECT_TRUE(same_a || same_b);
}

}  // namespace
