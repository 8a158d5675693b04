// Opening and closing through the database object: the child objects made
// at open and the failures an open lives with, and a close that tells its
// observers first, refuses to run inside a call and survives a failure.
#include <gtest/gtest.h>

#include <stdexcept>

#include "capi/notify.h"
#include "capi/zv_acces.h"
#include "capi/zv_base.h"
#include "capi/zv_temp.h"
#include "objects_fixture.h"

namespace {

using namespace objtest;

TEST_F(ObjectsTest, AnOpenMakesOneObjectPerVracFileAndIndexAndReadsTheVracsThatExist) {
  // Written before the open, because it is the open that reads existing vracs into their objects.
  WriteVrac(1, {7, 0, 0, 0, 9, 0, 0, 0});
  CZVDATABASE db(&factory);
  OpenShop(db);
  ASSERT_TRUE(db.IsOpen());
  EXPECT_GE(db.GetRef(), 0);
  EXPECT_EQ(db.GetNbVrac(), 2);
  EXPECT_EQ(db.GetNbFile(), 2);
  EXPECT_EQ(db.GetNbIndex(), 2);
  auto& unwritten = static_cast<ShopVrac&>(db.GetVrac(0));
  auto& written = static_cast<ShopVrac&>(db.GetVrac(1));
  EXPECT_EQ(unwritten.bytes[0], kUnread) << "a vrac that does not exist is not read";
  EXPECT_EQ(written.bytes, (std::array<uint8_t, 8>{7, 0, 0, 0, 9, 0, 0, 0}));
  EXPECT_EQ(written.GetVracNum(), 1);
  EXPECT_EQ(&written.GetDatabase(), &db);
  EXPECT_EQ(db.GetFile(1).GetFileNum(), 1);
  EXPECT_EQ(&db.GetFile(1).GetDatabase(), &db);
  EXPECT_EQ(db.GetIndex(1).GetIndexNum(), 1);
  EXPECT_EQ(db.GetIndex(1).GetFileNum(), 1);
  // Numbers run from 0 to the count less one; outside that range the getters throw
  // std::out_of_range instead of raising a library code.
  EXPECT_THROW(db.GetVrac(2), std::out_of_range);
  EXPECT_THROW(db.GetFile(2), std::out_of_range);
  EXPECT_THROW(db.GetIndex(-1), std::out_of_range);
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(OpenCount(), 0);
}

// Without a factory, a description, or a description of the database's own
// file version, the database opens with no child object.
TEST_F(ObjectsTest, AnOpenWithoutAMatchingDescriptionMakesNoChildObject) {
  // Stored under the same resource number as the fixture's description, so the lookup succeeds and
  // the file version makes the difference. The module must outlive the loop, whose last case uses
  // it.
  auto other = descbuild::WriteModule(scratch.At("other.res"), descbuild::Build(Shop(4)), dbtest::kResource);
  struct Case {
    const char* what;
    HINSTANCE module;
    int16_t resource;
    bool with_factory;
  };
  for (const Case& c :
       {Case{"no factory", Module(), dbtest::kResource, false}, Case{"resource 0", Module(), 0, true},
        Case{"another file version", other.get(), dbtest::kResource, true}}) {
    SCOPED_TRACE(c.what);
    // Lives for one round: its destructor closes the database, which the next round opens
    // exclusively again.
    CZVDATABASE db(c.with_factory ? &factory : nullptr);
    db.Open(c.module, c.resource, &ref, ZorvikCore::kAppOpenExclusive, nullptr);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_THROW(db.GetVrac(0), std::out_of_range);
    EXPECT_THROW(db.GetFile(0), std::out_of_range);
    EXPECT_THROW(db.GetIndex(0), std::out_of_range);
    // This count does not depend on the child objects: it stays 2 when there are none.
    EXPECT_EQ(db.GetNbFile(), 2);
  }
  EXPECT_EQ(OpenCount(), 0) << "each object closed its database when it went";
}

TEST_F(ObjectsTest, TheFactoryOfOpenReplacesTheOneOfTheConstructor) {
  CZVDATABASE db(nullptr);
  // With no factory yet there is nothing to make the record with, hence the code -2013.
  EXPECT_EQ(CodeOf([&] { db.CreateRecord(0); }), -2013);
  OpenShop(db, &factory);
  EXPECT_EQ(db.GetVrac(0).GetVracNum(), 0);
  CZVRECORD* record = db.CreateRecord(1);
  EXPECT_EQ(record->GetFileNum(), 1);
  // A record from CreateRecord belongs to the caller, unlike the child objects, which the database
  // object deletes at close.
  delete record;
}

TEST_F(ObjectsTest, AVracOfAnotherLengthIsSkippedAtOpen) {
  WriteVrac(0, {1, 2, 3, 4}, 0);  // shorter than the application's buffer: -2419
  WriteVrac(1, {5, 0, 0, 0, 6, 0, 0, 0});
  CZVDATABASE db(&factory);
  OpenShop(db);
  EXPECT_EQ(static_cast<ShopVrac&>(db.GetVrac(0)).bytes[0], kUnread);
  EXPECT_EQ(static_cast<ShopVrac&>(db.GetVrac(1)).bytes[0], 5) << "the next vrac is still read";
  // The open swallowed this failure; an explicit Read of the same vrac raises it to the caller.
  EXPECT_EQ(CodeOf([&] { db.GetVrac(0).Read(); }), -2419);
}

// The failures an open lives with leave it open with the objects made so
// far; any other closes the database again and reaches the caller.
TEST_F(ObjectsTest, AnOpenLivesWithTheNumberCodesAndClosesForAnyOther) {
  // number is the vrac or index at which the factory fails. vracs and indexes tell how many
  // objects of each kind the open leaves behind, and are looked at only when stays_open is true.
  struct Case {
    const char* what;
    bool at_vrac;
    int16_t number;
    short code;
    bool stays_open;
    size_t vracs, indexes;
  };
  // Objects are made in the order vracs, files, indexes. A failure with -2374 at index 1 therefore
  // leaves both vracs and index 0. Of the codes at a vrac, -2376 ends only the vracs, so failing
  // at vrac 1 leaves one vrac and still both indexes, while -2419 at vrac 0 ends the making of
  // objects altogether and leaves none.
  for (const Case& c : {Case{"-2374 at an index", false, 1, -2374, true, 2, 1},
                        Case{"-2426 at an index", false, 0, -2426, true, 2, 0},
                        Case{"-2419 at an index", false, 1, -2419, true, 2, 1},
                        Case{"-2376 at a vrac goes on with the files", true, 1, -2376, true, 1, 2},
                        Case{"-2419 at a vrac", true, 0, -2419, true, 0, 0},
                        Case{"-2001 at an index", false, 1, -2001, false, 0, 0},
                        Case{"-100 at a vrac", true, 0, -100, false, 0, 0}}) {
    SCOPED_TRACE(c.what);
    ShopFactory failing;
    // Raises from inside the factory, at the moment the open asks for object n, so the objects of
    // lower numbers already exist.
    auto fail = [&](int16_t n) {
      if (n == c.number) Raise(c.code);
    };
    (c.at_vrac ? failing.on_vrac : failing.on_index) = fail;
    CZVDATABASE db(&failing);
    // CodeOf gives 0 when nothing is raised, which is what a tolerated failure must look like to
    // the caller.
    EXPECT_EQ(CodeOf([&] { OpenShop(db); }), c.stays_open ? 0 : c.code);
    EXPECT_EQ(db.IsOpen() != 0, c.stays_open);
    EXPECT_EQ(OpenCount(), c.stays_open ? 1 : 0);
    if (!c.stays_open) continue;
    for (int16_t n = 0; n < 2; ++n) {
      // A missing object shows as std::out_of_range, which is turned into code 1 here so that
      // CodeOf can compare it: 0 for a number below the expected count, 1 from there on.
      EXPECT_EQ(CodeOf([&] {
                  try {
                    db.GetVrac(n);
                  } catch (const std::out_of_range&) {
                    Raise(1);
                  }
                }),
                n < static_cast<int16_t>(c.vracs) ? 0 : 1);
      EXPECT_EQ(CodeOf([&] {
                  try {
                    db.GetIndex(n);
                  } catch (const std::out_of_range&) {
                    Raise(1);
                  }
                }),
                n < static_cast<int16_t>(c.indexes) ? 0 : 1);
    }
  }
}

TEST_F(ObjectsTest, OpenOrCreateWhileOpenIsRefusedAndChangesNothing) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  const int16_t handle = db.GetRef();
  // The refusal must come before anything is released: the handle, the vrac objects and the open
  // count are checked to be unchanged below.
  EXPECT_EQ(CodeOf([&] { OpenShop(db); }), -2618);
  const PATHREF elsewhere = PathRef(scratch.At("new.zv"));
  EXPECT_EQ(CodeOf([&] {
              db.Create(Module(), dbtest::kResource, &elsewhere, ZorvikCore::kAppOpenShared, 1, 2, 1 << 16);
            }),
            -2618);
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path));
  EXPECT_EQ(db.GetRef(), handle);
  EXPECT_EQ(db.GetVrac(1).GetVracNum(), 1);
  EXPECT_EQ(OpenCount(), 1);
  db.Close();
  // The same call as the refused one now succeeds, so it was the open state and not an argument
  // that stopped it.
  db.Create(Module(), dbtest::kResource, &elsewhere, ZorvikCore::kAppOpenShared, 1, 2, 1 << 16);
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path));
  EXPECT_FALSE(db.IsOpen()) << "a creation leaves the object closed";
}

// Null answers of the factory were skipped only by the deletion at close.
TEST_F(ObjectsTest, NullAnswersOfTheFactoryAreSkippedEverywhere) {
  // Vrac 0 has to exist in the file, or the open would have no reason to read it and the skipping
  // of its null object would go untested.
  WriteVrac(0, {1, 0, 0, 0, 2, 0, 0, 0});
  factory.null_vrac = 0;
  factory.null_index = 1;
  CZVDATABASE db(&factory);
  OpenShop(db);
  // An empty slot raises a library code of its own kind, -2376 for a vrac and -2374 for an index,
  // whereas a number out of range throws std::out_of_range.
  EXPECT_EQ(CodeOf([&] { db.GetVrac(0); }), -2376);
  EXPECT_EQ(CodeOf([&] { db.GetIndex(1); }), -2374);
  EXPECT_EQ(db.GetVrac(1).GetVracNum(), 1);
  // A vrac notification for the vrac without object reaches nobody.
  Recorder recorder;
  db.Attach(&recorder);
  ZorvikCore::CZORVIK& engine = GetBaseObject(db.GetRef());
  SendLibraryNotification(engine, false, 7, 0, 0, 0, 0, 0);
  // Code 30 goes to the database's own observers, which shows that delivery still works after the
  // dropped one.
  SendLibraryNotification(engine, false, 30, 0, 0, 0, 0, 0);
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].code, 30);
  db.Detach(&recorder);
  db.Close();
  EXPECT_FALSE(db.IsOpen());
}

TEST_F(ObjectsTest, NotificationsGoToTheFileOrVracTheyNameOrTheDatabase) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  Recorder on_db, on_file, on_vrac;
  db.Attach(&on_db);
  db.GetFile(1).COBSERVABLE::Attach(&on_file);
  db.GetVrac(0).Attach(&on_vrac);
  ZorvikCore::CZORVIK& engine = GetBaseObject(db.GetRef());
  // The code picks the receiver and the first number picks the object: 5 with 1 reaches file 1,
  // and 8 with 0 reaches vrac 0. Codes 1 and 42 also carry the number 1 but go to the database.
  for (int16_t code : {5, 8, 1, 42})
    SendLibraryNotification(engine, false, code, code == 8 ? 0 : 1, 104, -1, 0, 0);
  ASSERT_EQ(on_file.heard.size(), 1u);
  EXPECT_EQ(on_file.heard[0].source, &db.GetFile(1));
  EXPECT_EQ(on_file.heard[0].code, 5);
  ASSERT_EQ(on_vrac.heard.size(), 1u);
  EXPECT_EQ(on_vrac.heard[0].code, 8);
  ASSERT_EQ(on_db.heard.size(), 2u);
  EXPECT_EQ(on_db.heard[0].code, 1);
  EXPECT_EQ(on_db.heard[0].b, 104);
  EXPECT_EQ(on_db.heard[1].code, 42);
  // A number past the objects, and a failing observer, are dropped.
  SendLibraryNotification(engine, false, 4, 9, 0, 0, 0, 0);
  // The exception must not come out of SendLibraryNotification, since it would then pass through
  // the engine that is reporting.
  on_db.on_update = [](int16_t, int16_t, int16_t) { Raise(-2001); };
  SendLibraryNotification(engine, false, 1, 0, 100, -1, 0, 0);
  on_db.on_update = nullptr;
  // The recorder is destroyed before the database object, whose destructor still announces its
  // closing, so it is detached here.
  db.Detach(&on_db);
}

TEST_F(ObjectsTest, TheObserversHearTheClosingBeforeAnyChildGoes) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  Recorder recorder;
  int16_t vrac_seen = -1, file_seen = -1;
  // Reads the children while the closing is being announced. Had they gone already, the getters
  // would throw and both variables would stay at -1.
  recorder.on_update = [&](int16_t code, int16_t, int16_t) {
    if (code != 11) return;
    vrac_seen = static_cast<ShopVrac&>(db.GetVrac(1)).bytes[0];
    file_seen = db.GetFile(1).GetFileNum();
  };
  db.Attach(&recorder);
  db.Close();
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].code, 11);
  EXPECT_EQ(recorder.heard[0].source, &db);
  EXPECT_EQ(vrac_seen, kUnread);
  EXPECT_EQ(file_seen, 1);
  db.Close();
  EXPECT_EQ(recorder.heard.size(), 1u) << "a closed database closes nothing";
  // An observer that detaches after the close is not refused.
  db.Detach(&recorder);
  // This second closing is announced too, but the detached recorder no longer hears it and its
  // count stays at 1.
  OpenShop(db);
  db.Close();
  EXPECT_EQ(recorder.heard.size(), 1u);
}

// A close from inside a call on the database would free what the call
// uses: it does nothing, and the database stays open.
TEST_F(ObjectsTest, ACloseFromAnObserverInsideACallDoesNothing) {
  // A small file, so that inserting records soon makes the engine report from inside ZV_Acces.
  const std::string small = scratch.At("small.zv");
  ASSERT_EQ(Create(small, 102400), 0);
  const PATHREF small_ref = PathRef(small);
  CZVDATABASE db(&factory);
  db.Open(Module(), dbtest::kResource, &small_ref, ZorvikCore::kAppOpenExclusive, nullptr);
  Recorder recorder;
  int growths = 0;
  recorder.on_update = [&](int16_t code, int16_t, int16_t b) {
    if (b == 104 && code == 1) {
      ++growths;
      db.Close();
    }
  };
  db.Attach(&recorder);
  const int16_t handle = db.GetRef();
  // Stops at the first such report; the limit of 20000 ends the loop if none ever comes, and the
  // check on growths then fails.
  for (int32_t code = 1; growths == 0 && code < 20000; ++code) {
    std::array<uint8_t, 16> r{};
    std::memcpy(r.data(), &code, 4);
    // The insertion during which the observer calls Close must itself still succeed.
    ASSERT_EQ(ZV_Acces(handle, 2, 0, r.data()), 0);
  }
  EXPECT_GT(growths, 0);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.GetVrac(0).GetVracNum(), 0);

  // Nor does one from an observer of the closing itself.
  int closings = 0;
  // The nested Close must return without announcing again, or it would call this observer without
  // end. The outer one then finishes: one closing is counted and the database is closed.
  recorder.on_update = [&](int16_t code, int16_t, int16_t) {
    if (code != 11) return;
    ++closings;
    db.Close();
  };
  db.Close();
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(OpenCount(), 0);
}

}  // namespace
