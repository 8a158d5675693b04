// Who a release lets go and who it tells that its turn is next, over one
// lock's fields laid out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "server/lock_chains.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

constexpr int16_t SH = kLockSH, EX = kLockEX;

// One database-level lock and four sessions' sides of it.
class TableSite final : public LockSite {
 public:
  MODEFIELDS Total(int16_t mode) override { return ModeFieldsOf(total, mode); }
  MODEFIELDS Own(int16_t slot, int16_t mode) override { return ModeFieldsOf(own[slot], mode); }
  LOCKWAIT* Wait(int16_t slot) override { return &waits[slot]; }

  void Queue(int16_t slot, int16_t mode) {
    AppendWaiter(*this, slot, mode);
    waits[slot].queued = true;
  }

  BASELOCKSTATE total;
  BASELOCKSTATE own[4];
  LOCKWAIT waits[4];
};

// Tells the session it may go, as the server's waker does, and notes what it
// was asked.
class NotingWaker final : public Waker {
 public:
  explicit NotingWaker(TableSite& site) : site_(site) {}
  void Wake(int16_t slot) override {
    site_.waits[slot].woken = true;
    calls += "wake " + std::to_string(slot) + ";";
  }
  void Nudge(int16_t slot) override { calls += "nudge " + std::to_string(slot) + ";"; }
  std::string calls;

 private:
  TableSite& site_;
};

struct WakeCase {
  const char* name;
  std::vector<int16_t> ex_queue, sh_queue;
  int16_t ex_holder;          // -1: none
  std::vector<int16_t> woken;  // told before this release
  const char* calls;
  int16_t next;               // who then is next to go; -1: nobody
};

class LockChainWakes : public ::testing::TestWithParam<WakeCase> {};

TEST_P(LockChainWakes, TheOneLetGoAndTheOneAfterIt) {
  const WakeCase& c = GetParam();
  TableSite site;
  if (c.ex_holder >= 0) TakeHold(site, c.ex_holder, EX);
  for (int16_t s : c.ex_queue) site.Queue(s, EX);
  for (int16_t s : c.sh_queue) site.Queue(s, SH);
  for (int16_t s : c.woken) site.waits[s].woken = true;
  NotingWaker waker(site);
  WakeWhoMayGo(site, waker);
  EXPECT_EQ(waker.calls, c.calls);
  for (int16_t s = 0; s < 4; ++s) {
    const bool queued_ex = std::find(c.ex_queue.begin(), c.ex_queue.end(), s) != c.ex_queue.end();
    if (queued_ex) {
      EXPECT_EQ(NextToGo(site, s, EX), s == c.next) << "session " << s;
    }
  }
  // A nudge lets nobody go.
  for (int16_t s : c.ex_queue) {
    const bool told = std::find(c.woken.begin(), c.woken.end(), s) != c.woken.end();
    if (!told && waker.calls.find("wake " + std::to_string(s)) == std::string::npos) {
      EXPECT_FALSE(site.waits[s].woken) << "session " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockChainWakes,
    ::testing::Values(
        WakeCase{"the first goes, the second is next", {1, 2, 3}, {}, -1, {}, "wake 1;nudge 2;", 2},
        WakeCase{"a lone waiter", {2}, {}, -1, {}, "wake 2;", -1},
        WakeCase{"the first told already", {1, 2, 3}, {}, -1, {1}, "", 2},
        WakeCase{"an EX holder lets nobody go", {1, 2}, {}, 0, {}, "", 1},
        WakeCase{"shared waiters all go", {}, {1, 2, 3}, -1, {}, "wake 1;wake 2;wake 3;", -1}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
