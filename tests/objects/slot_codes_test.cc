// Every slot of the record, file and index implementations: the operation
// code it leaves recorded, and the engine's busy counter after the call,
// also when the engine refuses to be entered (its counter at its limit).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

// The fixture's engine headers before the object API's names.
#include "objects_fixture.h"

#include "objects/object_access.h"
#include "objects/zv_lock.h"
#include "objects/zv_log.h"
#include "objects/zv_record_aux.h"
#include "objects/zv_sql.h"

namespace objtest {
namespace {

// No slot records this code.
constexpr int16_t kUnrecorded = 9999;
constexpr short kBusy = ZorvikCore::kErrCallsBusy;
// The counter is a 16-bit word, so it is full at 65535, and the engine refuses one more entry
// instead of wrapping to 0.
constexpr uint16_t kBusyLimit = std::numeric_limits<uint16_t>::max();

// A record's change-log entry, as the application's class makes one.
class RecordLog : public CZVLOG {
 public:
  // Gives the AddLog slot an entry built straight from a record, without going through GetLog.
  explicit RecordLog(const CZVRECORD& record) : CZVLOG(record) {}
};

// One row of a table. Check runs it twice, first with the engine free and then with its counter
// full, and the fields say what must come out of each run.
struct Slot {
  int slot;
  const char* name;
  int16_t code;  // left recorded by a call the engine takes
  short status;  // the failure that call raises, 0 for none
  // When false, the second run must end with the same status as the first. That also covers slots
  // that do reach the engine but raise nothing when refused, such as the destructors.
  bool enters;   // refused with kBusy while the engine takes no call
  std::function<void()> call;
  // Runs before the recorded code is reset and before the counter is filled, so it may use the
  // engine freely and leaves no trace in the result.
  std::function<void()> prepare = nullptr;
};

class SlotCodesTest : public ObjectsTest {
 protected:
  // Room for one auxiliary field.
  descbuild::Description ShopDescription() const override {
    descbuild::Description d = Shop();
    d.aux = {{4, 2, "A"}};
    return d;
  }
  // The database must be open before the items can be written and the auxiliary field defined. The
  // three items give the reads a neighbour to move to.
  void SetUp() override {
    ObjectsTest::SetUp();
    OpenShop(db);
    for (int32_t code : {1, 2, 3}) WriteItem(code);
    DEFAUXFIELD qty{4, 2, 1, "QTY"};
    File().SetAuxDataStruct(1, &qty);
  }
  // The temporary index, the temporary file and the record are given back while the database is
  // still open, then it is closed.
  void TearDown() override {
    temp_index.reset();
    temp_file.reset();
    item.reset();
    db.Close();
    ObjectsTest::TearDown();
  }
  ZorvikCore::CZORVIK& Engine() { return GetBaseObject(db.GetRef()); }
  CZVFILE& File() { return db.GetFile(0); }
  CZVINDEX& ByCode() { return db.GetIndex(0); }
  // Some slots, such as the Call hooks and the position state, are called on the implementation
  // object and not on the record.
  CRECORDIMPL& ItemImpl() { return ObjectAccess::Impl(*item); }
  // Uses a record of its own, so item keeps its position and contents when a prepare step adds a
  // record.
  void WriteItem(int32_t code) {
    ShopRecord r(0, &db);
    std::memcpy(r.bytes.data(), &code, 4);
    r.Write();
  }
  // Each call starts from a record on the first item and no
  // synchronisation open.
  void Fresh() {
    // Drops the index made by a previous CreateIndex call. This happens here, with the counter low
    // again, so that the engine can take the destruction.
    made.reset();
    // Made once and then kept, but made again after the slot that destroys it, so that row can run
    // twice and the Add row still finds an index.
    if (!temp_index) {
      DEFSSINDEX segment{0, 4, 2};
      temp_index.reset(ByCode().CreateIndex(0, &segment, nullptr, 0, 0, nullptr));
    }
    // Ends a synchronisation that an earlier slot may have left open. It is asked first, because
    // SynchroEnd fails when there is none.
    if (File().IsInSynchro()) File().SynchroEnd();
    // A new record each time, since slots may leave the old one destroyed, detached, deleted or
    // moved. First puts it on the lowest code still in the file.
    item = std::make_unique<ShopRecord>(0, &db);
    item->First(ByCode());
  }
  // The caller owns the file, and its destructor is itself a slot under test.
  std::unique_ptr<CZVFILE> NewTempFile() {
    DEFFILEINDEX definition{};
    definition.segments[0] = {0, 4, 2};
    return std::unique_ptr<CZVFILE>(db.CreateFileA(16, 1, &definition));
  }
  // The order matters: start afresh, prepare, mark the recorded code, fill the counter if this is
  // the refused run, note the counter, call, then compare. Marking earlier would let the setup's
  // own codes pass for the slot's.
  void Check(const Slot& s) {
    SCOPED_TRACE(testing::Message() << "slot " << s.slot << " " << s.name);
    for (bool busy : {false, true}) {
      Fresh();
      if (s.prepare) s.prepare();
      Engine().SetCurrentOperation(kUnrecorded, 0);
      // Enters without leaving until the counter stands at 65535, the state in which the engine
      // turns callers away.
      if (busy)
        while (Engine().BusyCount() < kBusyLimit) Engine().EnterCall();
      const uint16_t before = Engine().BusyCount();
      const short status = CodeOf(s.call);
      // Holds in both runs: a call that was taken must leave again, also after a failure, and a
      // refused one must not leave an entry it never made.
      EXPECT_EQ(Engine().BusyCount(), before) << (busy ? "refused" : "taken");
      // The counter is drained before the next Fresh, which needs the engine to read an item and
      // would itself be refused otherwise.
      if (busy) {
        while (Engine().BusyCount() > 0) Engine().LeaveCall();
        // GetIndex enters, so it must give kBusy here; GetPos does not, so it must still give 0. A
        // slot like GetSqlName, which fails without entering, keeps its own failure.
        EXPECT_EQ(status, s.enters ? kBusy : s.status) << "refused";
      } else {
        EXPECT_EQ(status, s.status);
        // Checked in the taken run only. A slot that records nothing leaves the marker 9999 in
        // place, which differs from one that records 0.
        EXPECT_EQ(Engine().GetCurrentOperation(), s.code);
      }
    }
  }
  // Runs every row and then checks the table itself: slot numbers must be distinct and cover 0 to
  // count - 1. With a count of 79, a row that is left out, repeated or numbered 79 fails the test.
  void CheckAll(const std::vector<Slot>& slots, int count) {
    std::set<int> seen;
    for (const Slot& s : slots) {
      EXPECT_TRUE(seen.insert(s.slot).second) << "slot " << s.slot << " twice";
      Check(s);
    }
    std::set<int> every;
    for (int n = 0; n < count; ++n) every.insert(n);
    EXPECT_EQ(seen, every);
  }

  // Declared before the objects that depend on it, so that it is destroyed after them.
  CZVDATABASE db{&factory};
  std::unique_ptr<ShopRecord> item;
  std::unique_ptr<CZVINDEX> temp_index, made;
  std::unique_ptr<CZVFILE> temp_file;
  std::unique_ptr<CZVLOG> log;
  std::unique_ptr<CZVRECORDAUX> aux;
  // Starts well above the codes 1 to 3 of the fixture. It is raised before each use, so every
  // record added by a prepare step has a code of its own: 101, 102 and so on.
  int32_t next_code = 100;
  // Shared by the slots and not cleared between them: GetIndexValue fills it before SetIndexValue
  // takes it back. Comparing it with itself in Cmp works whatever it holds.
  uint8_t key[32] = {};
  char text[1100] = {};
  DEFAUXFIELD fields[4] = {};
  DEFSSINDEX segments[16] = {};
};

// Short name that keeps the table rows on one line.
constexpr int16_t N = kUnrecorded;
// These name the failures the tables expect in an ordinary call: no identifier index on the file,
// a service that is refused, and no integration under way. They are separate from kBusy, which
// replaces them when an entering slot meets a full counter.
constexpr short kNoId = ZorvikCore::kErrNoExternalIdIndex;
constexpr short kRefused = ZorvikCore::kErrUnavailable;
constexpr short kNoIntegration = ZorvikCore::kErrNotIntegrating;

TEST_F(SlotCodesTest, EveryRecordSlot) {
  // Receives the step count of ReadRelative; its value is not checked here.
  uint32_t moved = 0;
  // A code of 0 means the slot recorded 0, while N means it recorded nothing. Synchronize records
  // 212 and then fails, so its entry comes before the check for an integration. Write prepares a
  // new code for each run. Delete removes the lowest record, so its prepare step adds one and the
  // later rows still find items to read. ReleaseLock, AddLog and CallEvalAuxData need an object
  // that their prepare steps make from the current item.
  CheckAll(
      {
          {0, "destructor", N, 0, false, [&] { item.reset(); }},
          {1, "Clone", N, 0, false, [&] { ShopRecord copy(*item); }},
          {2, "AttachDatabase", N, 0, false, [&] { item->AttachDatabase(db); }},
          {3, "DetachDatabase", N, 0, false, [&] { item->DetachDatabase(); }},
          {4, "AttachFile", N, 0, false, [&] { item->AttachFile(File()); }},
          {5, "GetDatabase", N, 0, false, [&] { item->GetDatabase(); }},
          {6, "GetFile", N, 0, false, [&] { item->GetFile(); }},
          {7, "GetIndex", 126, 0, true, [&] { item->GetIndex(0); }},
          {8, "GetNbIndex", 127, 0, true, [&] { item->GetNbIndex(); }},
          {9, "GetFileNum", N, 0, false, [&] { item->GetFileNum(); }},
          {10, "GetPos", N, 0, false, [&] { item->GetPos(); }},
          {11, "CreateLock", N, 0, false, [&] { delete item->CreateLock(3, 0); }},
          {12, "IsTemporary", N, 0, false, [&] { item->IsTemporary(); }},
          {13, "GetIndexValue", 131, 0, true, [&] { item->GetIndexValue(ByCode(), key); }},
          {14, "SetIndexValue", 133, 0, true, [&] { item->SetIndexValue(ByCode(), key); }},
          {15, "GetIdentifiant", 0, kNoId, true, [&] { item->GetIdentifiant(key); }},
          {16, "SetIdentifiant", 0, kNoId, true, [&] { item->SetIdentifiant(key); }},
          {17, "GetExternalIdentifiant", 0, kNoId, true, [&] { item->GetExternalIdentifiant(key); }},
          {18, "SetExternalIdentifiant", N, 0, false, [&] { item->SetExternalIdentifiant(key); }},
          {19, "GetExternalIdentifiantNbPart", N, 0, false, [&] { item->GetExternalIdentifiantNbPart(); }},
          {20, "GetExternalIdentifiantPart text", N, 0, false,
           [&] { item->GetExternalIdentifiantPart(key, 0, text); }},
          {21, "GetExternalIdentifiantPart value", N, 0, false,
           [&] { item->GetExternalIdentifiantPart(key, 0, static_cast<void*>(text)); }},
          {22, "SetExternalIdentifiantPart text", N, kRefused, false,
           [&] { item->SetExternalIdentifiantPart(key, 0, "1"); }},
          {23, "SetExternalIdentifiantPart value", N, 0, false,
           [&] { item->SetExternalIdentifiantPart(key, 0, static_cast<const void*>(text)); }},
          {24, "SetPos", 123, 0, true, [&] { item->SetPos(ByCode(), item->GetPos()); }},
          {25, "ResetPos", N, 0, false, [&] { item->ResetPos(); }},
          {26, "InvalPos", N, 0, false, [&] { item->InvalPos(); }},
          {27, "ReadEqual", 17, 0, true, [&] { item->ReadEqual(ByCode()); }},
          {28, "ReadGreater", 10, 0, true, [&] { item->ReadGreater(ByCode()); }},
          {29, "ReadEqGreater", 12, 0, true, [&] { item->ReadEqGreater(ByCode()); }},
          {30, "ReadLesser", 9, 0, true, [&] { item->ReadLesser(ByCode()); }},
          {31, "ReadEqLesser", 11, 0, true, [&] { item->ReadEqLesser(ByCode()); }},
          {32, "ReadAbsolute", 117, 0, true, [&] { item->ReadAbsolute(ByCode(), 1); }},
          {33, "ReadRelative", 119, 0, true, [&] { item->ReadRelative(ByCode(), 1, &moved); }},
          {34, "ReadIdentifiant", 0, kNoId, true, [&] { item->ReadIdentifiant(key); }},
          {35, "ReadExternalIdentifiant", 220, 0, true, [&] { item->ReadExternalIdentifiant(key); }},
          {36, "First", 5, 0, true, [&] { item->First(ByCode()); }},
          {37, "Last", 6, 0, true, [&] { item->Last(ByCode()); }},
          {38, "Previous", 7, 0, true, [&] { item->Previous(ByCode()); }},
          {39, "Next", 8, 0, true, [&] { item->Next(ByCode()); }},
          {40, "Exist", 1, 0, true, [&] { item->Exist(ByCode()); }},
          {41, "Add", 148, 0, true, [&] { item->Add(*temp_index); }},
          {42, "Write", 2, 0, true, [&] { item->Write(); },
           [&] { std::memcpy(item->bytes.data(), &++next_code, 4); }},
          {43, "Update", 3, 0, true, [&] { item->Update(); }},
          {44, "Delete", 4, 0, true, [&] { item->Delete(); }, [&] { WriteItem(++next_code); }},
          {45, "Lock", N, 0, false, [&] { item->Lock(1); }},
          {46, "Unlock", N, 0, false, [&] { item->Unlock(1); }},
          {47, "IsLockMo", N, 0, false, [&] { item->IsLockMo(); }},
          {48, "AddLock", N, 0, false, [&] { item->AddLock(File().CreateLock(0, 0)); }},
          {49, "ReleaseLock", N, 0, false, [&] { item->ReleaseLock(); },
           [&] { item->AddLock(File().CreateLock(0, 0)); }},
          {50, "GetIndMod", N, 0, false, [&] { item->GetIndMod(); }},
          {51, "GetProtection", 164, 0, true, [&] { item->GetProtection(); }},
          {52, "SetProtection", 165, 0, true, [&] { item->SetProtection(0); }},
          {53, "GetModification", 191, 0, true, [&] { item->GetModification(); }},
          {54, "SetModification", 204, 0, true, [&] { item->SetModification(1); }},
          {55, "GetCreator", 191, 0, true, [&] { item->GetCreator(); }},
          {56, "SetCreator", 204, 0, true, [&] { item->SetCreator(1); }},
          {57, "GetReplication", 191, 0, true, [&] { item->GetReplication(); }},
          {58, "SetReplication", 204, 0, true, [&] { item->SetReplication(1); }},
          {59, "GetLog", 0, 0, true, [&] { item->GetLog(); }},
          {60, "AddLog", 204, 0, true, [&] { item->AddLog(*log); }, [&] { log = std::make_unique<RecordLog>(*item); }},
          {61, "Synchronize", 212, kNoIntegration, true, [&] { item->Synchronize(); }},
          {62, "IsSynchronize", 213, 0, true, [&] { item->IsSynchronize(); }},
          {63, "CreateAuxData", N, 0, false, [&] { delete item->CreateAuxData(); }},
          {64, "EvaluateAuxData field", N, 0, false, [&] { item->EvaluateAuxData(0); }},
          {65, "EvaluateAuxData", N, 0, false, [&] { item->EvaluateAuxData(); }},
          {66, "CallValidFields", N, 0, false, [&] { ItemImpl().CallValidFields(); }},
          {67, "CallInitialize", N, 0, false, [&] { ItemImpl().CallInitialize(); }},
          {68, "CallBeforeWrite", N, 0, false, [&] { ItemImpl().CallBeforeWrite(); }},
          {69, "CallAfterWrite", N, 0, false, [&] { ItemImpl().CallAfterWrite(); }},
          {70, "CallBeforeUpdate", N, 0, false, [&] { ItemImpl().CallBeforeUpdate(); }},
          {71, "CallAfterUpdate", N, 0, false, [&] { ItemImpl().CallAfterUpdate(); }},
          {72, "CallBeforeDelete", N, 0, false, [&] { ItemImpl().CallBeforeDelete(); }},
          {73, "CallAfterDelete", N, 0, false, [&] { ItemImpl().CallAfterDelete(); }},
          {74, "CallEvalAuxData", N, 0, false, [&] { ItemImpl().CallEvalAuxData(*aux, 0); },
           [&] { aux.reset(item->CreateAuxData()); }},
          {75, "RecordNotify", 140, 0, true, [&] { item->RecordNotify(1, 4); }},
          {76, "GetOldValue", 123, 0, true, [&] { item->GetOldValue(); }},
          {77, "GetPosState", N, 0, false, [&] { ZorvikCore::RECORDPOS p; ItemImpl().GetPosState(&p); }},
          {78, "SetPosState", N, 0, false, [&] { ItemImpl().SetPosState(ZorvikCore::RECORDPOS{}); }},
      },
      79);
}

TEST_F(SlotCodesTest, EveryFileSlot) {
  // Same layout as in SetUp, so the SetAuxDataStruct row defines the field again unchanged and the
  // later rows still find field 0 and its name.
  DEFAUXFIELD qty{4, 2, 1, "QTY"};
  // The destructor records 155 but is marked as not entering, because nothing may be thrown out of
  // it even when the engine is full. GetSqlName fails without recording a code, whereas
  // CreateIndexSql records 101 first. HasIdentifiant answers without failing on a file that has no
  // such index, while GetIdentifiantIndex raises kNoId. UnRegisterFile has a registration made for
  // it first, so there is one to give back.
  CheckAll(
      {
          {0, "destructor of a temporary file", 155, 0, false, [&] { temp_file.reset(); },
           [&] { temp_file = NewTempFile(); }},
          {1, "GetDatabase", N, 0, false, [&] { File().GetDatabase(); }},
          {2, "GetIndex", 126, 0, true, [&] { File().GetIndex(0); }},
          {3, "GetNbIndex", 127, 0, true, [&] { File().GetNbIndex(); }},
          {4, "GetFileNum", N, 0, false, [&] { File().GetFileNum(); }},
          {5, "GetSqlName", N, kRefused, false, [&] { File().GetSqlName(text); }},
          {6, "CreateRecord", N, 0, false, [&] { delete File().CreateRecord(); }},
          {7, "CreateIndexSql", 101, kRefused, true,
           [&] {
             // Made inside the call, so each run passes a new command object.
             CZVCOMMAND command;
             File().CreateIndexSql(0, segments, command);
           }},
          {8, "CreateLock", N, 0, false, [&] { delete File().CreateLock(0, 0); }},
          {9, "HasIdentifiant", 0, 0, true, [&] { File().HasIdentifiant(); }},
          {10, "HasExternalIdentifiant", 0, 0, true, [&] { File().HasExternalIdentifiant(); }},
          {11, "GetIdentifiantIndex", 0, kNoId, true, [&] { File().GetIdentifiantIndex(); }},
          {12, "GetExternalIdentifiantIndex", 0, kNoId, true, [&] { File().GetExternalIdentifiantIndex(); }},
          {13, "IsTemporary", N, 0, false, [&] { File().IsTemporary(); }},
          {14, "GetLen", 122, 0, true, [&] { File().GetLen(); }},
          {15, "IsValidPos", 190, 0, true, [&] { File().IsValidPos(item->GetPos()); }},
          {16, "Lock", N, 0, false, [&] { File().Lock(1); }},
          {17, "Unlock", N, 0, false, [&] { File().Unlock(1); }},
          {18, "IsLockDl", N, 0, false, [&] { File().IsLockDl(); }},
          {19, "IsLockMo", N, 0, false, [&] { File().IsLockMo(); }},
          {20, "LockRecord", N, 0, false, [&] { File().LockRecord(1, item->GetPos()); }},
          {21, "UnlockRecord", N, 0, false, [&] { File().UnlockRecord(1, item->GetPos()); }},
          {22, "IsLockRecordMo", N, 0, false, [&] { File().IsLockRecordMo(item->GetPos()); }},
          {23, "SynchroBegin", 214, kNoIntegration, true, [&] { File().SynchroBegin(); }},
          {24, "SynchroEnd", 215, kNoIntegration, true, [&] { File().SynchroEnd(); }},
          {25, "IsInSynchro", 0, 0, true, [&] { File().IsInSynchro(); }},
          {26, "GetAuxDataLen", 168, 0, true, [&] { File().GetAuxDataLen(); }},
          {27, "GetAuxDataNbField", 169, 0, true, [&] { File().GetAuxDataNbField(); }},
          {28, "GetAuxDataStruct", 170, 0, true, [&] { File().GetAuxDataStruct(fields); }},
          {29, "GetAuxDataFStruct", 183, 0, true, [&] { File().GetAuxDataFStruct(0, fields); }},
          {30, "GetAuxFieldInd", 184, 0, true, [&] { File().GetAuxFieldInd("QTY"); }},
          {31, "SetAuxDataStruct", 171, 0, true, [&] { File().SetAuxDataStruct(1, &qty); }},
          {32, "GetAuxFieldLen", 183, 0, true, [&] { File().GetAuxFieldLen(0); }},
          {33, "GetAuxFieldType", 183, 0, true, [&] { File().GetAuxFieldType(0); }},
          {34, "GetAuxFieldName", 183, 0, true, [&] { File().GetAuxFieldName(0, text); }},
          {35, "GetAuxFieldFormule", 201, 0, true, [&] { File().GetAuxFieldFormule(0, text); }},
          {36, "SetAuxFieldFormule", 202, 0, true, [&] { File().SetAuxFieldFormule(0, nullptr); }},
          {37, "IsAuxFieldCalculable", 183, 0, true, [&] { File().IsAuxFieldCalculable(0); }},
          {38, "GetAuxFieldCreator", 183, 0, true, [&] { File().GetAuxFieldCreator(0); }},
          {39, "SetAuxFieldCreator", 202, 0, true, [&] { File().SetAuxFieldCreator(0, 0); }},
          {40, "IsAuxDataCalculable", N, 0, false, [&] { File().IsAuxDataCalculable(); }},
          {41, "SetAuxDataEvalOption", N, 0, false, [&] { File().SetAuxDataEvalOption(0); }},
          {42, "GetAuxDataEvalOption", N, 0, false, [&] { File().GetAuxDataEvalOption(); }},
          {43, "GetNbElem", 118, 0, true, [&] { File().GetNbElem(); }},
          {44, "RegisterFile", 156, 0, true, [&] { ObjectAccess::Impl(File()).RegisterFile(); }},
          {45, "UnRegisterFile", 157, 0, true, [&] { ObjectAccess::Impl(File()).UnRegisterFile(); },
           [&] { ObjectAccess::Impl(File()).RegisterFile(); }},
          {46, "FileNotify", 140, 0, true, [&] { File().FileNotify(2, 4, item->GetPos(), 0); }},
          {47, "NotifyObservers", N, 0, false, [&] { ObjectAccess::Impl(File()).NotifyObservers(4, text); }},
      },
      48);
}

TEST_F(SlotCodesTest, EveryIndexSlot) {
  uint32_t moved = 0;
  // Reads the position when a row is called, not when the table is built: at that moment item is
  // still null, and Fresh replaces it before each run.
  const auto at = [&] { return item->GetPos(); };
  // The destructor, GetFI and Count record a code yet raise nothing when the counter is full, so
  // they are marked as not entering. Reads by rank, position and order are given a null record,
  // which they accept: they move in the index without filling a buffer. Add works on temp_index
  // because a permanent index refuses it. The lock rows record nothing, as the database is not
  // open in shared mode.
  CheckAll(
      {
          {0, "destructor of a temporary index", 129, 0, false, [&] { temp_index.reset(); }},
          {1, "GetDatabase", N, 0, false, [&] { ByCode().GetDatabase(); }},
          {2, "GetFile", N, 0, false, [&] { ByCode().GetFile(); }},
          {3, "GetIndexNum", N, 0, false, [&] { ByCode().GetIndexNum(); }},
          {4, "GetFileNum", N, 0, false, [&] { ByCode().GetFileNum(); }},
          {5, "GetIndice", 125, 0, true, [&] { ByCode().GetIndice(); }},
          {6, "GetSqlName", N, kRefused, false, [&] { ByCode().GetSqlName(text); }},
          {7, "CreateIndex", 161, 0, true,
           [&] {
             DEFSSINDEX segment{0, 4, 2};
             // Kept in made so that the new index outlives the call. Destroyed within it, the
             // index would record 129, the code of its destructor, over the 161 expected here.
             made.reset(ByCode().CreateIndex(0, &segment, nullptr, 0, 0, nullptr));
           }},
          {8, "IsTemporary", N, 0, false, [&] { ByCode().IsTemporary(); }},
          {9, "GetDescription", 144, 0, true, [&] { ByCode().GetDescription(segments); }},
          {10, "GetFlag", 159, 0, true, [&] { ByCode().GetFlag(); }},
          {11, "GetLen", 128, 0, true, [&] { ByCode().GetLen(); }},
          {12, "Cmp", 130, 0, true, [&] { ByCode().Cmp(key, key); }},
          {13, "GetValue", 131, 0, true, [&] { ByCode().GetValue(*item, key); }},
          {14, "SetValue", 133, 0, true, [&] { ByCode().SetValue(*item, key); }},
          {15, "IsInIndex", 187, 0, true, [&] { ByCode().IsInIndex(at()); }},
          {16, "IsModified", 188, 0, true, [&] { ByCode().IsModified(at()); }},
          {17, "Lock", N, 0, false, [&] { ByCode().Lock(at(), 1); }},
          {18, "Unlock", N, 0, false, [&] { ByCode().Unlock(at(), 1); }},
          {19, "IsLockMo", N, 0, false, [&] { ByCode().IsLockMo(at()); }},
          {20, "GetPos", 124, 0, true, [&] { ByCode().GetPos(); }},
          {21, "GetNbElem", 118, 0, true, [&] { ByCode().GetNbElem(); }},
          {22, "GetFI", 0, 0, false, [&] { ByCode().GetFI(); }},
          {23, "GetAbsolutePosition", 120, 0, true, [&] { ByCode().GetAbsolutePosition(at()); }},
          {24, "Count", 120, 0, false, [&] { ByCode().Count(at(), at()); }},
          {25, "LastFirst", 143, 0, true, [&] { ByCode().LastFirst(at()); }},
          {26, "SetPos", 123, 0, true, [&] { ByCode().SetPos(at(), nullptr); }},
          {27, "ReadEqual", 17, 0, true, [&] { ByCode().ReadEqual(*item); }},
          {28, "ReadGreater", 10, 0, true, [&] { ByCode().ReadGreater(*item); }},
          {29, "ReadEqGreater", 12, 0, true, [&] { ByCode().ReadEqGreater(*item); }},
          {30, "ReadLesser", 9, 0, true, [&] { ByCode().ReadLesser(*item); }},
          {31, "ReadEqLesser", 11, 0, true, [&] { ByCode().ReadEqLesser(*item); }},
          {32, "ReadAbsolute", 117, 0, true, [&] { ByCode().ReadAbsolute(1, nullptr); }},
          {33, "ReadRelative", 119, 0, true, [&] { ByCode().ReadRelative(1, nullptr, &moved); }},
          {34, "First", 5, 0, true, [&] { ByCode().First(nullptr); }},
          {35, "Last", 6, 0, true, [&] { ByCode().Last(nullptr); }},
          {36, "Previous", 7, 0, true, [&] { ByCode().Previous(nullptr); }},
          {37, "Next", 8, 0, true, [&] { ByCode().Next(nullptr); }},
          {38, "Exist", 1, 0, true, [&] { ByCode().Exist(*item); }},
          {39, "Add", 148, 0, true, [&] { temp_index->Add(*item); }},
          {40, "WalkTree", 158, 0, true, [&] { ByCode().WalkTree(); }},
      },
      41);
}

}  // namespace
}  // namespace objtest
