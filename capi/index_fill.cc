// Temporary indexes filled from a file: the records of one of its indexes,
// between two of them and through the application's filter, each step an
// event 101 step that may cancel the fill.
#include "capi/capi_errors.h"
#include "capi/library_engine.h"
#include "capi/notify.h"
#include "capi/op_codes.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

using ZorvikCore::RECORDPOS;

namespace {

constexpr uint32_t kNoFill = 0xFFFFFFFF;

// Applications before this version take any non-zero answer as "take".
bool AnswerIsStatus(uint32_t version) { return version != 0x10000 && version != 0x10001; }

// Counts a fill under way for its scope.
class FillCount {
 public:
  explicit FillCount(int& count) : count_(count) { ++count_; }
  ~FillCount() { --count_; }
  FillCount(const FillCount&) = delete;
  FillCount& operator=(const FillCount&) = delete;

 private:
  int& count_;
};

}  // namespace

int16_t LibraryEngine::NewIndex(int16_t file, int16_t index, int16_t last_segment,
                                const ZorvikCore::DEFSSINDEX* segments, int32_t context,
                                uint32_t first, uint32_t last, int32_t, int16_t* number) {
  return FillNewIndex(file, index, last_segment, segments, context, first, last, nullptr, number);
}

bool LibraryEngine::Offer(int16_t file, int16_t made, const RECORDPOS& pos, int32_t context,
                          FillFilter filter, std::vector<uint8_t>& buffer) {
  if (!filter) return true;
  StoreRecordPos(file, &pos);
  converter_.CvtGetRecord(file, buffer.data());
  int16_t answer = 0;
  // The filter may call the library again, on this database too.
  LeaveCall();
  try {
    answer = filter(context, buffer.data());
  } catch (...) {
    EnterCall();
    throw;
  }
  EnterCall();
  SetCurrentOperation(opcode::kOpNewIndex, file);
  if (AnswerIsStatus(context_.interfaceVersion) && answer != 0 && answer != 1) Raise(answer);
  if (answer == 0) return false;
  converter_.CvtSetRecordKeys(file, made, buffer.data(), false);
  return true;
}

int16_t LibraryEngine::FillNewIndex(int16_t file, int16_t index, int16_t last_segment,
                                    const ZorvikCore::DEFSSINDEX* segments, int32_t context,
                                    uint32_t first, uint32_t last, FillFilter filter,
                                    int16_t* number) {
  FailNull(number);
  *number = 0;
  const bool filling = !(first == kNoFill && last == kNoFill);
  // The range index and the two records are checked before the index
  // exists: the records are read into a buffer of `file`'s length, and
  // their positions go into the new index.
  int16_t made = 0;
  CZVLOCAL::NewIndex(file, index, last_segment, segments, 0, first, last, 0, &made);
  if (!filling) {
    *number = made;
    return 0;
  }
  FillCount counting(fills_);
  SendLibraryNotification(*this, true, kPhaseBegin, 0, kEventIndexFill, -1, 0, 0);
  const FAILINFO err = CatchFailure([&] {
    std::vector<uint8_t> buffer(GetRecordLen(file));
    RECORDPOS pos;
    int32_t end = 0;
    if (first != 0) {
      SetRecordPos(index, first, buffer.data(), &pos);
    } else if (ReadFirst(index, buffer.data(), &pos, &end) != 0) {
      end = 1;
    }
    while (end == 0) {
      NotifyStep(*this, file, kEventIndexFill, -1);
      const uint32_t record = pos.record;
      if (Offer(file, made, pos, context, filter, buffer)) AddIndex(made, record, buffer.data(), nullptr);
      if (last != 0 && record == last) break;
      if (ReadNext(index, buffer.data(), &pos, &end) != 0) end = 1;
    }
  });
  if (err.GetErreur() != 0) {
    // The index goes with its cached blocks; a failure there changes nothing.
    CatchFailure([&] { DisposeIndex(made); });
    SendLibraryNotification(*this, true, kPhaseEnd, file, kEventIndexFill, -1, 0, 0);
    throw err;
  }
  SendLibraryNotification(*this, true, kPhaseEnd, file, kEventIndexFill, -1, 0, 0);
  *number = made;
  return 0;
}
