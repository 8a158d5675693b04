// The base manager with an implementation manager of the tests' own: the
// engine's tests link no server code.
#include "engine/base_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_manager_fixture.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/standard_path_manager.h"
#include "foundation/guarded.h"
#include "platform/station_address.h"

namespace {

using namespace ZorvikCore;
using testdb::BaseManagerTest;
using testdb::TestImplManager;

// Runs the body through GuardedStatus, so a raised failure becomes a code that EXPECT_EQ can
// compare, and a body that raises nothing gives 0.
template <class Body>
short StatusOf(Body&& body) {
  return GuardedStatus(std::forward<Body>(body));
}

// Text of kPathSize characters or more is cut. strncpy then writes no terminator, so the last byte
// stays as PATHREF's own construction left it.
PATHREF PathOf(const std::string& text) {
  PATHREF path;
  std::strncpy(path.path, text.c_str(), kPathSize - 1);
  return path;
}

// SetUp has created the manager and registered the source but not called Init, so the count starts
// at 0 here.
TEST_F(BaseManagerTest, ASecondInitOnlyCountsAndTwoReleasesDestroyIt) {
  Init();
  ASSERT_EQ(Made()->init_calls, 1);
  manager->Init(0x40000, "other", 300, nullptr);  // changes nothing
  EXPECT_EQ(manager->InitCount(), 2);
  EXPECT_EQ(manager->GetInterfaceVersion(), 0x80000u);
  EXPECT_EQ(Made()->init_calls, 1);
  // The count goes from 2 to 1 and the manager must survive; the next Release takes it to 0 and
  // destroys it.
  manager->Release();
  EXPECT_EQ(GetBaseManager(), manager);
  manager->Release();
  EXPECT_EQ(GetBaseManager(), nullptr);
  EXPECT_EQ(Made(), nullptr);  // the active manager was termed and deleted with it
  EXPECT_EQ(TestImplManager::terms, 1);
  // The fixture's pointer dangles after the last Release. TearDown goes through DestroyBaseManager
  // and does not read it.
  manager = nullptr;
}

TEST_F(BaseManagerTest, AFailedInitLeavesTheCountAsItWas) {
  struct Case {
    uint32_t version;
    bool manager_fails;
    short expected;
  };
  // One version below the accepted range, one just above it, then an accepted version where the
  // implementation manager's own Init raises. That last code, -3112, must reach the caller
  // unchanged.
  for (const Case c : {Case{0x30000, false, kErrBadInterfaceVersion},
                       Case{0x80001, false, kErrBadInterfaceVersion},
                       Case{0x80000, true, -3112}}) {
    Made()->fail_init = c.manager_fails ? -3112 : 0;
    EXPECT_EQ(StatusOf([&] { manager->Init(c.version, "tests", 100, nullptr); }), c.expected);
    // Each failure must give its count back: if one were kept, the next Init would only count and
    // return 0 instead of the expected error.
    EXPECT_EQ(manager->InitCount(), 0);
  }
  Made()->fail_init = 0;
  // After three failures the same manager must still take a good Init, now as its first, so the
  // implementation manager is set up and becomes the current one.
  EXPECT_EQ(StatusOf([&] { manager->Init(0x60001, "tests", 100, nullptr); }), 0);
  EXPECT_EQ(manager->InitCount(), 1);
  EXPECT_EQ(manager->GetImplType(), kServerImplType);
}

TEST_F(BaseManagerTest, InitHandsTheSettingsToTheManagers) {
  // TestImplManager says yes to kMaxInterfaceVersion alone, yet it is expected to be active at
  // 0x70001, and to report that requested version.
  Init(0x70001, 1234);
  TestImplManager& m = *Made();
  EXPECT_EQ(m.IsActive(), 1);
  EXPECT_EQ(m.GetInterfaceVersion(), 0x70001u);
  EXPECT_STREQ(m.GetAppName(), "tests");
  EXPECT_EQ(m.cache_size, 1234);
}

// The registry is the process's one: a base manager made again hands on
// the same one, with the machine's folders in it.
TEST_F(BaseManagerTest, EveryManagerGetsTheOneStandardPathRegistry) {
  Init();
  CSTANDARDPATHREGISTRY* registry = Made()->GetPathRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, ZorvikObjet::CreatePathManager());
  EXPECT_NE(registry->FindByName("APPLDATAPATH"), nullptr);
  // One Release balances the one Init, so the base manager goes and takes its active
  // implementation manager with it. The delete that follows then meets a null pointer and does
  // nothing.
  manager->Release();
  delete TestImplManager::made;
  manager = CreateBaseManager();
  // A new base manager starts with no implementation managers, so registration is repeated; the
  // source installed by SetUp is still in place and makes a fresh one.
  manager->RegisterImplManagers();
  Init();
  EXPECT_EQ(Made()->GetPathRegistry(), registry);
}

TEST_F(BaseManagerTest, AManagerThatDoesNotSupportTheVersionStaysInactive) {
  // Set before Init, because Init is where the manager is asked and made active or left out.
  Made()->supported = 0x70000;
  Init();
  EXPECT_EQ(Made()->IsActive(), 0);
  EXPECT_EQ(manager->IsImplTypeAvailable(kServerImplType), 0);
  // Two ways of refusing: selecting the type raises, while CreateBaseObject below answers null and
  // callers must test for it.
  EXPECT_EQ(StatusOf([&] { manager->SelectImplType(kServerImplType); }), kErrNoImplementation);
  EXPECT_EQ(manager->CreateBaseObject(0), nullptr);
}

TEST_F(BaseManagerTest, AnswersAboutItsManagers) {
  // SetUp has already registered once, so a second call that added the source's manager again
  // would make the count 2.
  manager->RegisterImplManagers();  // registered once only
  EXPECT_EQ(manager->GetImplManagerNb(), 1);
  EXPECT_EQ(manager->IsImplTypeAvailable(kServerImplType), 0);  // not active before Init
  Init();
  struct Case {
    const char* what;
    std::function<int64_t()> call;
    int64_t expected;
  };
  // The expected column holds either a returned value or a raised code. Indexes count from 0, so
  // with one manager registered index 0 answers while 1 and -1 raise. Asking whether type 2 is
  // available answers 0, but selecting it raises.
  const std::vector<Case> cases = {
      {"GetImplManager(1)", [&] { return manager->GetImplManager(1); }, 1},
      {"GetImplManager(2)", [&] { return manager->GetImplManager(2); }, kErrNoImplementation},
      {"GetDefaultImplType", [&] { return manager->GetDefaultImplType(); }, 1},
      {"GetImplType", [&] { return manager->GetImplType(); }, 1},
      {"GetImplVersion(0)", [&] { return manager->GetImplVersion(0); }, 0x20003},
      {"GetImplMaxInterfaceVersion(0)", [&] { return manager->GetImplMaxInterfaceVersion(0); },
       0x80000},
      {"GetImplTypeInd(0)", [&] { return manager->GetImplTypeInd(0); }, 1},
      {"GetImplTypeInd(1)", [&] { return manager->GetImplTypeInd(1); }, kErrNoImplementation},
      {"GetImplTypeInd(-1)", [&] { return manager->GetImplTypeInd(-1); }, kErrNoImplementation},
      {"GetImplVersion(1)", [&] { return manager->GetImplVersion(1); }, kErrNoImplementation},
      {"IsImplTypeAvailable(1)", [&] { return manager->IsImplTypeAvailable(1); }, 1},
      {"IsImplTypeAvailable(2)", [&] { return manager->IsImplTypeAvailable(2); }, 0},
      {"SelectImplType(2)", [&] { return manager->SelectImplType(2) != nullptr; },
       kErrNoImplementation},
      {"GetMaxInterfaceVersion", [&] { return manager->GetMaxInterfaceVersion(); }, 0x80000},
  };
  for (const Case& c : cases) {
    int64_t got = 0;
    const FAILINFO failure = CatchFailure([&] { got = c.call(); });
    // A raising call leaves got at 0, so the failure's code is compared when there is one and the
    // returned value otherwise. For GetImplTypeInd(1) that is kErrNoImplementation, not 0.
    EXPECT_EQ(failure.GetErreur() != 0 ? failure.GetErreur() : got, c.expected) << c.what;
  }
  EXPECT_STREQ(manager->GetImplName(0), "tests");
  EXPECT_STREQ(manager->GetImplDescription(0), "test implementation");
  EXPECT_EQ(manager->SelectImplType(1), Made());
}

TEST_F(BaseManagerTest, WithoutASourceNothingIsRegistered) {
  // SetUp has already registered a manager from the source, so the base manager must be made anew
  // after the source is removed. The implementation manager left over was never active, and
  // TearDown deletes it.
  DestroyBaseManager();
  SetImplManagerSource(nullptr);
  manager = CreateBaseManager();
  manager->RegisterImplManagers();
  EXPECT_EQ(manager->GetImplManagerNb(), 0);
  // Init succeeds with no implementation at all; the lack shows only when a base is opened, and
  // that failed open takes no table entry.
  manager->Init(0x80000, "tests", 100, nullptr);
  EXPECT_EQ(StatusOf([&] { manager->OpenBaseObject(0, nullptr, nullptr); }),
            kErrNoImplementation);
  EXPECT_EQ(manager->GetOpenBaseNb(), 0);
}

TEST_F(BaseManagerTest, SettingsArePassedToEveryActiveManager) {
  // Init comes first because the setters pass values on to active managers, and the test's manager
  // is inactive until then.
  Init();
  manager->SetCreator({'A', 'B', 'C', 'D'});
  // The four option values all differ, so one stored in or read from another option's place would
  // fail.
  manager->SetOptionA(0x11223344);
  manager->SetOptionB(0x5566);
  manager->SetOptionC(0x7788);
  manager->SetOptionD(0x99AABBCC);
  TestImplManager& m = *Made();
  EXPECT_EQ(manager->GetCreator(), (CreatorCode{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(m.GetCreator(), (CreatorCode{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(m.GetOptionA(), 0x11223344u);
  EXPECT_EQ(manager->GetOptionA(), 0x11223344u);
  EXPECT_EQ(m.GetOptionB(), 0x5566);
  EXPECT_EQ(manager->GetOptionB(), 0x5566);
  EXPECT_EQ(m.GetOptionC(), 0x7788);
  EXPECT_EQ(manager->GetOptionC(), 0x7788);
  EXPECT_EQ(m.GetOptionD(), 0x99AABBCCu);
  EXPECT_EQ(manager->GetOptionD(), 0x99AABBCCu);
}

TEST_F(BaseManagerTest, TheStationAddressIsTheOneSetCutTo20BytesElseTheMachines) {
  Init();
  uint8_t got[kStationAddressSize];
  uint8_t machine[kStationAddressSize];
  platform::FirstStationAddress(machine);
  // No address has been set yet, so the manager must give the one the platform reports.
  Made()->GetStationAddress(got);
  EXPECT_EQ(std::memcmp(got, machine, sizeof got), 0);

  const char long_address[] = "0123456789abcdefghijKLMN";
  // With its terminator this is 25 bytes; the first 20, from '0' to 'j', are kept and "KLMN" is
  // dropped.
  manager->SetStationAddress(long_address, sizeof long_address);
  Made()->GetStationAddress(got);
  EXPECT_EQ(std::memcmp(got, long_address, sizeof got), 0);
  // Eight bytes over an earlier twenty: bytes 8 to 19 must become zero, or "89abcdefghij" would
  // remain behind the new address.
  manager->SetStationAddress("10.1.2.3", 8);
  Made()->GetStationAddress(got);
  const uint8_t expected[kStationAddressSize] = {'1', '0', '.', '1', '.', '2', '.', '3'};
  EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
}

TEST(StationAddress, IsAnAddressTextPaddedWithZeros) {
  uint8_t address[kStationAddressSize];
  platform::FirstStationAddress(address);
  // If the text fills the whole array there is no zero, end is one past the last byte and the
  // padding loop runs no times. The string below is built from a length for the same reason.
  const auto* end = std::find(address, address + sizeof address, 0);
  for (const uint8_t* p = end; p < address + sizeof address; ++p) EXPECT_EQ(*p, 0);
  for (const uint8_t* p = address; p < end; ++p) EXPECT_TRUE(std::isdigit(*p) || *p == '.');
  EXPECT_NE(std::string(reinterpret_cast<const char*>(address), static_cast<size_t>(end - address)), "127.0.0.1");
}

// --- The open-base table

TEST_F(BaseManagerTest, OpenBaseObjectReusesTheLowestFreeEntry) {
  Init();
  int16_t mode = -1;
  const PATHREF path = PathOf("/nowhere/a.base");
  std::vector<CZORVIK*> opened;
  // Mode starts at -1 so that the 1 checked below can only have been written by an open. The four
  // opens fill entries 0 to 3.
  for (int i = 0; i < 4; ++i) opened.push_back(manager->OpenBaseObject(1, &path, &mode));
  EXPECT_EQ(mode, 1);
  for (int16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(manager->GetBase(i), opened[static_cast<size_t>(i)]);
    EXPECT_EQ(opened[static_cast<size_t>(i)]->GetBaseSlot(), i);
  }
  // Closed in the order 2, then 0: a table that reused entries in the order they were freed would
  // hand out 2 first and fail below.
  manager->CloseBase(2);
  manager->CloseBase(0);
  EXPECT_EQ(manager->GetOpenBaseNb(), 2);
  // The n-th open entry, skipping the free ones.
  EXPECT_EQ(manager->GetOpenBaseInd(0), 1);
  EXPECT_EQ(manager->GetOpenBaseInd(1), 3);
  // Two bases are open, so positions 0 and 1 exist and 2 is past the end.
  EXPECT_EQ(StatusOf([&] { manager->GetOpenBaseInd(2); }), kErrBadHandle);

  CZORVIK* again = manager->OpenBaseObject(0, &path, &mode);
  EXPECT_EQ(again->GetBaseSlot(), 0);
  EXPECT_EQ(manager->GetBase(0), again);
  EXPECT_EQ(manager->OpenBaseObject(0, &path, nullptr)->GetBaseSlot(), 2);
  EXPECT_EQ(manager->OpenBaseObject(0, &path, nullptr)->GetBaseSlot(), 4);  // the table grows
  EXPECT_EQ(manager->GetOpenBaseNb(), 5);
}

TEST_F(BaseManagerTest, ABadHandleIsRefused) {
  Init();
  const PATHREF path = PathOf("/nowhere/a.base");
  manager->OpenBaseObject(0, &path, nullptr);
  manager->OpenBaseObject(0, &path, nullptr);
  manager->CloseBase(1);
  // Entry 0 is open and entry 1 was closed, so these are a negative handle, a freed entry, one
  // past the table's end and the largest int16_t.
  for (int16_t handle : {int16_t{-1}, int16_t{1}, int16_t{2}, int16_t{32767}}) {
    EXPECT_EQ(StatusOf([&] { manager->GetBase(handle); }), kErrBadHandle) << handle;
    EXPECT_EQ(StatusOf([&] { manager->CloseBase(handle); }), kErrBadHandle) << handle;
  }
  // Refused closes must not touch the count: base 0 is still open.
  EXPECT_EQ(manager->GetOpenBaseNb(), 1);
}

TEST_F(BaseManagerTest, AnObjectThatRefusesTheBaseIsNotKept) {
  Init();
  const PATHREF path = PathOf("/nowhere/a.base");
  Made()->factory.refuse = true;
  // The factory does make an object here, but its IsUnavailable answers 1, so the open fails and
  // no entry stays taken.
  EXPECT_EQ(StatusOf([&] { manager->OpenBaseObject(0, &path, nullptr); }), kErrNoImplementation);
  Made()->factory.refuse = false;
  Made()->factory.fail = true;  // a factory that raises makes nothing
  // The factory raises kErrOutOfMemory, but the caller gets kErrNoImplementation: the factory's
  // own code does not come through.
  EXPECT_EQ(StatusOf([&] { manager->OpenBaseObject(0, &path, nullptr); }), kErrNoImplementation);
  EXPECT_EQ(manager->GetOpenBaseNb(), 0);
  Made()->factory.fail = false;
  // Slot 0 is handed out, which shows that neither failure left an entry occupied.
  EXPECT_EQ(manager->OpenBaseObject(0, &path, nullptr)->GetBaseSlot(), 0);
}

// A suite name of its own for tests that need real files in the scratch folder; the other tests
// open paths that need not exist.
class BaseManagerFiles : public BaseManagerTest {};

TEST_F(BaseManagerFiles, FindBaseByPathKnowsTheFileUnderEverySpelling) {
  Init();
  std::filesystem::create_directories(At("data"));
  std::ofstream(At("data/one.base")) << "x";
  std::ofstream(At("data/two.base")) << "y";
  // A link to the folder, not to the file, so a match through it needs the folder part of the path
  // resolved.
  std::filesystem::create_symlink(At("data"), At("link"));
  const PATHREF one = PathOf(At("data/one.base"));
  const PATHREF two = PathOf(At("data/two.base"));
  CZORVIK* first = manager->OpenBaseObject(0, &one, nullptr);
  CZORVIK* second = manager->OpenBaseObject(0, &two, nullptr);
  struct Case {
    std::string path;
    CZORVIK* expected;
  };
  for (const Case& c : {Case{At("data/one.base"), first}, Case{At("data/./one.base"), first},
                        Case{At("data/../data/two.base"), second},
                        Case{"data/two.base", second},  // against the current folder
                        Case{At("link/one.base"), first}, Case{At("data/three.base"), nullptr},
                        Case{At("data"), nullptr}}) {
    EXPECT_EQ(manager->FindBaseByPath(c.path.c_str()), c.expected) << c.path;
  }
  EXPECT_EQ(manager->FindBaseByPath(nullptr), nullptr);
  manager->CloseBase(0);
  // The file is still on disk, but its base is closed: only open entries are searched.
  EXPECT_EQ(manager->FindBaseByPath(At("data/one.base").c_str()), nullptr);
}

// --- The notification view

struct Reported {
  // Holds the first five of the callback's seven arguments; Record drops the last two.
  uint16_t handle;
  int16_t phase, a, b;
  int32_t c;
};
// Global because the callback is a plain function with no argument for a test's own data. Tests
// that use it clear it first.
std::vector<Reported> reported;
int16_t Record(uint16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c, int16_t, int32_t) {
  reported.push_back({handle, phase, a, b, c});
  // An answer other than 0, so a test can tell that Notify passes the callback's result back.
  return 7;
}

bool operator==(const Reported& x, const Reported& y) {
  return x.handle == y.handle && x.phase == y.phase && x.a == y.a && x.b == y.b && x.c == y.c;
}

TEST_F(BaseManagerTest, WithoutACallbackNotifyAnswersZero) {
  Init();
  EXPECT_EQ(manager->Notify(0, 1, kPhaseStep, 1, 2, 3, 4, 5, nullptr), 0);
}

TEST_F(BaseManagerTest, BracketsReportTheOutermostBeginAndEndOnly) {
  reported.clear();
  manager->Init(0x80000, "tests", 100, &Record);
  manager->BeginNotify(3, 13, 9, 0);
  manager->BeginNotify(3, 14, 8, 0);  // nested: counted only
  EXPECT_EQ(manager->IsNotifyOpen(), 1);
  manager->EndNotify(3, 14, 8, 0);
  EXPECT_EQ(manager->IsNotifyOpen(), 1);
  manager->EndNotify(3, 13, 9, 0);
  EXPECT_EQ(manager->IsNotifyOpen(), 0);
  // An unmatched end must not take the depth below zero either: from -1, the next begin would
  // reach only 0 and the bracket on handle 4 would go wrong.
  manager->EndNotify(3, 13, 9, 0);  // none open: nothing
  manager->BeginNotify(4, 13, 9, 5000);
  manager->EndNotify(4, 13, 9, 5000);
  // The pairs on handle 3 end in 0 and report their 9 unchanged; the pair on handle 4 passes 5000
  // and is reported as kEventGrowth with -1 in place of the 9 and 0.
  const std::vector<Reported> expected = {{3, kPhaseBegin, 13, 9, 0},
                                          {3, kPhaseEnd, 13, 9, 0},
                                          {4, kPhaseBegin, 13, kEventGrowth, -1},
                                          {4, kPhaseEnd, 13, kEventGrowth, -1}};
  EXPECT_EQ(reported, expected);
}

TEST_F(BaseManagerTest, APhase5NotificationFillsTheObjectsContext) {
  reported.clear();
  manager->Init(0x80000, "tests", 100, &Record);
  const PATHREF path = PathOf("/nowhere/a.base");
  CZORVIK* base = manager->OpenBaseObject(0, &path, nullptr);
  uint8_t context[kNotifyContextSize];
  // A rising pattern, so a context left unfilled or copied from the wrong offset would not compare
  // equal.
  for (size_t i = 0; i < sizeof context; ++i) context[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(manager->Notify(0, 2, kPhaseContext, 1, 2, 3, 4, 5, context), 7);
  EXPECT_EQ(std::memcmp(base->NotificationContext(), context, sizeof context), 0);
  ASSERT_EQ(reported.size(), 1u);
  // Of the arguments 0, 2, phase, 1, 2, 3, the second one, 2, is not among the recorded fields.
  EXPECT_EQ(reported[0], (Reported{0, kPhaseContext, 1, 2, 3}));
  // Handle 5 was never opened, so there is no object whose context could be filled and the call
  // raises.
  EXPECT_EQ(StatusOf([&] { manager->Notify(5, 2, kPhaseContext, 1, 2, 3, 4, 5, context); }),
            kErrBadHandle);
}

TEST_F(BaseManagerTest, TheNotifyFlagIsSetReadAndCleared) {
  // The flag works without Init: SetUp only creates the manager and registers the source.
  EXPECT_EQ(manager->GetNotifyFlag(), 0u);
  manager->SetNotifyFlag();
  EXPECT_EQ(manager->GetNotifyFlag(), 1u);
  manager->ClearNotifyFlag();
  EXPECT_EQ(manager->GetNotifyFlag(), 0u);
}

// TestFactory does not override Reserved2, so this checks the base class's own answer, with no
// manager involved.
TEST(ImplFactory, Reserved2IsUnavailable) {
  testdb::TestFactory factory;
  EXPECT_EQ(StatusOf([&] { factory.Reserved2(); }), kErrUnavailable);
}

}  // namespace
