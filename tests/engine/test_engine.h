// An engine object for tests of the base state: every operation on the
// database file raises -2430, temporary storage lives in memory and can be
// told to fail through one fault plan, and the lock hooks count.
#pragma once

#include <cstdlib>
#include <tuple>
#include <utility>
#include <memory>
#include <vector>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "tests/fault_storage.h"

namespace testdb {

using namespace ZorvikCore;

// The status a call ends with at a guarded entry point.
template <class Body>
short StatusOf(Body&& body) {
  // An error raised inside the body comes back as its code instead of leaving the test, so a body
  // that calls an unsupported operation of TestEngine ends here with -2430. The body is forwarded,
  // so a lambda can be written in place.
  return GuardedStatus(std::forward<Body>(body));
}

// Records what the engine hands to the base manager's notification view.
class RecordingNotify : public ZORVIKNOTIFMANAGERINTF {
 public:
  // One recorded call. For 'B' and 'E', a, b and c are the operation, argument and value; for 'N',
  // a is the kind, b the phase and c is 0, because the rest of a notification goes to events.
  struct Call {
    char what;  // 'B' begin, 'E' end, 'N' notify
    uint16_t handle;
    int32_t a, b, c;
  };
  int16_t Notify(uint16_t handle, uint16_t kind, int16_t phase, int16_t a, int16_t b, int32_t c,
                 int16_t d, int32_t, void*) override {
    // Notify adds to both lists, so the n-th 'N' entry of calls belongs to the n-th entry of
    // events. A test that clears one list must clear the other to keep that pairing. The two
    // unnamed arguments are not recorded.
    calls.push_back({'N', handle, kind, phase, 0});
    events.emplace_back(kind, phase, a, b, c, d);
    return answer;
  }
  // Begin and end share one list with the notifications, so their relative order can be checked: a
  // notification sent between the two reads B, N, E.
  void BeginNotify(uint16_t handle, int16_t operation, int16_t argument, int32_t value) override {
    calls.push_back({'B', handle, operation, argument, value});
  }
  void EndNotify(uint16_t handle, int16_t operation, int16_t argument, int32_t value) override {
    calls.push_back({'E', handle, operation, argument, value});
  }
  // The flag has no state behind it: GetNotifyFlag still gives 0 after SetNotifyFlag, and
  // IsNotifyOpen gives 0 even between BeginNotify and EndNotify.
  int16_t IsNotifyOpen() override { return 0; }
  void SetNotifyFlag() override {}
  uint32_t GetNotifyFlag() override { return 0; }
  void ClearNotifyFlag() override {}

  std::vector<Call> calls;
  // What each Notify carried: kind, phase, a, b, c, d.
  using Event = std::tuple<uint16_t, int16_t, int16_t, int16_t, int32_t, int16_t>;
  std::vector<Event> events;
  // Returned by Notify until a test changes it, so a receiver that answers something other than 0
  // is set up before the call under test.
  int16_t answer = 0;
};

// The using declarations let a test call inherited members directly, so base state can be loaded
// and written without OpenBase, which raises here. Counters and failure settings belong to the
// object and start at 0, so a new engine has no failed creation planned.
class TestEngine : public CZORVIK {
 public:
  // The slot used by the one-argument constructor. Two engines built that way both carry 7; the
  // two-argument constructor lets them differ.
  static constexpr uint16_t kSlot = 7;
  explicit TestEngine(ZORVIKNOTIFMANAGERINTF* notify = nullptr) : CZORVIK(kSlot, notify) {}
  TestEngine(uint16_t slot, ZORVIKNOTIFMANAGERINTF* notify) : CZORVIK(slot, notify) {}

  using CZORVIK::AdoptTables;
  using CZORVIK::LoadBaseLinks;
  using CZORVIK::LoadSites;
  using CZORVIK::LoadSubscriptions;
  using CZORVIK::SetDatabaseGuid;
  using CZORVIK::SetPlatform;
  using CZORVIK::WriteAuxFieldTables;
  using CZORVIK::WriteBaseLinks;
  using CZORVIK::WriteSites;
  using CZORVIK::WriteSubscriptions;

  // Because this is declared noreturn, the overrides below can have a result type and still
  // contain no return statement. The abort keeps that promise even if Raise were to come back,
  // since returning from a noreturn function is undefined behaviour.
  [[noreturn]] static void Unsupported() {
    Raise(kErrUnavailable);
    std::abort();
  }

  // Temporary storage: the n-th creation fails when asked (1 = the first).
  int16_t CreateTempIndexFile(int16_t slot) override {
    // The counter rises before the comparison, so it counts attempts, failed ones included, and a
    // setting of 0 matches no attempt. With fail_index_file_at = 2 the first call succeeds, the
    // second returns kIoError and leaves the slot's storage as it was, and the third succeeds
    // again.
    if (++index_files_made == fail_index_file_at) return FaultPlan::kIoError;
    // Assigning the pointer destroys whatever storage the slot held before. The new storage gets
    // the shared plan, so one setting on temp_plan reaches index and data files alike, including
    // those created earlier.
    temp_indexes_->At(static_cast<size_t>(slot))->storage = std::make_unique<FaultPlanStorage>(temp_plan);
    return 0;
  }
  int16_t CloseTempIndexFile(int16_t slot) override {
    // Closing a slot that has no storage still counts and still returns 0, because resetting an
    // empty pointer does nothing. A test can therefore compare closes with creations, but must
    // take planned failures off the number made.
    ++index_files_closed;
    temp_indexes_->At(static_cast<size_t>(slot))->storage.reset();
    return 0;
  }
  int16_t CreateTempDataFile(int16_t, const TEMPFIELD*, int16_t slot, uint16_t,
                             const DEFFILEINDEX*) override {
    // Data files have their own counter and failure number, so a test can let the index file
    // succeed and fail the data file that follows it. The field and index descriptions are
    // ignored: the storage starts the same for any record shape.
    if (++data_files_made == fail_data_file_at) return FaultPlan::kIoError;
    temp_files_->At(static_cast<size_t>(slot))->storage = std::make_unique<FaultPlanStorage>(temp_plan);
    return 0;
  }
  int16_t CloseTempDataFile(int16_t slot) override {
    ++data_files_closed;
    temp_files_->At(static_cast<size_t>(slot))->storage.reset();
    return 0;
  }

  // The first number counts lock calls and does not go down; the depth is locks minus unlocks.
  // After a balanced call the depth is back at 0, a forgotten unlock leaves it above 0 and an
  // extra one takes it below. The integers are plain and nothing is really locked, so an engine
  // must be used from one thread.
  void LockTempObjects() override { ++temp_locks, ++temp_depth; }
  void UnlockTempObjects() override { --temp_depth; }
  void LockCallState() override { ++call_locks, ++call_depth; }
  void UnlockCallState() override { --call_depth; }
  void LockLog() override { ++log_locks, ++log_depth; }
  void UnlockLog() override { --log_depth; }

  // The plan every temporary storage made here runs on.
  std::shared_ptr<FaultPlan> temp_plan = std::make_shared<FaultPlan>();
  // A failure number counts from 1 over the life of the object, not from the moment it is set:
  // after three creations, failing the next one takes 4.
  int index_files_made = 0, index_files_closed = 0, fail_index_file_at = 0;
  int data_files_made = 0, data_files_closed = 0, fail_data_file_at = 0;
  int temp_locks = 0, temp_depth = 0, call_locks = 0, call_depth = 0;
  int log_locks = 0, log_depth = 0;

  // Every operation on the database file.
  ZORVIKIMPLMANAGER* GetImplManager() override { Unsupported(); }
  // These overrides raise before touching an argument, so output pointers keep what the caller put
  // there and null pointers do no harm. The override keyword makes the compiler reject a signature
  // that drifts from the base class.
  int16_t SetDescriptionSource(ModuleHandle, uint16_t) override { Unsupported(); }
  int16_t CreateBase(const PATHREF*, int16_t, uint32_t, uint32_t, uint32_t) override { Unsupported(); }
  int16_t OpenBase(int16_t) override { Unsupported(); }
  int16_t GetStoredOpenMode() override { Unsupported(); }
  void SetCacheMode(int16_t) override { Unsupported(); }
  int16_t CloseBase() override { Unsupported(); }
  int16_t ReadByKey(int16_t, int16_t, void*, const void*, RECORDPOS*, int32_t*) override { Unsupported(); }
  int16_t ExistKey(int16_t, void*, const void*) override { Unsupported(); }
  int16_t ReadFirst(int16_t, void*, RECORDPOS*, int32_t*) override { Unsupported(); }
  int16_t ReadLast(int16_t, void*, RECORDPOS*, int32_t*) override { Unsupported(); }
  int16_t ReadPrevious(int16_t, void*, RECORDPOS*, int32_t*) override { Unsupported(); }
  int16_t ReadNext(int16_t, void*, RECORDPOS*, int32_t*) override { Unsupported(); }
  int16_t WriteRecord(int16_t, void*, RECORDPOS*, const GUID*, uint32_t) override { Unsupported(); }
  int16_t UpdateRecord(int16_t, void*, RECORDPOS*, uint32_t, uint8_t*) override { Unsupported(); }
  int16_t DeleteRecord(int16_t, RECORDPOS*, uint32_t) override { Unsupported(); }
  int16_t ReadVrac(int16_t, int16_t, void*) override { Unsupported(); }
  int16_t WriteVrac(int16_t, int16_t, const void*) override { Unsupported(); }
  int16_t ExistVrac(int16_t) override { Unsupported(); }
  // Operations that return a size or count rather than a status raise as well, so a test cannot
  // mistake a made-up 0 for a real answer.
  uint32_t GetBaseFree() override { Unsupported(); }
  int16_t SetBaseLen(uint32_t) override { Unsupported(); }
  int16_t SetRecordPos(int16_t, uint32_t, void*, RECORDPOS*) override { Unsupported(); }
  uint16_t GetDirect(uint16_t*, uint32_t*, int16_t*, void*, uint16_t*) override { Unsupported(); }
  int16_t ReadAbsolute(int16_t, uint32_t, void*, RECORDPOS*, int32_t*) override { Unsupported(); }
  uint32_t GetNbElem(int16_t, int16_t, uint32_t*) override { Unsupported(); }
  int16_t Count(int16_t, uint32_t, uint32_t, uint32_t*) override { Unsupported(); }
  int16_t LastFirst(int16_t, uint32_t, int16_t*) override { Unsupported(); }
  int16_t ReadRelative(int16_t, int32_t, void*, uint32_t*, RECORDPOS*, int32_t*) override { Unsupported(); }
  int16_t NewIndex(int16_t, int16_t, int16_t, const DEFSSINDEX*, int32_t, uint32_t, uint32_t, int32_t, int16_t*) override { Unsupported(); }
  int16_t AddIndex(int16_t, uint32_t, const void*, const void*) override { Unsupported(); }
  int16_t UpdateIndexEntry(int16_t, uint32_t, const void*, const void*) override { Unsupported(); }
  int16_t DeleteIndexEntry(int16_t, uint32_t) override { Unsupported(); }
  int16_t DisposeIndex(int16_t) override { Unsupported(); }
  int16_t GetUserNb() override { Unsupported(); }
  // This is the engine's own six-argument Notify, not the nine-argument one of RecordingNotify, so
  // calling it records nothing.
  int16_t Notify(int16_t, int16_t, int16_t, int16_t, int32_t, int32_t) override { Unsupported(); }
  int16_t NewFile(int16_t, uint16_t, const DEFFILEINDEX*, int16_t*, int16_t*) override { Unsupported(); }
  int16_t DisposeFile(int16_t) override { Unsupported(); }
  int16_t WalkTree(int16_t) override { Unsupported(); }
  uint32_t GetBaseLen() override { Unsupported(); }
  void SetGrowSize(uint32_t) override { Unsupported(); }
  uint32_t GetGrowSize() override { Unsupported(); }
  int16_t GetRecordProt(int16_t, uint32_t, uint16_t*) override { Unsupported(); }
  int16_t SetRecordProt(int16_t, uint32_t, uint16_t) override { Unsupported(); }
  int16_t SetAuxDataStruct(int16_t, int16_t, const DEFAUXFIELD*) override { Unsupported(); }
  int16_t GetAuxData(int16_t, uint32_t, void*) override { Unsupported(); }
  int16_t SetAuxData(int16_t, uint32_t, const void*, uint32_t) override { Unsupported(); }
  int16_t IsRecInIndex(int16_t, uint32_t) override { Unsupported(); }
  int16_t IsRecIndexModified(int16_t, uint32_t) override { Unsupported(); }
  void GetFileLockDesc(int16_t, FILELOCKDESC*) override { Unsupported(); }
  int16_t IsValidPos(int16_t, uint32_t) override { Unsupported(); }
  void GetRecordModification(int16_t, uint32_t, CDATE*, uint32_t*, uint32_t*) override { Unsupported(); }
  void SetRecordModification(int16_t, uint32_t, const CDATE*, uint32_t, uint32_t) override { Unsupported(); }
  void BaseReplicate() override { Unsupported(); }
  uint32_t GetBaseReplication() override { Unsupported(); }
  void SetBaseReplication(uint32_t) override { Unsupported(); }
  // The link calls raise, but LoadBaseLinks and WriteBaseLinks stay callable through the using
  // declarations above; they are the way to reach links in these tests.
  void SetBaseLink(uint32_t, const char*) override { Unsupported(); }
  int16_t GetBaseLink(uint32_t, char*) override { Unsupported(); }
  int16_t GetBaseLinkNb() override { Unsupported(); }
  int16_t GetBaseLinkInd(int16_t, uint32_t*, char*) override { Unsupported(); }
  void SetAuxFieldFormule(int16_t, int16_t, const char*) override { Unsupported(); }
  void GetAuxFieldFormule(int16_t, int16_t, char*) override { Unsupported(); }
  void SetBaseGUID(const GUID*) override { Unsupported(); }
  int16_t GetLog(int16_t, uint32_t, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) override { Unsupported(); }
  void AddLog(int16_t, uint32_t, int16_t, const CDATE*, uint32_t, const GUID*, uint32_t, const uint8_t*) override { Unsupported(); }
  void AddRmvLog(int16_t, const LOGENTRY*) override { Unsupported(); }
  int16_t IsSynchronize(int16_t, uint32_t) override { Unsupported(); }
  void Synchronize(int16_t, uint32_t, const uint8_t*) override { Unsupported(); }
  uint32_t ReadExternalIdentifiant(int16_t, const void*) override { Unsupported(); }
  uint32_t GetFirstLog(int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) override { Unsupported(); }
  uint32_t GetNextLog(uint32_t, int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) override { Unsupported(); }
  uint32_t GetFirstRmvLog(int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) override { Unsupported(); }
  uint32_t GetNextRmvLog(uint32_t, int16_t*, uint32_t*, uint16_t*, CDATE*, uint32_t*, GUID*, uint32_t*, uint8_t*) override { Unsupported(); }
  void PurgeLog(const CDATE*) override { Unsupported(); }
  void UnSynchronize() override { Unsupported(); }
};

}  // namespace testdb
