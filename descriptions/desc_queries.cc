/*
 * Answers an application's questions about a compiled description through C entry points that
 * return a status. Names, ordinals, types and field layouts go through Query, which takes the
 * version from the caller and looks in the ZTID map, the ZTDS layout and the ZSTR strings. Counts
 * and index descriptions go through ReadStructure instead, which reads the ZORV resource and takes
 * the version from its header. Failures are raised deep inside and become statuses in
 * GuardedStatus, so no entry point checks results step by step. Nothing is kept here between
 * calls: the resources are looked up again for each question.
 */
#include "descriptions/desc_queries.h"

#include <cstring>

#include "descriptions/desc_loader.h"
#include "descriptions/desc_versions.h"
#include "descriptions/ztds.h"
#include "descriptions/ztid.h"
#include "descriptions/zstr.h"
#include "engine/engine_errors.h"
#include "engine/global_handle.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikDesc {
namespace {

namespace Id = ZtidLayout;
namespace FD = ZorvikCore::FileDescLayout;
namespace ID = ZorvikCore::IndexDescLayout;
using ZorvikCore::kErrBadFileNumber;
using ZorvikCore::kErrBadIndexNumber;

// The interface's form of an index description: file and last segment as
// words, the flags, sixteen segments.
constexpr size_t kIndexDescQuerySize = 6 + ID::kSlots16 * ZorvikCore::SegmentLayout::kSize;

// The first version whose layouts name their indexes.
constexpr uint32_t kFirstIndexNameVersion = ZorvikCore::kFileVersion30003;

// One description, named by module, identifier and version.
class Query {
 public:
  // Identifiers above 32767 arrive as negative numbers through the 16-bit signed interface; the
  // cast restores them, so -1 means resource 65535.
  Query(void* module, int16_t id, int32_t version)
      : module_(CallerModule(module)),
        id_(static_cast<uint16_t>(id)),
        version_(static_cast<uint32_t>(version)) {
    // Checked before any resource is looked up, so an unsupported version gives the format error
    // even when the identifier does not exist either.
    if (!IsSupportedFileVersion(version_)) Raise(kErrDescFormat);
  }

  // The ordinal the identifier map gives a number; status 1 without one.
  uint16_t Ordinal(uint16_t kind, int16_t number) const {
    // The number is looked up as unsigned, so a caller's -2 is searched for as 65534. The kind
    // keeps files, vracs, indexes and fields apart, since one map serves all four.
    const auto ordinal =
        MapIdentifier(FindDescResource(module_, "ZTID", id_), version_, kind, static_cast<uint16_t>(number));
    if (!ordinal) Raise(kStatusNotFound);
    return *ordinal;
  }

  // Finds the resource again on every call, so the methods below that need several answers hold
  // one view in a local.
  ZtdsView Layout() const { return ZtdsView(FindDescResource(module_, "ZTDS", id_), version_); }

  // String references of the things asked for.
  int16_t FileName(int16_t ordinal) const {
    const ZtdsView layout = Layout();
    // Takes two hops: the ordinal selects the file's type, and the name reference is that type's,
    // so a file is named after its type.
    return layout.Type(layout.FileType(Unsigned(ordinal))).name;
  }
  int16_t VracName(int16_t ordinal) const {
    const ZtdsView layout = Layout();
    return layout.Type(layout.VracType(Unsigned(ordinal))).name;
  }
  int16_t IndexName(int16_t ordinal) const {
    const ZtdsView layout = Layout();
    // The sign is tested before the conversion to unsigned. Word turns a mapped ordinal above
    // 32767 negative, so such an ordinal is refused here as well. A bad index raises an engine
    // error, whereas Field answers a bad ordinal with status 1.
    if (ordinal < 0 || !layout.HasIndexName(Unsigned(ordinal))) Raise(kErrBadIndexNumber);
    return layout.IndexName(Unsigned(ordinal));
  }
  ZtdsField Field(int16_t ordinal) const {
    const ZtdsView layout = Layout();
    if (ordinal < 0 || !layout.HasField(Unsigned(ordinal))) Raise(kStatusNotFound);
    return layout.Field(Unsigned(ordinal));
  }

  // Versions before index names answer every index-name question with 1.
  void NeedIndexNames() const {
    // Callers run this before they map a number or read the layout, so that an old version gets
    // status 1 whatever else is missing.
    if (version_ < kFirstIndexNameVersion) Raise(kStatusNotFound);
  }

  void CopyName(int16_t reference, NamePart part, char* out) const {
    // The reference comes from the layout, not from the caller. One that the string pool cannot
    // resolve therefore means that the resources disagree, which is a format error and not "not
    // found".
    const auto s = ZstrPool(FindDescResource(module_, "ZSTR", id_), version_).Find(reference);
    if (!s) Raise(kErrDescFormat);
    CopyNamePart(*s, part, out);
  }

  // Extends the sign, so a negative ordinal becomes a huge number and not a plausible 16-bit one:
  // -1 gives 4294967295, not 65535, while 5 stays 5.
  static uint32_t Unsigned(int16_t ordinal) { return static_cast<uint32_t>(static_cast<int32_t>(ordinal)); }

 private:
  DescModule module_;
  uint16_t id_;
  // Decides how the ZTID, ZTDS and ZSTR bytes are read. It is the caller's word and is not
  // compared with the version in the ZORV header.
  uint32_t version_;
};

// A null pointer is reported as the out-of-memory error. The field value functions use it for
// their input pointers too.
void NeedOutput(const void* out) {
  if (!out) Raise(kErrOutOfMemory);
}

// A name question: the name is emptied first, so that every status but 0
// leaves it empty.
template <class Reference>
int16_t NameQuery(void* module, int16_t id, int32_t version, NamePart part, char* out, Reference&& reference) {
  // The Query is built inside the guarded call because its constructor can raise, and no exception
  // may cross the C interface.
  return GuardedStatus([&] {
    NeedOutput(out);
    out[0] = 0;
    const Query q(module, id, version);
    // The reference is worked out before CopyName starts, and CopyName raises before it writes, so
    // a failure in either leaves the empty string from above.
    q.CopyName(reference(q), part, out);
  });
}

// A question with `n` 16-bit answers, zero unless the status is 0.
template <class Answer>
int16_t WordsQuery(int16_t* out, size_t n, Answer&& answer) {
  return GuardedStatus([&] {
    NeedOutput(out);
    // The size is in bytes: four words clear eight bytes. The answers passed in store their words
    // only after their last step that can raise, so a caller sees zeros or a whole answer, not a
    // part of one.
    std::memset(out, 0, n * sizeof *out);
    answer();
  });
}

// Keeps the 16 bits and changes only how they read: 40000 comes out as -25536, and a caller gets
// 40000 back by casting to unsigned.
int16_t Word(uint16_t v) { return static_cast<int16_t>(v); }

// The description's header and widened tables.
struct Structure {
  // Its counts bound the ordinals and give the sizes of both tables below.
  DOSSIERHEADER header;
  std::vector<uint8_t> files;    // 72 bytes each
  std::vector<uint8_t> indexes;  // 68 bytes each
};

// Takes over the handle and returns a copy, so the result does not depend on the block. The owner
// is declared before the lock so that the lock is released first on the way out. `size` must not
// exceed the block; the readers allocate the widened entry size times the count, which is what
// ReadStructure passes.
std::vector<uint8_t> Take(platform::MemHandle handle, size_t size) {
  const ZorvikCore::CGLOBALHANDLE owner(handle);
  const ZorvikCore::CGLOBALLOCK lock(owner);
  const auto* p = static_cast<const uint8_t*>(lock.GetPtr());
  return std::vector<uint8_t>(p, p + size);
}

Structure ReadStructure(void* module, int16_t id) {
  const auto zorv = FindDescResource(CallerModule(module), "ZORV", static_cast<uint16_t>(id));
  Structure s;
  // Read first because its counts size the two copies: with 3 files, 3 * 72 = 216 bytes are taken.
  // An unsupported version or a resource too short for its tables raises here, before any block is
  // allocated.
  s.header = ReadDescHeader(zorv);
  s.files = Take(ReadDescFiles(zorv), size_t{s.header.file_count} * kWideFileDescSize);
  s.indexes = Take(ReadDescIndexes(zorv), size_t{s.header.index_count} * kWideIndexDescSize);
  return s;
}

// The pointer leads into `s.files`, so it is valid only while the Structure lives. File 2 starts
// at byte 144.
const uint8_t* FileDesc(const Structure& s, int16_t file) {
  if (file < 0 || file >= s.header.file_count) Raise(kErrBadFileNumber);
  return s.files.data() + size_t(file) * kWideFileDescSize;
}

// Null for an index outside the description.
const uint8_t* IndexDesc(const Structure& s, int16_t index) {
  // Returns null where FileDesc raises, because the callers answer an unknown index with status 1
  // instead of an engine error.
  if (index < 0 || index >= s.header.index_count) return nullptr;
  return s.indexes.data() + size_t(index) * kWideIndexDescSize;
}

}  // namespace
}  // namespace ZorvikDesc

using namespace ZorvikDesc;

extern "C" {

ZV_EXPORT int16_t ZVQ_ResGetBaseName(void* module, int16_t resourceId, int32_t version, char* name) {
  // The base is a single entry of the layout, so this needs no number and does not consult the
  // identifier map.
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [](const Query& q) { return q.Layout().Base().name; });
}

ZV_EXPORT int16_t ZVQ_ResGetBaseShortName(void* module, int16_t resourceId, int32_t version, char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [](const Query& q) { return q.Layout().Base().name; });
}

ZV_EXPORT int16_t ZVQ_ResGetBaseType(void* module, int16_t resourceId, int32_t version, int32_t* type) {
  return GuardedStatus([&] {
    // The answer is 32 bits wide and so cannot use WordsQuery; the same steps are repeated here:
    // check the pointer, clear the answer, then look.
    NeedOutput(type);
    *type = 0;
    // The layout hands this value over in stored byte order, unlike the other numbers returned
    // here, so it is converted before the caller sees it.
    uint32_t stored = Query(module, resourceId, version).Layout().Base().type;
    CvtGetLong(&stored);
    *type = static_cast<int32_t>(stored);
  });
}

ZV_EXPORT int16_t ZVQ_ResGetFileName(void* module, int16_t resourceId, int32_t version, int16_t file, char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [&](const Query& q) { return q.FileName(Word(q.Ordinal(Id::kFile, file))); });
}

ZV_EXPORT int16_t ZVQ_ResGetFileShortName(void* module, int16_t resourceId, int32_t version, int16_t file,
                                          char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [&](const Query& q) { return q.FileName(Word(q.Ordinal(Id::kFile, file))); });
}

ZV_EXPORT int16_t ZVQ_ResGetVracName(void* module, int16_t resourceId, int32_t version, int16_t vrac, char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [&](const Query& q) { return q.VracName(Word(q.Ordinal(Id::kVrac, vrac))); });
}

ZV_EXPORT int16_t ZVQ_ResGetVracShortName(void* module, int16_t resourceId, int32_t version, int16_t vrac,
                                          char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [&](const Query& q) { return q.VracName(Word(q.Ordinal(Id::kVrac, vrac))); });
}

ZV_EXPORT int16_t ZVQ_ResGetIndexName(void* module, int16_t resourceId, int32_t version, int16_t index,
                                      char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name, [&](const Query& q) {
    q.NeedIndexNames();
    return q.IndexName(Word(q.Ordinal(Id::kIndex, index)));
  });
}

ZV_EXPORT int16_t ZVQ_ResGetIndexShortName(void* module, int16_t resourceId, int32_t version, int16_t index,
                                           char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name, [&](const Query& q) {
    q.NeedIndexNames();
    return q.IndexName(Word(q.Ordinal(Id::kIndex, index)));
  });
}

ZV_EXPORT int16_t ZVQ_ResGetFieldName(void* module, int16_t resourceId, int32_t version, int16_t field,
                                      char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [&](const Query& q) { return q.Field(Word(q.Ordinal(Id::kField, field))).name; });
}

ZV_EXPORT int16_t ZVQ_ResGetFieldShortName(void* module, int16_t resourceId, int32_t version, int16_t field,
                                           char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [&](const Query& q) { return q.Field(Word(q.Ordinal(Id::kField, field))).name; });
}

// The ordinal returned here is what the ZVQ_ResGetI... functions accept, so a caller with several
// questions about one file can map its number once.
ZV_EXPORT int16_t ZVQ_ResGetFileInd(void* module, int16_t resourceId, int32_t version, int16_t file,
                                    int16_t* ordinal) {
  return WordsQuery(ordinal, 1,
                    [&] { *ordinal = Word(Query(module, resourceId, version).Ordinal(Id::kFile, file)); });
}

ZV_EXPORT int16_t ZVQ_ResGetVracInd(void* module, int16_t resourceId, int32_t version, int16_t vrac,
                                    int16_t* ordinal) {
  return WordsQuery(ordinal, 1,
                    [&] { *ordinal = Word(Query(module, resourceId, version).Ordinal(Id::kVrac, vrac)); });
}

ZV_EXPORT int16_t ZVQ_ResGetIndexInd(void* module, int16_t resourceId, int32_t version, int16_t index,
                                     int16_t* ordinal) {
  return WordsQuery(ordinal, 1,
                    [&] { *ordinal = Word(Query(module, resourceId, version).Ordinal(Id::kIndex, index)); });
}

// Answers the field's ordinal from the identifier map. The type stored in the field itself is the
// fourth word of ZVQ_ResGetField.
ZV_EXPORT int16_t ZVQ_ResGetFieldType(void* module, int16_t resourceId, int32_t version, int16_t field,
                                      int16_t* ordinal) {
  return WordsQuery(ordinal, 1,
                    [&] { *ordinal = Word(Query(module, resourceId, version).Ordinal(Id::kField, field)); });
}

// The ordinal forms skip the identifier map, so they need the ZTDS and ZSTR resources but no ZTID.
ZV_EXPORT int16_t ZVQ_ResGetIFileName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [&](const Query& q) { return q.FileName(ordinal); });
}

ZV_EXPORT int16_t ZVQ_ResGetIFileShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                           char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [&](const Query& q) { return q.FileName(ordinal); });
}

ZV_EXPORT int16_t ZVQ_ResGetIVracName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [&](const Query& q) { return q.VracName(ordinal); });
}

ZV_EXPORT int16_t ZVQ_ResGetIVracShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                           char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [&](const Query& q) { return q.VracName(ordinal); });
}

ZV_EXPORT int16_t ZVQ_ResGetIIndexName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                       char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name, [&](const Query& q) {
    q.NeedIndexNames();
    return q.IndexName(ordinal);
  });
}

ZV_EXPORT int16_t ZVQ_ResGetIIndexShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                            char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name, [&](const Query& q) {
    q.NeedIndexNames();
    return q.IndexName(ordinal);
  });
}

ZV_EXPORT int16_t ZVQ_ResGetIFieldName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                       char* name) {
  return NameQuery(module, resourceId, version, NamePart::kName, name,
                   [&](const Query& q) { return q.Field(ordinal).name; });
}

ZV_EXPORT int16_t ZVQ_ResGetIFieldShortName(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                            char* name) {
  return NameQuery(module, resourceId, version, NamePart::kShortName, name,
                   [&](const Query& q) { return q.Field(ordinal).name; });
}

// The result is a type number, in the form ZVQ_ResGetType takes.
ZV_EXPORT int16_t ZVQ_ResGetIFileType(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      int16_t* type) {
  return WordsQuery(type, 1, [&] {
    *type = Word(Query(module, resourceId, version).Layout().FileType(Query::Unsigned(ordinal)));
  });
}

ZV_EXPORT int16_t ZVQ_ResGetIVracType(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                      int16_t* type) {
  return WordsQuery(type, 1, [&] {
    *type = Word(Query(module, resourceId, version).Layout().VracType(Query::Unsigned(ordinal)));
  });
}

ZV_EXPORT int16_t ZVQ_ResGetType(void* module, int16_t resourceId, int32_t version, int16_t type,
                                 int16_t values[3]) {
  return WordsQuery(values, 3, [&] {
    const ZtdsView layout = Query(module, resourceId, version).Layout();
    // A type outside the layout is answered with status 1, and the three words stay zero.
    if (type < 0 || !layout.HasType(Query::Unsigned(type))) Raise(kStatusNotFound);
    const ZtdsType t = layout.Type(Query::Unsigned(type));
    values[0] = Word(t.value);
    values[1] = Word(t.field_count);
    values[2] = Word(t.first_field);
  });
}

ZV_EXPORT int16_t ZVQ_ResGetField(void* module, int16_t resourceId, int32_t version, int16_t ordinal,
                                  int16_t values[4]) {
  return WordsQuery(values, 4, [&] {
    // Field raises status 1 for an ordinal outside the layout before any of the four words is set.
    // Length is that of one element: a field of length 4 and count 3 takes 12 bytes.
    const ZtdsField f = Query(module, resourceId, version).Field(ordinal);
    values[0] = Word(f.offset);
    values[1] = Word(f.length);
    values[2] = Word(f.count);
    values[3] = f.type;
  });
}

// Copies the raw bytes of the whole field, all elements of an array included, without converting
// byte order. No buffer sizes are passed: `record` must reach the field's end and `value` must
// hold length times count bytes. On failure `value` is left as it was, not cleared, since its size
// is known only once the field is found.
ZV_EXPORT int16_t ZVQ_ResGetFieldVal(void* module, int16_t resourceId, int32_t version, int16_t field,
                                     const void* record, void* value) {
  return GuardedStatus([&] {
    NeedOutput(record);
    NeedOutput(value);
    const Query q(module, resourceId, version);
    const ZtdsField f = q.Field(Word(q.Ordinal(Id::kField, field)));
    // The length is widened before the multiplication, so the product is not computed in int.
    std::memcpy(value, static_cast<const uint8_t*>(record) + f.offset, size_t{f.length} * f.count);
  });
}

ZV_EXPORT int16_t ZVQ_ResSetFieldVal(void* module, int16_t resourceId, int32_t version, int16_t field,
                                     void* record, const void* value) {
  return GuardedStatus([&] {
    NeedOutput(record);
    NeedOutput(value);
    const Query q(module, resourceId, version);
    const ZtdsField f = q.Field(Word(q.Ordinal(Id::kField, field)));
    // Writes the same range that ZVQ_ResGetFieldVal reads; the record's other bytes keep their
    // values.
    std::memcpy(static_cast<uint8_t*>(record) + f.offset, value, size_t{f.length} * f.count);
  });
}

ZV_EXPORT int16_t ZVQ_ResGetRecordNb(void* module, int16_t resourceId, int16_t* count) {
  // ReadStructure loads both tables as well, so a count is given only for a description that can
  // be read as a whole.
  return WordsQuery(count, 1, [&] { *count = ReadStructure(module, resourceId).header.file_count; });
}

ZV_EXPORT int16_t ZVQ_ResGetVracNb(void* module, int16_t resourceId, int16_t* count) {
  // For versions up to kFileVersion30000 this is the fixed kOldVracCount that ReadDescHeader fills
  // in, since their headers have no such field.
  return WordsQuery(count, 1, [&] { *count = Word(ReadStructure(module, resourceId).header.vrac_count); });
}

ZV_EXPORT int16_t ZVQ_ResGetIndexDesc(void* module, int16_t resourceId, int16_t index, void* desc) {
  return GuardedStatus([&] {
    NeedOutput(desc);
    auto* out = static_cast<uint8_t*>(desc);
    // Clears the full interface form before the lookup, so `desc` must have room for
    // kIndexDescQuerySize bytes even when the index turns out not to exist.
    std::memset(out, 0, kIndexDescQuerySize);
    const Structure s = ReadStructure(module, resourceId);
    const uint8_t* d = IndexDesc(s, index);
    if (!d) Raise(kStatusNotFound);
    // The engine's form: the two bytes widened to 16-bit words.
    StoreU16LE(out, d[ID::kFile]);
    StoreU16LE(out + 2, d[ID::kLastSegment]);
    // From the flags on, both forms agree, so the rest is copied in one run. It starts at 4
    // because the file and last segment now take two bytes each.
    std::memcpy(out + 4, d + ID::kFlags, kWideIndexDescSize - ID::kFlags);
  });
}

ZV_EXPORT int16_t ZVQ_ResGetIndexNb(void* module, int16_t resourceId, int16_t file, int16_t* count) {
  // The temporary Structure lives until the end of the full expression, so the pointer from
  // FileDesc is still valid when the byte is read. The count is given as stored and can exceed the
  // slots that ZVQ_ResGetIndiceIndex will answer for.
  return WordsQuery(count, 1, [&] { *count = FileDesc(ReadStructure(module, resourceId), file)[FD::kIndexCount]; });
}

ZV_EXPORT int16_t ZVQ_ResGetIndiceIndex(void* module, int16_t resourceId, int16_t file, int16_t i, int16_t* index) {
  return WordsQuery(index, 1, [&] {
    const Structure s = ReadStructure(module, resourceId);
    // The file is checked before the position, so a bad file number is the error reported when
    // both are wrong. Slots are two bytes each: position 3 is read 6 bytes into the list.
    const uint8_t* d = FileDesc(s, file);
    // The count byte can claim more than the sixteen slots a file has.
    if (i < 0 || i >= d[FD::kIndexCount] || i >= FD::kIndexSlots) Raise(kErrBadIndexNumber);
    *index = static_cast<int16_t>(LoadU16LE(d + FD::kIndexNumbers + 2 * i));
  });
}

// The inverse of ZVQ_ResGetIndiceIndex, worked out by subtraction instead of a search: if the
// file's first slot holds 12, index 14 is at position 2. This relies on a file's indexes being
// numbered consecutively from its first slot.
ZV_EXPORT int16_t ZVQ_ResGetIndexIndice(void* module, int16_t resourceId, int16_t index, int16_t* position) {
  return WordsQuery(position, 1, [&] {
    const Structure s = ReadStructure(module, resourceId);
    const uint8_t* x = IndexDesc(s, index);
    if (!x) Raise(kStatusNotFound);
    // The file number comes from the index description, yet it passes through the same range
    // check, so a description naming a file it does not have raises the bad file number error.
    const uint8_t* d = FileDesc(s, x[ID::kFile]);
    *position = static_cast<int16_t>(index - LoadU16LE(d + FD::kIndexNumbers));
  });
}

}  // extern "C"
