/*
 * Checks how error numbers become FAILINFO codes, when each raiser throws, and which status a
 * guarded entry point returns for each kind of exception. Most tests run a small lambda through
 * Caught and read the codes of the FAILINFO it gives back, where 0 means that nothing was raised.
 * The raisers take their input from an argument, from errno or from the thread's last system
 * error, so those two must be set before the call.
 */
#include "foundation/failinfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "foundation/guarded.h"
#include "platform/last_error.h"

namespace {

// Leaves out the optional status output of CatchFailure, which only the last test passes.
FAILINFO Caught(const std::function<void()>& f) { return CatchFailure(f); }

TEST(Failinfo, SystemNumberKeepsItsMeaning) {
  const FAILINFO e(2u);
  EXPECT_EQ(e.GetErreur(), -3002);
  EXPECT_EQ(e.GetMsg(), -3002);
  EXPECT_EQ(e.GetSystemCode(), 2u);
  // An access violation arrives as -3005.
  EXPECT_EQ(FAILINFO(0xC0000005u).GetErreur(), -3005);
}

// A number whose -3000-n would leave the system range maps to one fixed code.
TEST(Failinfo, NumbersOutsideTheSystemRangeMapToOneCode) {
  struct Case {
    uint32_t n;
    short code;
  };
  // The code is -3000-n cut to 16 bits, and it is kept only if the result is -3000 or lower. For
  // 29769 the sum is -32769, which wraps to 32767, and for 62536 it is -65536, which wraps to 0,
  // so both get the fallback. 0x80000000 has zero low bits and gives -3000.
  const Case cases[] = {
      {0, -3000},
      {29768, -32768},                      // the last that fits
      {29769, kSystemRangeFallback},        // would read 32767
      {62536, kSystemRangeFallback},        // would read 0: success
      {62535, kSystemRangeFallback},        // would read 1: not found
      {62436, kSystemRangeFallback},        // would read 100
      {62636, kSystemRangeFallback},        // would read -100
      {64536, kSystemRangeFallback},        // would read -2000
      {63810, kSystemRangeFallback},        // would read -2726
      {0x80000000u, -3000},                 // low16(-0x80000000-3000)
      {0xFFFFFFFFu, kSystemRangeFallback},  // would read -2999
  };
  for (const auto& c : cases) {
    const FAILINFO e(c.n);
    EXPECT_EQ(e.GetErreur(), c.code) << c.n;
    EXPECT_EQ(e.GetMsg(), c.code) << c.n;
    // The full system number survives even where the code was replaced by the fallback.
    EXPECT_EQ(e.GetSystemCode(), c.n);
  }
}

TEST(Failinfo, CopyAndAssignDuplicateTheMessage) {
  FAILINFO a(-2017, -2018);
  a.SetMessage("damaged");
  FAILINFO b(a);
  // Changing the source after the copy shows that the copy owns its own text.
  a.SetMessage("other");
  ASSERT_NE(b.GetMessage(), nullptr);
  EXPECT_STREQ(b.GetMessage(), "damaged");
  EXPECT_EQ(b.GetErreur(), -2017);
  EXPECT_EQ(b.GetMsg(), -2018);
  FAILINFO c;
  c = b;
  EXPECT_NE(c.GetMessage(), b.GetMessage());
  EXPECT_STREQ(c.GetMessage(), "damaged");
  // Self-assignment must keep the message; an assignment that released its old text before copying
  // would lose it.
  FAILINFO& self = c;
  c = self;
  EXPECT_STREQ(c.GetMessage(), "damaged");
  EXPECT_EQ(c.GetErreur(), -2017);
}

TEST(Raisers, WhenEachThrows) {
  // A first code of 0 raises nothing, whatever the second code is.
  EXPECT_EQ(Caught([] { Fail(0, 5); }).GetErreur(), 0);
  const FAILINFO two = Caught([] { Fail(-2001, -2002); });
  EXPECT_EQ(two.GetErreur(), -2001);
  EXPECT_EQ(two.GetMsg(), -2002);
  EXPECT_EQ(Caught([] { FailNull(nullptr); }).GetErreur(), -100);
  EXPECT_EQ(Caught([] { int x = 0; FailNull(&x); }).GetErreur(), 0);
  // FailZvErr hands back 0 and 1 and throws for a negative code, while FailOSErr below throws for
  // 1 as well.
  EXPECT_EQ(FailZvErr(1), 1);
  EXPECT_EQ(FailZvErr(0), 0);
  EXPECT_EQ(Caught([] { FailZvErr(-2416); }).GetErreur(), -2416);
  EXPECT_EQ(Caught([] { FailOSErr(1); }).GetErreur(), 1);
  EXPECT_EQ(FailOSErr(0), 0);
}

TEST(Raisers, FailErrnoTestsTheWholeResult) {
  // ENOSPC corresponds to Windows error 112 (disk full), hence -3000-112 = -3112.
  errno = ENOSPC;
  EXPECT_EQ(Caught([] { FailErrno(-1); }).GetErreur(), -3112) << "through the Windows numbering";
  // errno holds a real error here, so a result wrongly taken for a failure would show up as a
  // non-zero code.
  errno = ENOENT;
  EXPECT_EQ(Caught([] { FailErrno(0xFFFF); }).GetErreur(), 0) << "low 16 bits -1 is not a failure";
  EXPECT_EQ(Caught([] { FailErrno(0x1FFFF); }).GetErreur(), 0);
  EXPECT_EQ(Caught([] { FailErrno(0); }).GetErreur(), 0);
}

TEST(Raisers, FailOLEErrTestsTheSign) {
  EXPECT_EQ(Caught([] { FailOLEErr(0); }).GetErreur(), 0);
  EXPECT_EQ(Caught([] { FailOLEErr(1); }).GetErreur(), 0) << "S_FALSE is a success";
  EXPECT_EQ(Caught([] { FailOLEErr(0x00010000); }).GetErreur(), 0);
  // 80000000 hexadecimal has zero low bits but is a failure.
  const FAILINFO e = Caught([] { FailOLEErr(static_cast<int32_t>(0x80000000u)); });
  EXPECT_NE(e.GetErreur(), 0);
  EXPECT_EQ(e.GetSystemCode(), 0x80000000u);
  // The sign bit marks the failure.
  const FAILINFO f = Caught([] { FailOLEErr(static_cast<int32_t>(0x80070005u)); });
  EXPECT_LE(f.GetErreur(), -3000);
}

TEST(Raisers, FailLastErrorUsesTheThreadsError) {
  // 32 becomes -3032, but only when the tested result is 0; a result of 1 raises nothing although
  // the last error is still set.
  platform::SetLastSystemError(32);
  EXPECT_EQ(Caught([] { FailLastError(0); }).GetErreur(), -3032);
  EXPECT_EQ(Caught([] { FailLastError(1); }).GetErreur(), 0);
}

TEST(Raisers, TranslatorBuildsTheSystemError) {
  const FAILINFO e = Caught([] { TranslateSeException(0xC0000005u, nullptr); });
  EXPECT_EQ(e.GetErreur(), -3005);
  EXPECT_EQ(e.GetSystemCode(), 0xC0000005u);
  EXPECT_EQ(InstallSeTranslator(), 1);
}

// Derives straight from std::exception, so it matches none of the more specific kinds in the table
// and must end in the general status 134.
struct Derived : std::exception {};
struct NotAnException {};

// The status a guarded entry point returns for each kind of thrown object.
TEST(GuardedEntry, StatusOfEachThrownKind) {
  struct Case {
    const char* what;
    std::function<void()> body;
    short status;
  };
  // Several kinds are bases of others here: range_error, overflow_error and underflow_error are
  // runtime_errors, and length_error, domain_error, out_of_range and invalid_argument are
  // logic_errors. Each has its own status, so a handler for a base must come after those of its
  // derived classes, or range_error would give 128 instead of 125.
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"not found", [] { Fail(1, 0); }, 1},
      {"engine error", [] { FailZvErr(-2017); }, -2017},
      {"bad_alloc", [] { throw std::bad_alloc(); }, -100},
      {"bad_exception", [] { throw std::bad_exception(); }, 120},
      {"bad_cast", [] { throw std::bad_cast(); }, 121},
      {"bad_typeid", [] { throw std::bad_typeid(); }, 123},
      {"ios failure", [] { throw std::ios_base::failure("x"); }, 124},
      {"range_error", [] { throw std::range_error("x"); }, 125},
      {"overflow_error", [] { throw std::overflow_error("x"); }, 126},
      {"underflow_error", [] { throw std::underflow_error("x"); }, 127},
      {"runtime_error", [] { throw std::runtime_error("x"); }, 128},
      {"length_error", [] { throw std::length_error("x"); }, 129},
      {"domain_error", [] { throw std::domain_error("x"); }, 130},
      {"out_of_range", [] { throw std::out_of_range("x"); }, 131},
      {"invalid_argument", [] { throw std::invalid_argument("x"); }, 132},
      {"logic_error", [] { throw std::logic_error("x"); }, 133},
      {"derived from exception", [] { throw Derived(); }, 134},
      {"not an exception", [] { throw NotAnException(); }, 134},
      {"an int", [] { throw 42; }, 134},
  };
  for (const auto& c : cases) EXPECT_EQ(GuardedStatus(c.body), c.status) << c.what;
}

TEST(GuardedEntry, BodysOwnStatusPassesThrough) {
  // A body that returns a value decides the status itself, whether negative or positive; the
  // bodies without a result in the table above count as 0 when nothing is thrown.
  EXPECT_EQ(GuardedStatus([] { return kErrShortRead; }), -110);
  EXPECT_EQ(GuardedStatus([] { return 1; }), 1);
  short out = 0;
  const FAILINFO e = CatchFailure([] { Fail(-2001, -2702); }, &out);
  EXPECT_EQ(e.GetMsg(), -2702) << "the server reports the second code";
}

}  // namespace
