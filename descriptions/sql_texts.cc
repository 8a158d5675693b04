/*
 * Answers each exported question by reading a compiled description's resources in place and
 * copying the result out, with nothing cached between calls. The exports pick a resource type,
 * slot or kind and pass it to a shared reader, whose body runs inside GuardedStatus so that a
 * raised failure becomes the returned status. Triggers and messages go through OpenSql, which
 * checks the form against the description's version and finds the head; constraints and field
 * flags look at their own stamp instead. Trigger and constraint texts come from a pool inside the
 * same resource, while message texts and constraint names come from "ZSTR".
 */
#include "descriptions/sql_texts.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "descriptions/desc_loader.h"
#include "descriptions/desc_resources.h"
#include "descriptions/desc_versions.h"
#include "descriptions/sql_layouts.h"
#include "descriptions/ztds_layout.h"
#include "descriptions/zstr.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikDesc {
namespace {

namespace Trig = SqlTriggerLayout;
namespace Ora = OracleTriggerLayout;
namespace Msg = SqlMessageLayout;
namespace Ct = SqlConstraintLayout;
namespace Flag = FieldFlagLayout;

using Text = std::optional<std::string_view>;

DescModule ModuleOf(void* module) { return CallerModule(module); }

// Raises when the "ZORV" resource or its header can't be read, so a caller that must go on without
// a version uses DescVersionIfAny.
uint32_t DescVersion(void* module, int16_t id) {
  return ReadDescHeader(FindDescResource(ModuleOf(module), "ZORV", static_cast<uint16_t>(id))).version;
}

// The version when the description has a header that reads, else 0: the
// questions that check only their own stamp still place the strings of the
// pool as the version does.
uint32_t DescVersionIfAny(void* module, int16_t id) {
  // Stays 0 if the lambda fails before the assignment.
  uint32_t version = 0;
  CatchFailure([&] { version = DescVersion(module, id); });
  return version;
}

std::span<const uint8_t> Resource(void* module, int16_t id, const char* type) {
  return FindDescResource(ModuleOf(module), type, static_cast<uint16_t>(id));
}

// A trigger or message resource in the form the description's version and
// its stamp give it; its head starts at `head`.
struct SqlResource {
  std::span<const uint8_t> bytes;
  // Added to the layout offsets of head fields and entries, but not to pool offsets, which count
  // from byte 0 of the resource.
  uint32_t head = 0;
  uint32_t version = 0;

  // A head field; -2001 when the resource is too short to hold it.
  const uint8_t* At(int offset, uint32_t size) const {
    // Widening `head` to 64 bits keeps the sum from wrapping, so the comparison with the resource
    // size holds.
    if (uint64_t{head} + offset + size > bytes.size()) Raise(kErrDescFormat);
    return bytes.data() + head + offset;
  }
};

// The version is read first because both the validity check and the choice of head depend on it.
SqlResource OpenSql(void* module, int16_t id, const char* type) {
  SqlResource r;
  r.version = DescVersion(module, id);
  r.bytes = Resource(module, id, type);
  if (!IsDescFormatValid(r.bytes, r.version)) Raise(kErrDescFormat);
  // Both conditions are needed: in a version without the stamped form, the same four bytes are
  // ordinary head data. With the newer stamp a trigger's pool offset is read at byte 8 instead of
  // 4.
  if (HasStampedForm(r.version) && LoadU32LE(r.bytes.data()) == kDescStampIds) r.head = SqlHeadLayout::kStampedStart;
  return r;
}

// The text of a reference into the pool at `pool`; none for a negative
// reference or one past the pool's strings.
Text PoolText(std::span<const uint8_t> bytes, uint32_t pool, int16_t reference) {
  // A pool offset equal to the resource size passes and gives an empty span, in which NthString
  // finds nothing. A larger one has to stop here, since subspan past the end is undefined.
  if (reference < 0 || pool > bytes.size()) return std::nullopt;
  return NthString(bytes.subspan(pool), static_cast<uint32_t>(reference));
}

// A name of the description's string pool, by ordinal.
Text PoolName(void* module, int16_t id, uint32_t version, int16_t reference) {
  // This also turns away -1, which ZstrPool::FindOrdinal would answer with an empty string; here a
  // missing name must lead to status 1.
  if (reference < 0) return std::nullopt;
  return ZstrPool(Resource(module, id, "ZSTR"), version).FindOrdinal(reference);
}

// Runs before the first write through the pointer. Its failure is the -100 of the header, even
// though the constant speaks of memory.
void NeedOutput(const void* out) {
  if (!out) Raise(kErrOutOfMemory);
}

// Raises before touching `out`, so the empty string the caller stored there is what remains on
// status 1.
void Give(const Text& text, char* out) {
  if (!text) Raise(kStatusNotFound);
  CopyText(*text, out);
}

// For strings of "ZSTR", which are in the OEM set; texts from a resource's own pool go through
// Give and are copied unconverted.
void GiveOem(const Text& text, char* out) {
  if (!text) Raise(kStatusNotFound);
  CopyOemText(*text, out);
}

uint32_t U32(const uint8_t* p) { return LoadU32LE(p); }
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(LoadU16LE(p)); }

// The number of whole entries of `size` bytes from `first` that both the
// count and the resource hold.
uint32_t EntriesHeld(std::span<const uint8_t> bytes, uint32_t first, uint32_t count, uint32_t size) {
  // A `first` past the end gives no room instead of a wrapped subtraction. With 50 bytes, `first`
  // 2 and `size` 8 there is room for 6 entries: a count of 5 gives 5, a count of 10 gives 6.
  const uint64_t room = first <= bytes.size() ? (bytes.size() - first) / size : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(count, room));
}

// Serves both databases, since the two trigger layouts keep their version at the same offset of
// the head.
int16_t TriggerVersion(void* module, int16_t id, const char* type, int32_t* version) {
  return GuardedStatus([&] {
    NeedOutput(version);
    *version = 0;
    const SqlResource r = OpenSql(module, id, type);
    *version = static_cast<int32_t>(U32(r.At(Trig::kVersion, 4)));
  });
}

int16_t SqlTrigger(void* module, int16_t id, int16_t file, int slot, char* text) {
  return GuardedStatus([&] {
    NeedOutput(text);
    // Emptied before anything can fail, so that every later failure leaves a valid empty text.
    text[0] = 0;
    const SqlResource r = OpenSql(module, id, "ZSTG");
    const uint32_t pool = U32(r.At(Trig::kPoolOffset, 4));
    const uint32_t first = r.head + Trig::kEntries;
    // No count: the entries end where the pool begins, when it follows them.
    const uint32_t end = pool >= first && pool <= r.bytes.size() ? pool : static_cast<uint32_t>(r.bytes.size());
    // The whole entry must fit before `end`. In the plain form with the pool at 32, entries start
    // at 8 and files 0 and 1 fit (8 + 2 * 12 = 32); file 2 would need 44 and gets status 1.
    if (file < 0 || uint64_t{first} + (uint64_t(file) + 1) * Trig::kEntrySize > end) Raise(kStatusNotFound);
    // The file number is itself the entry index. In the plain form, file 1's delete slot is at 8 +
    // 12 + 2 * 4 = 28.
    const uint8_t* slot_at = r.bytes.data() + first + uint32_t(file) * Trig::kEntrySize + slot * Trig::kSlotSize;
    // Only the first two bytes of the slot are the reference; a negative one means the file has no
    // such trigger.
    Give(PoolText(r.bytes, pool, I16(slot_at)), text);
  });
}

int16_t OracleTrigger(void* module, int16_t id, int16_t file, int16_t i, int slot, int32_t* value, char* text) {
  return GuardedStatus([&] {
    NeedOutput(value);
    NeedOutput(text);
    *value = 0;
    text[0] = 0;
    const SqlResource r = OpenSql(module, id, "ZOTG");
    // Without this test, -1 would fail `seen++ < i` at the first match and return that entry as if
    // 0 had been asked for.
    if (i < 0) Raise(kStatusNotFound);
    const uint32_t pool = U32(r.At(Ora::kPoolOffset, 4));
    const uint32_t first = r.head + Ora::kEntries;
    const uint32_t held = EntriesHeld(r.bytes, first, LoadU16LE(r.At(Ora::kCount, 2)), Ora::kEntrySize);
    int32_t seen = 0;
    for (uint32_t k = 0; k < held; ++k) {
      const uint8_t* e = r.bytes.data() + first + k * Ora::kEntrySize;
      const uint8_t* slot_at = e + Ora::kSlots + slot * Ora::kSlotSize;
      // Entries of other files and empty slots are passed over before `seen` moves, so `i` counts
      // only the file's entries with this slot set. If a file has three entries and the middle
      // one's slot is empty, `i` = 1 gives the third.
      if (I16(e + Ora::kFile) != file || U32(slot_at) == Ora::kEmptySlot) continue;
      if (seen++ < i) continue;
      // The text goes first: if its reference names no string, Give raises and `value` keeps its
      // 0.
      Give(PoolText(r.bytes, pool, I16(slot_at)), text);
      *value = static_cast<int32_t>(LoadU32BE(e + Ora::kValue));
      return;
    }
    Raise(kStatusNotFound);
  });
}

int16_t MessageCount(void* module, int16_t id, const char* type, int16_t* count) {
  return GuardedStatus([&] {
    NeedOutput(count);
    *count = 0;
    const SqlResource r = OpenSql(module, id, type);
    *count = static_cast<int16_t>(
        EntriesHeld(r.bytes, r.head + Msg::kEntries, LoadU16LE(r.At(Msg::kCount, 2)), Msg::kEntrySize));
  });
}

int16_t Message(void* module, int16_t id, const char* type, int16_t i, int32_t* number, char* text) {
  return GuardedStatus([&] {
    NeedOutput(number);
    NeedOutput(text);
    *number = 0;
    text[0] = 0;
    const SqlResource r = OpenSql(module, id, type);
    const uint32_t first = r.head + Msg::kEntries;
    const uint32_t held = EntriesHeld(r.bytes, first, LoadU16LE(r.At(Msg::kCount, 2)), Msg::kEntrySize);
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (i < 0 || uint32_t(i) >= held) Raise(kStatusNotFound);
    const uint8_t* e = r.bytes.data() + first + uint32_t(i) * Msg::kEntrySize;
    // The version is needed to tell whether the strings of "ZSTR" begin after a stamp; the
    // reference is an ordinal in every version.
    const Text name = PoolName(module, id, r.version, I16(e + Msg::kName));
    // Written before the number, so a message without a text leaves the number at 0.
    GiveOem(name, text);
    *number = static_cast<int32_t>(U32(e + Msg::kNumber));
  });
}

// The i-th constraint of `kind`; null when there is none, or the resource
// has no stamp of its own.
const uint8_t* FindConstraint(std::span<const uint8_t> bytes, uint16_t kind, int16_t i, bool* second) {
  // Guarantees the stamp, count and pool offset, so Constraint can read the pool offset unchecked
  // once an entry has been found.
  if (i < 0 || bytes.size() < uint32_t{Ct::kEntries}) return nullptr;
  const uint32_t stamp = U32(bytes.data() + Ct::kStamp);
  if (stamp != kDescStampOld && stamp != kDescStampIds) return nullptr;
  *second = stamp == kDescStampIds;
  // The stride must match the stamp, or every entry after the first is misread: entry 2 starts at
  // 10 + 2 * 16 = 42 under the older stamp and at 10 + 2 * 20 = 50 under the newer.
  const uint32_t size = *second ? Ct::kEntrySize : Ct::kEntrySizeOld;
  const uint32_t held = EntriesHeld(bytes, Ct::kEntries, LoadU16LE(bytes.data() + Ct::kCount), size);
  int16_t seen = 0;
  for (uint32_t k = 0; k < held; ++k) {
    const uint8_t* e = bytes.data() + Ct::kEntries + k * size;
    // `seen` moves only when the kind matches. With kinds 1, 2, 1, asking for `i` = 1 of kUnique
    // returns the third entry.
    if (LoadU16LE(e + Ct::kKind) == kind && seen++ == i) return e;
  }
  return nullptr;
}

// The caller's output pointers. `first` and `second` are required, cleared and filled for foreign
// keys alone; the unique exports pass null for them.
struct ConstraintOut {
  int16_t* file;
  int32_t* first = nullptr;
  int32_t* second = nullptr;
  char* name;
  char* text;
};

int16_t Constraint(void* module, int16_t id, const char* type, uint16_t kind, int16_t i, const ConstraintOut& out) {
  return GuardedStatus([&] {
    NeedOutput(out.file);
    NeedOutput(out.name);
    NeedOutput(out.text);
    *out.file = 0;
    out.name[0] = 0;
    out.text[0] = 0;
    if (kind == Ct::kForeign) {
      NeedOutput(out.first);
      NeedOutput(out.second);
      *out.first = 0;
      *out.second = 0;
    }
    // Opened without OpenSql, so a description whose header doesn't read can still answer.
    const std::span<const uint8_t> bytes = Resource(module, id, type);
    bool has_second = false;
    const uint8_t* e = FindConstraint(bytes, kind, i, &has_second);
    if (!e) Raise(kStatusNotFound);
    const Text name = PoolName(module, id, DescVersionIfAny(module, id), I16(e + Ct::kName));
    const Text text = PoolText(bytes, U32(bytes.data() + Ct::kPoolOffset), I16(e + Ct::kText));
    // Both strings are resolved before any output is filled, so a constraint lacking either one
    // returns all outputs cleared.
    if (!name || !text) Raise(kStatusNotFound);
    *out.file = I16(e + Ct::kFile);
    if (kind == Ct::kForeign) {
      *out.first = static_cast<int32_t>(LoadU32BE(e + Ct::kFirstValue));
      *out.second = has_second ? static_cast<int32_t>(U32(e + Ct::kSecondValue)) : 0;
    }
    CopyOemText(*name, out.name);
    CopyText(*text, out.text);
  });
}

}  // namespace
}  // namespace ZorvikDesc

using namespace ZorvikDesc;

extern "C" {

// This and the exports below only fix the resource type and the slot or kind; checks, clearing and
// status come from the shared readers.
ZV_EXPORT int16_t ZVQ_ResGetSqlVers(void* module, int16_t resourceId, int32_t* version) {
  return TriggerVersion(module, resourceId, "ZSTG", version);
}

ZV_EXPORT int16_t ZVQ_ResGetOracleVers(void* module, int16_t resourceId, int32_t* version) {
  return TriggerVersion(module, resourceId, "ZOTG", version);
}

ZV_EXPORT int16_t ZVQ_ResGetSqlTrigInsert(void* module, int16_t resourceId, int16_t file, char* text) {
  return SqlTrigger(module, resourceId, file, Trig::kInsert, text);
}

ZV_EXPORT int16_t ZVQ_ResGetSqlTrigUpdate(void* module, int16_t resourceId, int16_t file, char* text) {
  return SqlTrigger(module, resourceId, file, Trig::kUpdate, text);
}

ZV_EXPORT int16_t ZVQ_ResGetSqlTrigDelete(void* module, int16_t resourceId, int16_t file, char* text) {
  return SqlTrigger(module, resourceId, file, Trig::kDelete, text);
}

// `slot` is pasted after `Ora::`, so each use names a bare constant of OracleTriggerLayout.
#define ZV_ORACLE_TRIGGER(Name, slot)                                                                      \
  ZV_EXPORT int16_t ZVQ_ResGetOracleTrig##Name(void* module, int16_t resourceId, int16_t file, int16_t i, \
                                               int32_t* value, char* text) {                              \
    return OracleTrigger(module, resourceId, file, i, Ora::slot, value, text);                            \
  }
ZV_ORACLE_TRIGGER(InsertBefore, kInsertBefore)
ZV_ORACLE_TRIGGER(InsertAfter, kInsertAfter)
ZV_ORACLE_TRIGGER(InsertEach, kInsertEach)
ZV_ORACLE_TRIGGER(UpdateBefore, kUpdateBefore)
ZV_ORACLE_TRIGGER(UpdateAfter, kUpdateAfter)
ZV_ORACLE_TRIGGER(UpdateEach, kUpdateEach)
ZV_ORACLE_TRIGGER(DeleteBefore, kDeleteBefore)
ZV_ORACLE_TRIGGER(DeleteAfter, kDeleteAfter)
ZV_ORACLE_TRIGGER(DeleteEach, kDeleteEach)
#undef ZV_ORACLE_TRIGGER

ZV_EXPORT int16_t ZVQ_ResGetSqlNbMsg(void* module, int16_t resourceId, int16_t* count) {
  return MessageCount(module, resourceId, "ZSMG", count);
}

ZV_EXPORT int16_t ZVQ_ResGetOracleNbMsg(void* module, int16_t resourceId, int16_t* count) {
  return MessageCount(module, resourceId, "ZOMG", count);
}

ZV_EXPORT int16_t ZVQ_ResGetSqlMsg(void* module, int16_t resourceId, int16_t i, int32_t* number, char* text) {
  return Message(module, resourceId, "ZSMG", i, number, text);
}

ZV_EXPORT int16_t ZVQ_ResGetOracleMsg(void* module, int16_t resourceId, int16_t i, int32_t* number, char* text) {
  return Message(module, resourceId, "ZOMG", i, number, text);
}

ZV_EXPORT int16_t ZVQ_ResGetSqlContrainteUnique(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                char* name, char* text) {
  return Constraint(module, resourceId, "ZSCT", Ct::kUnique, i, {file, nullptr, nullptr, name, text});
}

ZV_EXPORT int16_t ZVQ_ResGetOracleContrainteUnique(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                   char* name, char* text) {
  return Constraint(module, resourceId, "ZOCT", Ct::kUnique, i, {file, nullptr, nullptr, name, text});
}

ZV_EXPORT int16_t ZVQ_ResGetSqlContrainteForeign(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                 int32_t* first, int32_t* second, char* name, char* text) {
  return Constraint(module, resourceId, "ZSCT", Ct::kForeign, i, {file, first, second, name, text});
}

ZV_EXPORT int16_t ZVQ_ResGetOracleContrainteForeign(void* module, int16_t resourceId, int16_t i, int16_t* file,
                                                    int32_t* first, int32_t* second, char* name, char* text) {
  return Constraint(module, resourceId, "ZOCT", Ct::kForeign, i, {file, first, second, name, text});
}

ZV_EXPORT int16_t ZVQ_ResGetFieldFlag(void* module, int16_t resourceId, int16_t ordinal, int32_t* flags) {
  return GuardedStatus([&] {
    NeedOutput(flags);
    *flags = 0;
    const std::span<const uint8_t> bytes = Resource(module, resourceId, "ZEXT");
    // Not a failure: the status is 0 and the flags stay at the 0 just stored.
    if (!IsDescStamp(bytes)) return;
    // Computed in 64 bits so that no ordinal can wrap it. Ordinal 3 gives 4 + 3 * 4 = 16 and needs
    // a resource of at least 20 bytes.
    const uint64_t at = Flag::kFlags + uint64_t(uint32_t(int32_t(ordinal))) * Flag::kSize;
    if (ordinal < 0 || at + Flag::kSize > bytes.size()) Raise(kStatusNotFound);
    *flags = static_cast<int32_t>(U32(bytes.data() + at));
  });
}

}  // extern "C"
