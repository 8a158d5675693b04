// What record, file and index slots leave on the engine: the operation
// code recorded, the busy count back after a failure, the index word a
// relative read hands over, and no entry where the slot does nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "capi/library_engine.h"
#include "capi/library_entry.h"
#include "objects_fixture.h"

namespace objtest {
namespace {

// The library's engine, keeping the index word of each relative read.
class SpyEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  // Static because the engine is made by the library through the entry maker, and the test holds
  // no pointer to it.
  static inline int16_t last_index = -1;
  int16_t ReadRelative(int16_t index, int32_t offset, void* record, uint32_t* moved, ZorvikCore::RECORDPOS* pos,
                       int32_t* end) override {
    // Taken before the base call, since a successful read changes the index word in pos.
    last_index = pos->index;
    return LibraryEngine::ReadRelative(index, offset, record, moved, pos, end);
  }
  // Registrations of files for notifications, less those given back.
  static inline int registered = 0;
  void RegisterFile(int16_t file) override {
    ++registered;
    LibraryEngine::RegisterFile(file);
  }
  void UnRegisterFile(int16_t file) override {
    --registered;
    LibraryEngine::UnRegisterFile(file);
  }
};

// SetLibraryEntryMaker takes this function, so the spy is made wherever the library would make its
// own engine for a handle.
BaseEntry MakeSpyEntry(int16_t handle) { return MakeBaseEntry<SpyEngine>(handle, GetInitContext()); }

class RecordSlotsTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // Has to come before OpenShop: an engine made earlier would be the library's plain one, and
    // the spy's counters would stay still.
    SetLibraryEntryMaker(MakeSpyEntry);
    OpenShop(db);
    ShopRecord item(0, &db);
    for (int32_t code : {1, 2, 3}) {
      std::memcpy(item.bytes.data(), &code, 4);
      item.Write();
    }
  }
  void TearDown() override {
    db.Close();
    // Takes the spy maker out again once the database is closed, so that later tests do not open
    // on it.
    SetLibraryEntryMaker(nullptr);
    ObjectsTest::TearDown();
  }
  ZorvikCore::CZORVIK& Engine() { return GetBaseObject(db.GetRef()); }
  CZVINDEX& ByCode() { return db.GetIndex(0); }

  CZVDATABASE db{&factory};
};

TEST_F(RecordSlotsTest, AfterInvalPosTheEngineLooksTheRecordUpAgain) {
  ShopRecord item(0, &db);
  // The record goes from code 1 to 2 with index word 0, then from 2 to 3 with the mark left by
  // InvalPos, and back to 2 with 0 again.
  item.First(ByCode());
  uint32_t moved = 0;
  item.ReadRelative(ByCode(), 1, &moved);
  EXPECT_EQ(SpyEngine::last_index, 0);
  item.InvalPos();
  item.ReadRelative(ByCode(), 1, &moved);
  EXPECT_EQ(SpyEngine::last_index, ZorvikCore::kLookUpAgainIndex);
  // The successful read cleared the mark.
  item.ReadRelative(ByCode(), -1, &moved);
  EXPECT_EQ(SpyEngine::last_index, 0);
}

TEST_F(RecordSlotsTest, FailuresRecordTheirCodeAndLeaveTheEngine) {
  ShopRecord item(0, &db);
  ShopRecord unpositioned(0, &db);
  struct Case {
    const char* name;
    std::function<void()> call;
    int16_t code;
    short failure;
  };
  // Cases run in this order on the same item. Key 0x7F7F7F7F is in no record, so the equal read
  // fails after code 17 is recorded. The unpositioned calls keep code 0, as they fail before
  // recording anything. The Add case shows 5, the code of its own First, because Add refuses a
  // permanent index before it records its own.
  const Case cases[] = {
      {"equal", [&] { std::memset(item.bytes.data(), 0x7F, 4); item.ReadEqual(ByCode()); }, 17, -2607},
      {"set pos", [&] { item.SetPos(ByCode(), 3); }, 123, ZorvikCore::kErrBadPosition},
      {"update", [&] { unpositioned.Update(); }, 0, ZorvikCore::kErrBadPosition},
      {"protection", [&] { unpositioned.GetProtection(); }, 0, ZorvikCore::kErrBadPosition},
      {"add", [&] { item.First(ByCode()); item.Add(ByCode()); }, 5, ZorvikCore::kErrBadIndexNumber},
      {"file index", [&] { db.GetFile(0).GetIndex(5); }, 126, ZorvikCore::kErrBadIndexNumber},
  };
  for (const Case& c : cases) {
    // Clears what the previous case recorded, or a call that records nothing would show that older
    // code.
    Engine().SetCurrentOperation(0, 0);
    const uint16_t busy = Engine().BusyCount();
    EXPECT_EQ(CodeOf(c.call), c.failure) << c.name;
    EXPECT_EQ(Engine().GetCurrentOperation(), c.code) << c.name;
    EXPECT_EQ(Engine().BusyCount(), busy) << c.name;
  }
}

TEST_F(RecordSlotsTest, LocksOutsideSharedModeDoNotEnter) {
  ShopRecord item(0, &db);
  item.First(ByCode());
  // 99 is a marker: a lock slot that entered the engine would replace it with its own code.
  Engine().SetCurrentOperation(99, 0);
  item.Lock(1);
  item.Unlock(1);
  EXPECT_EQ(item.IsLockMo(), 0);
  db.GetFile(0).Lock(1);
  db.GetFile(0).LockRecord(1, item.GetPos());
  ByCode().Lock(item.GetPos(), 1);
  EXPECT_EQ(Engine().GetCurrentOperation(), 99) << "no lock slot reached the engine";
}

// The tests need an observer that is attached, not one that reacts.
class Silent : public COBSERVER {
 public:
  void Update(COBSERVABLE*, int16_t, void*) override {}
};

TEST_F(RecordSlotsTest, EachObserverOfAPermanentFileRegistersItOnce) {
  // The counter is static and outlives a single test, so it starts again from zero here.
  SpyEngine::registered = 0;
  Silent a, b;
  CZVFILE& file = db.GetFile(0);
  // Registrations are counted per observer and not per file: two on one file give 2, and each
  // Detach gives one back.
  file.Attach(&a);
  file.Attach(&b);
  EXPECT_EQ(SpyEngine::registered, 2);
  file.Detach(&a);
  EXPECT_EQ(SpyEngine::registered, 1);
  file.Detach(&b);
  EXPECT_EQ(SpyEngine::registered, 0);
  // The engine hears nothing of a temporary file's observers.
  DEFFILEINDEX definition{};
  definition.segments[0] = {0, 4, 2};
  std::unique_ptr<CZVFILE> temp(db.CreateFileA(16, 1, &definition));
  temp->Attach(&a);
  EXPECT_EQ(SpyEngine::registered, 0);
  // Detached while both the file and the observer still exist; temp is destroyed first at the end
  // of the scope.
  temp->Detach(&a);
}

}  // namespace
}  // namespace objtest
