// Scoped locks over a spy engine in the open-base table: what each lock
// object asks of the engine, when, and what is left after the database
// closes under it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capi/library_engine.h"
#include "capi/library_entry.h"
#include "objects/zv_lock.h"
#include "objects_fixture.h"

namespace {

using namespace objtest;

// Lock objects run against LockSpyEngine, which takes no lock and notes each request in a list for
// the tests to compare. LockTest installs the spy's maker before it opens the shop, so requests
// made through db end up there. The spy is steered by static fields: base_mode says whether the
// database counts as shared, and unlock_failure what an unlock raises. Being static, they are
// reset before each test. The constant here is a failure that an unlock must pass on.
constexpr short kRefused = -2501;

// The library's engine, shared, telling what it is asked to lock.
class LockSpyEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  struct Call {
    std::string what;
    int16_t number, mode;
    uint32_t position;
    bool operator==(const Call&) const = default;
  };
  // Static because the library makes the engine itself and the tests hold no pointer to it.
  static inline std::vector<Call> calls;
  static inline int16_t base_mode = 0;
  // Raised by each unlock while it is not 0.
  static inline short unlock_failure = 0;

  int16_t GetBaseMode() override { return base_mode; }
  void LockFile(int16_t file, int16_t mode) override { calls.push_back({"LockFile", file, mode, 0}); }
  void UnLockFile(int16_t file, int16_t mode) override { Unlocked({"UnLockFile", file, mode, 0}); }
  void LockRecord(int16_t file, int16_t mode, uint32_t position) override {
    calls.push_back({"LockRecord", file, mode, position});
  }
  void UnLockRecord(int16_t file, int16_t mode, uint32_t position) override {
    Unlocked({"UnLockRecord", file, mode, position});
  }
  void LockVrac(int16_t vrac, int16_t mode) override { calls.push_back({"LockVrac", vrac, mode, 0}); }
  void UnLockVrac(int16_t vrac, int16_t mode) override { Unlocked({"UnLockVrac", vrac, mode, 0}); }

 private:
  // The call is noted before the failure is raised, so refused unlocks are counted too.
  static void Unlocked(const Call& call) {
    calls.push_back(call);
    if (unlock_failure) Raise(unlock_failure);
  }
};

BaseEntry MakeSpyEntry(int16_t handle) { return MakeBaseEntry<LockSpyEngine>(handle, GetInitContext()); }

using Call = LockSpyEngine::Call;

class LockTest : public ObjectsTest {
 protected:
  // The base class creates the shop file before the spy is installed. The maker must be set before
  // OpenShop, because the engine is made when the database opens.
  void SetUp() override {
    ObjectsTest::SetUp();
    LockSpyEngine::calls.clear();
    LockSpyEngine::base_mode = 0;
    LockSpyEngine::unlock_failure = 0;
    SetLibraryEntryMaker(MakeSpyEntry);
    OpenShop(db);
  }
  // The database closes while the spy's maker is still set; the maker is then cleared so that
  // later tests get the library's own engine.
  void TearDown() override {
    db.Close();
    SetLibraryEntryMaker(nullptr);
    ObjectsTest::TearDown();
  }
  std::vector<Call>& Calls() { return LockSpyEngine::calls; }
  // A record of file 0 read at the record with that code.
  void WriteRecords() {
    // Two codes give First and Next different records to stand on.
    for (int32_t code : {1, 2}) {
      ShopRecord r(0, &db);
      std::memcpy(r.bytes.data(), &code, 4);
      r.Write();
    }
    // A write locks its file; those calls are not the test's.
    Calls().clear();
  }

  CZVDATABASE db{&factory};
};

// Each file class with its mode.
struct FileLockCase {
  int16_t mode;
  CZVLOCK* (*make)(CZVFILE&, int);
};

// Gives the constructors of the lock classes one plain function type, so that a class can be a
// value in the table of cases.
template <class Lock>
CZVLOCK* Make(CZVFILE& file, int now) {
  return new Lock(file, now);
}

class FileLockClasses : public LockTest, public ::testing::WithParamInterface<FileLockCase> {};

// The lock remembers whether it is held: a second Lock or Unlock asks nothing of the engine, and
// neither does the destructor after an Unlock.
TEST_P(FileLockClasses, LockAndUnlockCallTheEngineOnceEach) {
  const FileLockCase& c = GetParam();
  CZVFILE& file = db.GetFile(1);
  std::unique_ptr<CZVLOCK> lock(c.make(file, 0));
  EXPECT_TRUE(Calls().empty()) << "lockNow 0 takes nothing";
  lock->Lock();
  lock->Lock();
  EXPECT_EQ(Calls(), (std::vector<Call>{{"LockFile", 1, c.mode, 0}}));
  lock->Unlock();
  lock->Unlock();
  lock.reset();
  EXPECT_EQ(Calls(), (std::vector<Call>{{"LockFile", 1, c.mode, 0}, {"UnLockFile", 1, c.mode, 0}}));
}

TEST_P(FileLockClasses, ALockTakenAtOnceGoesWithItsObject) {
  const FileLockCase& c = GetParam();
  { std::unique_ptr<CZVLOCK> lock(c.make(db.GetFile(0), 1)); }
  EXPECT_EQ(Calls(), (std::vector<Call>{{"LockFile", 0, c.mode, 0}, {"UnLockFile", 0, c.mode, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, FileLockClasses,
                         ::testing::Values(FileLockCase{0, Make<CZVLOCKFILESH>}, FileLockCase{1, Make<CZVLOCKFILEEX>},
                                           FileLockCase{2, Make<CZVLOCKFILEDL>},
                                           FileLockCase{3, Make<CZVLOCKFILEMO>}));

TEST_F(LockTest, TheCreateLockSlotsMakeTheirModesClassesAndRefuseOthers) {
  WriteRecords();
  // The second argument of CreateLock is lockNow. The three accepted locks are made with 1 and the
  // refused ones with 0, which is why the engine has heard three calls at the end.
  std::unique_ptr<CZVLOCK> file_lock(db.GetFile(0).CreateLock(2, 1));
  EXPECT_NE(dynamic_cast<CZVLOCKFILEDL*>(file_lock.get()), nullptr);
  EXPECT_EQ(CodeOf([&] { delete db.GetFile(0).CreateLock(4, 0); }), -2430);
  std::unique_ptr<CZVLOCK> vrac_lock(db.GetVrac(1).CreateLock(3, 1));
  EXPECT_NE(dynamic_cast<CZVLOCKVRACMO*>(vrac_lock.get()), nullptr);
  // Vracs refuse 0 and 1, which files accept as modes.
  for (int16_t mode : {0, 1, 4, -1}) EXPECT_EQ(CodeOf([&] { delete db.GetVrac(1).CreateLock(mode, 0); }), -2430);
  ShopRecord r(0, &db);
  r.First(db.GetIndex(0));
  std::unique_ptr<CZVLOCK> read_lock(r.CreateLock(4, 1));
  EXPECT_NE(dynamic_cast<CZVLOCKRECORDRD*>(read_lock.get()), nullptr);
  EXPECT_EQ(CodeOf([&] { delete r.CreateLock(1, 0); }), -2430);
  EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(LockTest, ARecordLockReleasesTheRecordItWasTakenOnAfterTheRecordMoved) {
  WriteRecords();
  ShopRecord r(0, &db);
  r.First(db.GetIndex(0));
  const uint32_t first = static_cast<uint32_t>(r.GetPos());
  CZVLOCKRECORDMO lock(r, 1);
  // Moves the record to code 2 while the lock is held. The unlock must still name the position of
  // code 1, so the lock keeps its own copy of it.
  r.Next(db.GetIndex(0));
  ASSERT_NE(static_cast<uint32_t>(r.GetPos()), first);
  lock.Unlock();
  EXPECT_EQ(Calls(), (std::vector<Call>{{"LockRecord", 0, 3, first}, {"UnLockRecord", 0, 3, first}}));
}

TEST_F(LockTest, ALockHandedToARecordGoesWithItsReleaseLock) {
  WriteRecords();
  ShopRecord r(0, &db);
  r.First(db.GetIndex(0));
  // The record takes over the lock, which must come from new; nothing here deletes it.
  r.AddLock(new CZVLOCKRECORDRD(r, 1));
  EXPECT_EQ(Calls().size(), 1u);
  r.ReleaseLock();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].what, "UnLockRecord");
  EXPECT_EQ(Calls()[1].mode, 4);
}

TEST_F(LockTest, ACopyHoldsAsItsSourceDoesAndStartsWithoutOwners) {
  auto* lock = new CZVLOCKVRACMO(db.GetVrac(0), 1);
  // The count goes from 0 to 1, so the Release below brings it back to 0 and the lock destroys
  // itself, unlocking as it goes. It must not be touched after that.
  lock->AddRef();
  // The copy takes over the held state without asking the engine. That leaves one LockVrac and two
  // UnLockVrac calls, one from each object.
  auto* copy = new CZVLOCKVRACMO(*lock);
  EXPECT_EQ(copy->GetUseCount(), 0);
  lock->Release();
  delete copy;
  EXPECT_EQ(Calls(), (std::vector<Call>{{"LockVrac", 0, 3, 0}, {"UnLockVrac", 0, 3, 0}, {"UnLockVrac", 0, 3, 0}}));
}

TEST_F(LockTest, AnUnlockFailureIsRaisedByUnlockAndDroppedByTheDestructor) {
  LockSpyEngine::unlock_failure = kRefused;
  {
    CZVLOCKFILEEX lock(db.GetFile(0), 1);
    // A failed unlock leaves the lock marked as held, so the destructor asks again: one lock and
    // two unlocks make the three calls.
    EXPECT_EQ(CodeOf([&] { lock.Unlock(); }), kRefused);
  }
  // The destructor tried again and went on.
  EXPECT_EQ(Calls().size(), 3u);
  LockSpyEngine::unlock_failure = 0;
}

TEST_F(LockTest, NotLockedIsNoFailureOfAnObjectsUnlock) {
  // This code is swallowed by the Unlock of a vrac or a file, while kRefused below comes through
  // it.
  LockSpyEngine::unlock_failure = -2504;
  EXPECT_EQ(CodeOf([&] { db.GetVrac(0).Unlock(3); }), 0);
  EXPECT_EQ(CodeOf([&] { db.GetFile(0).Unlock(1); }), 0);
  LockSpyEngine::unlock_failure = kRefused;
  EXPECT_EQ(CodeOf([&] { db.GetVrac(0).Unlock(3); }), kRefused);
  LockSpyEngine::unlock_failure = 0;
}

TEST_F(LockTest, ADatabaseNotSharedTakesNoLock) {
  // With this mode neither locks taken at once nor a direct Unlock reach the engine.
  LockSpyEngine::base_mode = 1;
  CZVLOCKVRACMO vrac_lock(db.GetVrac(0), 1);
  CZVLOCKFILEMO file_lock(db.GetFile(0), 1);
  db.GetVrac(1).Unlock(3);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LockTest, LocksAndVracsOutliveTheirDatabasesClose) {
  WriteRecords();
  auto* vrac_lock = new CZVLOCKVRACMO(db.GetVrac(0), 1);
  auto* file_lock = new CZVLOCKFILESH(db.GetFile(1), 1);
  std::unique_ptr<CZVRECORD> record(db.CreateRecord(0));
  record->First(db.GetIndex(0));
  auto* record_lock = new CZVLOCKRECORDMO(*record, 1);
  std::unique_ptr<CZVVRAC> vrac(db.CreateVrac(1));
  vrac->AddLock(new CZVLOCKVRACMO(*vrac, 1));
  // From here on the list must stay empty: neither the close nor the objects left over may call
  // the engine's lock methods.
  Calls().clear();
  db.Close();
  // The close released the locks; the objects they name are gone.
  EXPECT_EQ(CodeOf([&] { vrac_lock->Lock(); }), -2013);
  // Locking after the close fails, but unlocking and deleting pass quietly, so owners can clean up
  // in any order relative to the close.
  vrac_lock->Unlock();
  delete vrac_lock;
  delete file_lock;
  EXPECT_EQ(CodeOf([&] { record_lock->Lock(); }), -2013);
  // The lock was built on the record, so it goes first.
  delete record_lock;
  record.reset();
  EXPECT_EQ(CodeOf([&] { vrac->Exist(); }), -2013);
  EXPECT_EQ(CodeOf([&] { vrac->Write(); }), -2013);
  EXPECT_EQ(CodeOf([&] { vrac->VracNotify(1, 7); }), -2013);
  // Unlike Exist, Write and VracNotify, Delete on the unbound vrac raises nothing.
  vrac->Delete();
  vrac.reset();
  EXPECT_TRUE(Calls().empty());
  // TearDown closes db, so it is given an open database again.
  OpenShop(db);
}

}  // namespace
