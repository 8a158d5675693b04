// The database object's slots: the operation code each records, the engine
// left after every failure, the answers from the open database's state, and
// -2013 before any engine call on a closed object.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "objects_fixture.h"

namespace {

using namespace objtest;
using Slot = std::function<void(CZVDATABASE&)>;

// A code that no row of the tables expects, planted as the current operation before a call.
// Finding it afterwards shows that the call recorded nothing; finding it replaced shows that the
// slot wrote its own code.
constexpr int16_t kMarker = 999;

using SlotsTest = OpenedShopTest;

// The rows share one open database and run from top to bottom, so some rest on what an earlier one
// did: GetLink, GetNbLink and GetLinkInd find the link that SetLink stored as number 5,
// GetGrowSize reads back the 1 << 16 set just before it, and ReceiveMessage answers 1 after
// SendMessage. Moving or removing a row can break those after it.
TEST_F(SlotsTest, EachSlotRecordsItsCodeAndLeavesTheEngine) {
  struct Case {
    const char* what;
    int16_t code;
    Slot slot;
  };
  // Output buffers that the lambdas capture by reference. They must outlive the loop below, and
  // their contents are not compared; the test looks at return values and at the engine's state.
  PATHREF p{};
  char text[300] = {};
  int16_t a = 0, b = 0;
  int32_t link = 0;
  const PATHREF target = PathRef(scratch.At("linked.zv"));
  // A row with code 0, such as SetCache, still asserts something: the slot has to replace the
  // marker with 0. A slot that left the record alone would leave 999 there and fail.
  const Case cases[] = {
      {"GetNbVrac", 160, [](CZVDATABASE& d) { EXPECT_EQ(d.GetNbVrac(), 2); }},
      {"GetNbFile", 121, [](CZVDATABASE& d) { EXPECT_EQ(d.GetNbFile(), 2); }},
      {"GetNbIndex", 127, [](CZVDATABASE& d) { EXPECT_EQ(d.GetNbIndex(), 2); }},
      {"SetLink", 194, [&](CZVDATABASE& d) { d.SetLink(5, &target); }},
      {"GetLink", 195, [&](CZVDATABASE& d) { EXPECT_EQ(d.GetLink(5, &p), 1); }},
      {"GetNbLink", 196, [](CZVDATABASE& d) { EXPECT_EQ(d.GetNbLink(), 1); }},
      {"GetLinkInd", 197, [&](CZVDATABASE& d) { EXPECT_EQ(d.GetLinkInd(0, &link, &p), 1); }},
      {"SetCache", 0, [](CZVDATABASE& d) { d.SetCache(1); }},
      {"SetLen", 104, [](CZVDATABASE& d) { d.SetLen(4096); }},
      {"GetLen", 108, [](CZVDATABASE& d) { EXPECT_GT(d.GetLen(), 0u); }},
      {"GetFree", 109, [](CZVDATABASE& d) { EXPECT_GT(d.GetFree(), 0u); }},
      {"SetGrowSize", 162, [](CZVDATABASE& d) { d.SetGrowSize(1 << 16); }},
      {"GetGrowSize", 163, [](CZVDATABASE& d) { EXPECT_EQ(d.GetGrowSize(), 1u << 16); }},
      {"Replicate", 192, [](CZVDATABASE& d) { d.Replicate(); }},
      {"GetReplication", 193, [](CZVDATABASE& d) { d.GetReplication(); }},
      {"SetReplication", 203, [](CZVDATABASE& d) { d.SetReplication(12); }},
      {"IsInSynchroExtraction", 0, [](CZVDATABASE& d) { EXPECT_EQ(d.IsInSynchroExtraction(), 0); }},
      {"IsInSynchroIntegration", 0, [](CZVDATABASE& d) { EXPECT_EQ(d.IsInSynchroIntegration(), 0); }},
      {"PurgeLog", 222, [](CZVDATABASE& d) { d.PurgeLog(0); }},
      {"UnSynchronize", 221, [](CZVDATABASE& d) { d.UnSynchronize(); }},
      {"GetServeurDesc", 174, [&](CZVDATABASE& d) { d.GetServeurDesc(text); }},
      {"GetModification", 142, [](CZVDATABASE& d) { EXPECT_EQ(d.GetModification(), 0); }},
      {"Poll", 141, [](CZVDATABASE& d) { EXPECT_EQ(d.Poll(), 1); }},
      {"GetUserNb", 112, [](CZVDATABASE& d) { d.GetUserNb(); }},
      {"GetUserIDName", 181, [&](CZVDATABASE& d) { d.GetUserIDName(0, text); }},
      {"GetUserConnected", 182, [&](CZVDATABASE& d) { d.GetUserConnected(&a, &b); }},
      {"SendMessage", 179, [](CZVDATABASE& d) { d.SendMessageA(0, "hello"); }},
      {"ReceiveMessage", 180, [&](CZVDATABASE& d) { EXPECT_EQ(d.ReceiveMessage(&a, text), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The argument 7 is planted along with the marker, so the later check for 0 proves that the
    // slot also resets the argument and does not just write its operation code.
    Engine().SetCurrentOperation(kMarker, 7);
    c.slot(db);
    EXPECT_EQ(Engine().GetCurrentOperation(), c.code);
    EXPECT_EQ(Engine().GetCurrentArgument(), 0);
    // A count above 0 here would mean that the slot entered the engine and returned without
    // leaving it.
    EXPECT_EQ(Engine().BusyCount(), 0);
  }
}

// The same promise on the error path: when a slot raises, its operation code stays recorded and
// the busy count is still back at 0.
TEST_F(SlotsTest, AFailingSlotHasLeftTheEngine) {
  struct Case {
    const char* what;
    int16_t code;
    short error;
    Slot slot;
  };
  PATHREF p{};
  // An error of 0 in a row means that the exact code is not pinned down, just that there must be
  // one. Neighbouring rows have different operation codes (195, 219, 104), so a code left over
  // from the row before cannot satisfy the check although no marker is planted here.
  const Case cases[] = {
      {"GetLink of link 0", 195, -2430, [&](CZVDATABASE& d) { d.GetLink(0, &p); }},
      {"SynchroEndIntegration outside one", 219, 0, [](CZVDATABASE& d) { d.SynchroEndIntegration(); }},
      {"SetLen past the file's limit", 104, 0, [](CZVDATABASE& d) { d.SetLen(0xFFFFFFF0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CodeOf runs the call and hands back the code it raised, or 0 when it raised nothing, so the
    // loop goes on after a failure.
    const short code = CodeOf([&] { c.slot(db); });
    if (c.error != 0) {
      EXPECT_EQ(code, c.error);
    }
    // This check carries the rows whose error is 0. Without it, a slot that wrongly succeeded
    // would pass them.
    EXPECT_NE(code, 0);
    EXPECT_EQ(Engine().GetCurrentOperation(), c.code);
    EXPECT_EQ(Engine().BusyCount(), 0);
  }
}

// A link that is absent is an ordinary answer of 0, not an error, unlike link number 0, which
// GetLink refuses with -2430.
TEST_F(SlotsTest, ANullPathRemovesALinkAndAMissingLinkIsZero) {
  const PATHREF target = PathRef(scratch.At("linked.zv"));
  PATHREF got{};
  db.SetLink(3, &target);
  // An assertion that stops the test: if the link was never stored, finding it gone after the
  // removal would prove nothing.
  ASSERT_EQ(db.GetLink(3, &got), 1);
  EXPECT_STREQ(got.path, target.path);
  db.SetLink(3, nullptr);
  EXPECT_EQ(db.GetLink(3, &got), 0);
  // The removed link also leaves the count, so the lookup by position finds nothing at 0 and
  // answers 0 without raising.
  EXPECT_EQ(db.GetNbLink(), 0);
  int32_t link = 0;
  EXPECT_EQ(db.GetLinkInd(0, &link, &got), 0);
}

// The null check has to come before the slot records its operation. That is why both the error and
// the untouched marker are tested: a slot that checked too late would still give -2430 but would
// have overwritten 999.
TEST_F(SlotsTest, ANullOutputIsRefusedBeforeAnyCall) {
  int32_t link = 0;
  // Where a slot takes two outputs, as GetUserConnected and SetPath do, both are null at once, so
  // these rows do not tell which of them is tested.
  const Slot slots[] = {
      [](CZVDATABASE& d) { d.GetName(nullptr); },
      [](CZVDATABASE& d) { d.GetFullName(nullptr); },
      [](CZVDATABASE& d) { d.GetLink(1, nullptr); },
      [&](CZVDATABASE& d) { d.GetLinkInd(0, &link, nullptr); },
      [](CZVDATABASE& d) { d.GetServeurDesc(nullptr); },
      [](CZVDATABASE& d) { d.GetUserNameA(nullptr); },
      [](CZVDATABASE& d) { d.GetUserIDName(0, nullptr); },
      [](CZVDATABASE& d) { d.GetUserConnected(nullptr, nullptr); },
      [](CZVDATABASE& d) { d.GetPath(".\\a", nullptr); },
      [](CZVDATABASE& d) { d.SetPath(nullptr, nullptr); },
  };
  int n = 0;
  for (const Slot& slot : slots) {
    // The slots have no names here, so a failure is reported by its position in the list, counted
    // from 0.
    SCOPED_TRACE(n++);
    Engine().SetCurrentOperation(kMarker, 7);
    EXPECT_EQ(CodeOf([&] { slot(db); }), -2430);
    EXPECT_EQ(Engine().GetCurrentOperation(), kMarker);
    EXPECT_EQ(Engine().BusyCount(), 0);
  }
}

// These getters must leave no trace in the engine's record. The marker is planted once at the top
// and checked once at the end, so any call in between that recorded a code would show, though not
// which one it was.
TEST_F(SlotsTest, DirectAnswersComeFromTheOpenDatabaseWithoutACode) {
  Engine().SetCurrentOperation(kMarker, 7);
  EXPECT_EQ(db.GetBaseVers(), 0x60000);
  EXPECT_EQ(db.GetBaseResVers(), 0x60000);
  EXPECT_EQ(db.GetFileVers(), 3);
  EXPECT_EQ(db.GetFileResVers(), 3);
  EXPECT_EQ(db.GetCreator(), static_cast<int32_t>(dbtest::kCreator));
  EXPECT_EQ(db.GetType(), static_cast<int32_t>(dbtest::kType));
  EXPECT_EQ(db.GetResId(), dbtest::kResource);
  EXPECT_EQ(db.GetInstance(), Module());
  EXPECT_EQ(db.GetAcces(), 1);
  EXPECT_EQ(db.GetUser(), 0);
  EXPECT_EQ(db.GetAuxMaxField(), 0);
  EXPECT_EQ(db.GetAuxNbField(), 0);
  char name[300] = "x";
  db.GetName(name);
  EXPECT_STREQ(name, "shop.zv");
  PATHREF full{};
  db.GetFullName(&full);
  EXPECT_STREQ(full.path, std::filesystem::absolute(path).c_str());
  // The buffer still holds "shop.zv" from GetName, so an empty result proves that the slot wrote
  // the terminating zero itself.
  db.GetUserNameA(name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(db.GetInterface(), 2);
  db.SetInterface(4);
  EXPECT_EQ(db.GetInterface(), 4);
  db.SetAuxDataCreator(77);
  EXPECT_EQ(db.GetAuxDataCreator(), 77);
  // The two modes are called without comparing their values; they are here so that the marker
  // check below covers them too.
  db.GetMode();
  db.GetCreatMode();
  EXPECT_EQ(Engine().GetCurrentOperation(), kMarker);
  EXPECT_EQ(Engine().BusyCount(), 0);
}

// A bad description does not prevent opening: both Open calls run outside CodeOf, and the error
// appears when a version is asked for. Too short gives -2001, missing gives -2000.
TEST_F(ObjectsTest, AResourceVersionOfAMissingOrShortDescriptionIsRefused) {
  // A ZORV too short for the file version: its first word only.
  const std::vector<uint8_t> word = {0, 0, 6, 0};
  auto short_module = descbuild::WriteModule(scratch.At("short.res"), {{"ZORV", word}}, 9);
  CZVDATABASE db(nullptr);
  db.Open(short_module.get(), 9, &ref, ZorvikCore::kAppOpenExclusive, nullptr);
  // The four bytes 0, 0, 6, 0 read as a little-endian word are 0x00060000, so the base version is
  // there although the file version after it is not.
  EXPECT_EQ(db.GetBaseResVers(), 0x60000);
  EXPECT_EQ(CodeOf([&] { db.GetFileResVers(); }), -2001);
  db.Close();
  // The same object is opened again, now with resource 0 in place of the 9 written above, and this
  // time even the base version has nothing to be read from.
  db.Open(Module(), 0, &ref, ZorvikCore::kAppOpenExclusive, nullptr);
  EXPECT_EQ(CodeOf([&] { db.GetBaseResVers(); }), -2000);
}

// The object is constructed but never opened before the loop, and each slot in the list must
// answer -2013.
TEST_F(ObjectsTest, EverySlotOfAClosedObjectIsRefusedBeforeAnyEngineCall) {
  CZVDATABASE db(&factory);
  PATHREF p{};
  char text[300] = {};
  int16_t a = 0, b = 0;
  int32_t link = 0;
  // The arguments are deliberately usable, with real buffers for the outputs. With a null output a
  // slot could fail with -2430 instead, and the test would not show that the closed state is what
  // refuses the call.
  const Slot slots[] = {
      [](CZVDATABASE& d) { d.GetRef(); },
      [](CZVDATABASE& d) { d.GetVrac(0); },
      [](CZVDATABASE& d) { d.GetFile(0); },
      [](CZVDATABASE& d) { d.GetIndex(0); },
      [](CZVDATABASE& d) { d.GetNbVrac(); },
      [](CZVDATABASE& d) { d.GetNbFile(); },
      [](CZVDATABASE& d) { d.GetNbIndex(); },
      [&](CZVDATABASE& d) { d.SetLink(1, &p); },
      [&](CZVDATABASE& d) { d.GetLink(1, &p); },
      [](CZVDATABASE& d) { d.GetNbLink(); },
      [&](CZVDATABASE& d) { d.GetLinkInd(0, &link, &p); },
      [](CZVDATABASE& d) { d.SetCache(1); },
      [](CZVDATABASE& d) { d.SetLen(1); },
      [](CZVDATABASE& d) { d.GetLen(); },
      [](CZVDATABASE& d) { d.GetFree(); },
      [](CZVDATABASE& d) { d.SetGrowSize(1); },
      [](CZVDATABASE& d) { d.GetGrowSize(); },
      [](CZVDATABASE& d) { d.GetBaseVers(); },
      [](CZVDATABASE& d) { d.GetBaseResVers(); },
      [](CZVDATABASE& d) { d.GetFileVers(); },
      [](CZVDATABASE& d) { d.GetFileResVers(); },
      [](CZVDATABASE& d) { d.GetCreator(); },
      [](CZVDATABASE& d) { d.GetType(); },
      [](CZVDATABASE& d) { d.GetMode(); },
      [](CZVDATABASE& d) { d.GetCreatMode(); },
      [&](CZVDATABASE& d) { d.GetName(text); },
      [&](CZVDATABASE& d) { d.GetFullName(&p); },
      [](CZVDATABASE& d) { d.GetResId(); },
      [](CZVDATABASE& d) { d.GetInstance(); },
      [](CZVDATABASE& d) { d.GetAcces(); },
      [](CZVDATABASE& d) { d.SetInterface(2); },
      [](CZVDATABASE& d) { d.GetInterface(); },
      [](CZVDATABASE& d) { d.Replicate(); },
      [](CZVDATABASE& d) { d.GetReplication(); },
      [](CZVDATABASE& d) { d.SetReplication(1); },
      [](CZVDATABASE& d) { d.SynchroEndExtraction(0); },
      [](CZVDATABASE& d) { d.SynchroEndIntegration(); },
      [](CZVDATABASE& d) { d.IsInSynchroExtraction(); },
      [](CZVDATABASE& d) { d.IsInSynchroIntegration(); },
      [](CZVDATABASE& d) { d.PurgeLog(0); },
      [](CZVDATABASE& d) { d.UnSynchronize(); },
      [&](CZVDATABASE& d) { d.GetServeurDesc(text); },
      [](CZVDATABASE& d) { d.GetModification(); },
      [](CZVDATABASE& d) { d.GetAuxMaxField(); },
      [](CZVDATABASE& d) { d.GetAuxNbField(); },
      [&](CZVDATABASE& d) { d.GetPath(".\\a", &p); },
      [&](CZVDATABASE& d) { d.SetPath(&p, text); },
      [&](CZVDATABASE& d) { d.GetMultimediaPath("a", &p, &p); },
      [](CZVDATABASE& d) { d.Poll(); },
      [](CZVDATABASE& d) { d.GetUserNb(); },
      [](CZVDATABASE& d) { d.GetUser(); },
      [&](CZVDATABASE& d) { d.GetUserNameA(text); },
      [&](CZVDATABASE& d) { d.GetUserIDName(0, text); },
      [&](CZVDATABASE& d) { d.GetUserConnected(&a, &b); },
      [](CZVDATABASE& d) { d.SendMessageA(0, "x"); },
      [&](CZVDATABASE& d) { d.ReceiveMessage(&a, text); },
      [](CZVDATABASE& d) { d.GetSqlDatabaseType(); },
      [&](CZVDATABASE& d) { d.GetSqlServeur(text); },
      [&](CZVDATABASE& d) { d.GetSqlDatabase(text); },
      [](CZVDATABASE& d) { d.ValidateSqlSchema(); },
      [](CZVDATABASE& d) { d.ValidateSqlSysSchema(); },
      [](CZVDATABASE& d) { d.ValidateSqlFileSchema(0); },
      [](CZVDATABASE& d) { d.ValidateSqlVracSchema(0); },
      [](CZVDATABASE& d) { d.ContrainteSqlCreate(); },
      [](CZVDATABASE& d) { d.ContrainteSqlDelete(); },
      [](CZVDATABASE& d) { d.IndexSqlCreate(); },
      [](CZVDATABASE& d) { d.IndexSqlDelete(); },
      [](CZVDATABASE& d) { d.ContrainteSqlUpdateLink(); },
  };
  // Another database's recorded code stays as it is.
  int16_t other = -1;
  // This database is opened through the plain handle functions and gets the marker. If a slot of
  // the closed object reached this handle and recorded its code there, the check after the loop
  // would find the marker gone.
  ASSERT_EQ(Open(path, &other), 0);
  GetBaseObject(other).SetCurrentOperation(kMarker, 7);
  int n = 0;
  for (const Slot& slot : slots) {
    SCOPED_TRACE(n++);
    EXPECT_EQ(CodeOf([&] { slot(db); }), -2013);
  }
  EXPECT_EQ(GetBaseObject(other).GetCurrentOperation(), kMarker);
  Recorder recorder;
  EXPECT_EQ(CodeOf([&] { db.Attach(&recorder); }), -2013) << "the registration needs the database";
  // Not everything is refused on a closed object: IsOpen answers 0, and Close and NotifyAbort may
  // be called freely. They run outside CodeOf, so raising would fail the test.
  EXPECT_EQ(db.IsOpen(), 0);
  db.Close();
  db.NotifyAbort();
  EXPECT_EQ(ZV_Ferme(other), 0);
  // The refused observer was not attached: it hears no closing.
  OpenShop(db);
  // Had the refused Attach kept the recorder in a list all the same, this closing would reach it
  // and its list would not be empty.
  db.Close();
  EXPECT_TRUE(recorder.heard.empty());
}

// The SQL component is not there: the library's engine answers its two
// questions with nothing and refuses the other slots.
TEST_F(SlotsTest, TheSqlSlotsAnswerAsTheEngineDoes) {
  EXPECT_EQ(db.GetSqlDatabaseType(), 0);
  char text[300];
  // The buffer is filled with 'x' and has no zero in it, so reading back an empty string shows
  // that GetSqlServeur wrote one at the start.
  std::memset(text, 'x', sizeof text);
  db.GetSqlServeur(text);
  EXPECT_STREQ(text, "");
  // A sample of the SQL slots: one validation, one constraint and one index call. Their -2430 is
  // the code that null outputs get too, so the number alone does not tell the two causes apart.
  for (const Slot& slot : {Slot([](CZVDATABASE& d) { d.ValidateSqlSchema(); }),
                           Slot([](CZVDATABASE& d) { d.ContrainteSqlCreate(); }),
                           Slot([](CZVDATABASE& d) { d.IndexSqlDelete(); })})
    EXPECT_EQ(CodeOf([&] { slot(db); }), -2430);
}

}  // namespace
