#include "objects/index_impl.h"

#include <vector>

#include "capi/op_codes.h"
#include "capi/zv_acces.h"
#include "capi/zv_cursor.h"
#include "capi/zv_indexes.h"
#include "capi/zv_info.h"
#include "capi/zv_keys.h"
#include "capi/zv_locks.h"
#include "capi/zv_save.h"
#include "capi/zv_sql.h"
#include "capi/zv_temp.h"
#include "engine/access_modes.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"
#include "objects/c_status.h"
#include "objects/library_objects.h"
#include "objects/object_bracket.h"
#include "objects/zv_database.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"

using enum ZorvikCore::AccessMode;

namespace {

struct Filter {
  void* user;
  int16_t (*filter)(void*, void*);
};
// The filters of the fills under way on this thread, innermost last.
thread_local std::vector<Filter> filters;

int16_t CallFilter(int32_t entry, void* record) {
  const Filter& f = filters[static_cast<size_t>(entry)];
  return f.filter(f.user, record);
}

}  // namespace

CINDEXZORVIKIMPL::CINDEXZORVIKIMPL(CZVINDEX* owner, int16_t index, CZVFILE* file, CZVDATABASE& database)
    : index_(index), open_(&database), file_(file), owner_(owner) {
  file_number_ = EngineBracket(open_.Engine(), opcode::kOpGetIndexRecord, 0,
                               [&](ZorvikCore::CZORVIK& e) { return e.GetIndexFile(index_); });
}

CINDEXZORVIKIMPL::~CINDEXZORVIKIMPL() {
  if (open_.IsBound() && IsTemporary() && !ZorvikCore::CZORVIK::IsTempNumber(file_number_))
    ZV_DisposeIndex(open_.Handle(), index_);
}

CZVFILE& CINDEXZORVIKIMPL::GetFile() const {
  CZVDATABASE& database = open_.Database();
  return file_ ? *file_ : database.GetFile(file_number_);
}

int16_t CINDEXZORVIKIMPL::GetIndice() const {
  int16_t rank = -1;
  Answer(ZV_GetIndexInd(Handle(), index_, &rank));
  return rank;
}

void CINDEXZORVIKIMPL::GetSqlName(char* name) const {
  const int16_t handle = Handle();
  if (!IsTemporary()) Raise(ZorvikCore::kErrUnavailable);
  Answer(ZV_SqlGetIndexName(handle, index_, name));
}

CZVINDEX* CINDEXZORVIKIMPL::CreateIndex(int16_t count, const DEFSSINDEX* segments, void* user, int32_t start,
                                        int32_t end, int16_t (*filter)(void*, void*)) const {
  const int16_t handle = Handle();
  // The C API's context is 32 bits: it names the filter's entry, which
  // holds the application's pointer.
  const int32_t entry = static_cast<int32_t>(filters.size());
  filters.push_back({user, filter});
  ScopeExit pop([&] { filters.pop_back(); });
  return NewTemporaryIndex(GetDatabase(), [&](int16_t* number) {
    return ZV_NewIndex(handle, file_number_, index_, count, segments, entry, start, end,
                       filter ? &CallFilter : nullptr, number);
  });
}

int16_t CINDEXZORVIKIMPL::GetDescription(DEFSSINDEX* segments) const {
  int16_t last = 0;
  Answer(ZV_GetIndexDesc(Handle(), index_, segments, &last));
  return last;
}

int16_t CINDEXZORVIKIMPL::GetFlag() const {
  int16_t flags = 0;
  Answer(ZV_GetIndexFlag(Handle(), index_, &flags));
  return flags;
}

int16_t CINDEXZORVIKIMPL::GetLen() const {
  int16_t length = 0;
  Answer(ZV_GetIndexLen(Handle(), index_, &length));
  return length;
}

int CINDEXZORVIKIMPL::Cmp(const void* a, const void* b) const {
  int16_t result = 0;
  Answer(ZV_CmpIndex(Handle(), index_, a, b, &result));
  return result;
}

void CINDEXZORVIKIMPL::GetValue(const CZVRECORD& record, void* key) const { record.GetIndexValue(*owner_, key); }
void CINDEXZORVIKIMPL::SetValue(CZVRECORD& record, const void* key) { record.SetIndexValue(*owner_, key); }

int CINDEXZORVIKIMPL::IsInIndex(int32_t position) const {
  return Answer(ZV_IsRecInIndex(Handle(), index_, position));
}

int CINDEXZORVIKIMPL::IsModified(int32_t position) const {
  return Answer(ZV_IsRecIndexModified(Handle(), index_, position));
}

void CINDEXZORVIKIMPL::Lock(int32_t position, int16_t mode) const {
  if (!LocksTakeEffect(open_.Engine(), index_)) return;
  Answer(ZV_LockRecord(Handle(), file_number_, mode, position));
}

void CINDEXZORVIKIMPL::Unlock(int32_t position, int16_t mode) const {
  if (!LocksTakeEffect(open_.Engine(), index_)) return;
  const int16_t status = ZV_UnLockRecord(Handle(), file_number_, mode, position);
  RaiseUnlessLocked(status);
}

int CINDEXZORVIKIMPL::IsLockMo(int32_t position) const {
  if (!LocksTakeEffect(open_.Engine(), index_)) return 0;
  return Answer(ZV_IsRecLockMo(Handle(), file_number_, position));
}

int32_t CINDEXZORVIKIMPL::GetPos() const {
  int32_t position = 0;
  Answer(ZV_GetRecordPos(Handle(), file_number_, &position));
  return position;
}

int32_t CINDEXZORVIKIMPL::GetNbElem() const {
  int32_t count = 0;
  Answer(ZV_GetNbElem(Handle(), file_number_, index_, &count));
  return count;
}

int CINDEXZORVIKIMPL::GetFI() const { return Answer(ZV_GetFI(Handle(), file_number_)); }

int32_t CINDEXZORVIKIMPL::GetAbsolutePosition(int32_t position) const {
  const int16_t handle = Handle();
  void* state = ZV_Save();
  if (!state) Raise(kErrOutOfMemory);
  ScopeExit restore([&] { ZV_Restore(state); });
  Answer(ZV_Acces(handle, kAccessFirst, index_, nullptr));
  return Count(GetPos(), position);
}

int32_t CINDEXZORVIKIMPL::Count(int32_t from, int32_t to) const {
  int32_t count = 0;
  // A failure reads as one entry with the end flag set.
  if (ZV_Count(Handle(), index_, from, to, &count) < 0) return 1;
  return count;
}

int16_t CINDEXZORVIKIMPL::LastFirst(int32_t position) const {
  int16_t where = 0;
  Answer(ZV_LastFirst(Handle(), index_, position, &where));
  return where;
}

void CINDEXZORVIKIMPL::SetPos(int32_t position, CZVRECORD* record) {
  if (record) return record->SetPos(*owner_, position);
  Answer(ZV_SetRecordPos(Handle(), index_, position, nullptr));
}

void CINDEXZORVIKIMPL::ReadEqual(CZVRECORD& record) { record.ReadEqual(*owner_); }
int16_t CINDEXZORVIKIMPL::ReadGreater(CZVRECORD& record) { return record.ReadGreater(*owner_); }
int16_t CINDEXZORVIKIMPL::ReadEqGreater(CZVRECORD& record) { return record.ReadEqGreater(*owner_); }
int16_t CINDEXZORVIKIMPL::ReadLesser(CZVRECORD& record) { return record.ReadLesser(*owner_); }
int16_t CINDEXZORVIKIMPL::ReadEqLesser(CZVRECORD& record) { return record.ReadEqLesser(*owner_); }

int16_t CINDEXZORVIKIMPL::ReadAbsolute(uint32_t n, CZVRECORD* record) {
  if (record) return record->ReadAbsolute(*owner_, n);
  return Answer(ZV_LectNb(Handle(), index_, n, nullptr));
}

int16_t CINDEXZORVIKIMPL::ReadRelative(int32_t delta, CZVRECORD* record, uint32_t* n) {
  if (record) {
    record->ResetPos();
    return record->ReadRelative(*owner_, delta, n);
  }
  int32_t moved = 0;
  const int16_t status = Answer(ZV_GetRelative(Handle(), index_, static_cast<uint32_t>(delta), nullptr, &moved));
  if (n) *n = static_cast<uint32_t>(moved);
  return status;
}

int16_t CINDEXZORVIKIMPL::MoveAlone(int16_t mode) const { return Answer(ZV_Acces(Handle(), mode, index_, nullptr)); }

int16_t CINDEXZORVIKIMPL::First(CZVRECORD* record) {
  return record ? record->First(*owner_) : MoveAlone(kAccessFirst);
}

int16_t CINDEXZORVIKIMPL::Last(CZVRECORD* record) { return record ? record->Last(*owner_) : MoveAlone(kAccessLast); }

int16_t CINDEXZORVIKIMPL::Previous(CZVRECORD* record) {
  if (!record) return MoveAlone(kAccessPrevious);
  record->ResetPos();
  return record->Previous(*owner_);
}

int16_t CINDEXZORVIKIMPL::Next(CZVRECORD* record) {
  if (!record) return MoveAlone(kAccessNext);
  record->ResetPos();
  return record->Next(*owner_);
}

int CINDEXZORVIKIMPL::Exist(const CZVRECORD& record) const { return record.Exist(*owner_); }
void CINDEXZORVIKIMPL::Add(const CZVRECORD& record) { record.Add(*owner_); }

int32_t CINDEXZORVIKIMPL::WalkTree() const {
  int32_t result = 0;
  Answer(ZV_WalkTree(Handle(), index_, &result));
  return result;
}
