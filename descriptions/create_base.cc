#include "descriptions/create_base.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "descriptions/desc_loader.h"
#include "descriptions/desc_versions.h"
#include "engine/engine_errors.h"
#include "engine/header_disk.h"
#include "engine/stored_descriptors.h"
#include "engine/structure_converters.h"
#include "engine/versions.h"
#include "engine/wal_place.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/guid.h"
#include "foundation/header_layout.h"
#include "foundation/state_layout.h"
#include "foundation/table_converters.h"
#include "foundation/table_layouts.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace ZorvikDesc {
namespace {

namespace B = ZorvikCore::BlockLayout;
namespace F = ZorvikCore::FileDescLayout;
namespace I = ZorvikCore::IndexDescLayout;
namespace S = ZorvikCore::StateLayout;
namespace Seg = ZorvikCore::SegmentLayout;

[[noreturn]] void RaiseLastError() {
  FailLastError(0);
  __builtin_unreachable();
}

// The largest multiple of 512 that 32 bits hold; a rounding that would pass
// it cannot be stored at header +12.
constexpr uint32_t kLargestFileSize = 0xFFFFFE00u;

// The new file under its temporary name: deleted unless it was moved into
// place.
class PendingFile {
 public:
  // A fresh name beside `target`, created empty with the usual permissions.
  explicit PendingFile(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
    for (uint32_t n = 1; n <= platform::kMaxTempNumber; ++n) {
      name_ = platform::TempFileName(folder, "KVC", n);
      if (name_.size() >= platform::kMaxPath) Raise(SystemErrorCode(platform::kErrFilenameTooLong));
      file_ = platform::FileObject::Open(name_.c_str(), platform::FileAccess::kReadWrite,
                                         platform::FileShare::kExclusive, platform::FileDisposition::kCreateNew);
      if (file_) return;
      if (platform::GetLastSystemError() != platform::kErrFileExists) RaiseLastError();
    }
    name_.clear();
    Raise(SystemErrorCode(platform::kErrFileExists));
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (file_) file_->Close();
    if (!name_.empty()) platform::RemoveFile(name_.c_str());
  }

  platform::FileObject& file() { return *file_; }

  void Write(uint32_t at, const void* data, uint32_t length) {
    uint32_t done = 0;
    if (!file_->WriteAt(at, data, length, &done)) RaiseLastError();
  }

  // Closes the file and puts it in place of `target` in one step.
  void Commit(const std::string& target) {
    if (!file_->Flush()) RaiseLastError();
    const bool closed = file_->Close();
    file_.reset();
    if (!closed) RaiseLastError();
    // A log an earlier file left beside the name goes first: replayed into
    // the new file, it would damage it.
    ZorvikCore::FileWalPlace(target).Remove();
    if (!platform::MoveFile(name_.c_str(), target.c_str())) RaiseLastError();
    name_.clear();
  }

 private:
  std::string name_;
  std::unique_ptr<platform::FileObject> file_;
};

// The target must be free to replace: no handle holds it open and it is not
// read-only. A target that does not exist passes.
void CheckTarget(const std::string& target) {
  if (!platform::PathExists(target.c_str())) return;
  bool in_use = false;
  if (!platform::FileInUse(target.c_str(), &in_use)) RaiseLastError();
  if (in_use) Raise(SystemErrorCode(platform::kErrSharingViolation));
  bool read_only = false;
  if (!platform::GetReadOnly(target.c_str(), &read_only)) RaiseLastError();
  if (read_only) Raise(SystemErrorCode(platform::kErrAccessDenied));
}

// The description's file, index and size-class tables in stored form.
std::vector<uint8_t> StoredTables(std::span<const uint8_t> zorv, const CreationLayout& layout) {
  const DOSSIERHEADER& h = layout.header;
  std::vector<uint8_t> tables(zorv.begin() + layout.header_length, zorv.begin() + h.record_count_offset);
  uint8_t* files = tables.data();
  uint8_t* indexes = files + layout.file_desc_size * h.file_count;
  uint8_t* classes = indexes + layout.index_desc_size * h.index_count;
  if (layout.file_desc_size == F::kSize72)
    CvtFileDescs72(h, files);
  else
    CvtFileDescs56(h, files);
  if (layout.index_desc_size == I::kSize68)
    CvtIndexDescs68(h, indexes);
  else if (layout.index_desc_size == I::kSize36)
    CvtIndexDescs36(h, indexes);
  else
    CvtIndexDescs34(h, indexes);
  ZorvikCore::CvtSizeClasses(h, classes);
  return tables;
}

// The file and index tables as the open reads them: a description the open
// would refuse (a long field or key segment past its record, a key too long)
// makes no file.
void CheckOpenable(const DOSSIERHEADER& h, const std::vector<uint8_t>& tables, const CreationLayout& layout) {
  std::vector<ZorvikCore::FILEDESC> files;
  std::vector<ZorvikCore::INDEXDESC> indexes;
  const FAILINFO err = CatchFailure([&] {
    ZorvikCore::LoadDescriptorTables(h, tables.data(), tables.data() + layout.file_desc_size * h.file_count, files,
                                     indexes);
  });
  if (err.GetErreur() == ZorvikCore::kErrBadBlock) Raise(kErrDescFormat);
  if (err.GetErreur() != 0) throw err;
}

// The empty root of index i: a leaf with no entries.
std::vector<uint8_t> RootBlock(std::span<const uint8_t> zorv, const CreationLayout& layout, int i) {
  const uint8_t* desc = zorv.data() + layout.header.index_desc_offset + layout.index_desc_size * i;
  const bool narrow = layout.index_desc_size == I::kSize34;
  const int slots = layout.index_desc_size == I::kSize68 ? I::kSlots16 : I::kSlots8;
  const int last = desc[I::kLastSegment];
  if (last >= slots) Raise(kErrDescFormat);
  uint32_t key_length = 0;
  for (int s = 0; s <= last; ++s)
    key_length += desc[(narrow ? I::kSegments34 : I::kSegments) + s * Seg::kSize + Seg::kLength];
  if (key_length > 0xFF) Raise(kErrDescFormat);

  std::vector<uint8_t> block(B::kSize, 0);
  const uint8_t flags = ZorvikCore::IndexBlockFlags(layout.header.version);
  block[B::kKeyLength] = static_cast<uint8_t>(key_length);
  block[B::kKind] = B::kLeaf;
  block[B::kFlags] = flags;
  if (flags & B::kHasNumber)
    StoreU16BE(block.data() + B::kIndexNumber, static_cast<uint16_t>(i));
  else
    block[B::kIndexByte] = static_cast<uint8_t>(i);
  return block;
}

std::vector<uint8_t> StateBlock(const CreationLayout& layout, int16_t mode) {
  std::vector<uint8_t> state(S::kFullSize, 0);
  StoreU32LE(state.data() + S::kDataEnd, layout.header.data_start);
  StoreU32LE(state.data() + S::kIndexAreaSize, layout.index_area);
  StoreU16LE(state.data() + S::kOpenMode, static_cast<uint16_t>(mode));
  NewGuid(state.data() + S::kGuid);
  CvtDossierState(state.data(), layout.state_length);
  state.resize(layout.state_length);
  return state;
}

}  // namespace

CreationLayout ComputeCreationLayout(const DOSSIERHEADER& description) {
  namespace Z = ZorvikCore;
  CreationLayout l;
  DOSSIERHEADER& h = l.header;
  h = description;
  const uint32_t v = h.version;
  const uint32_t files = h.file_count;
  const uint32_t aux = Z::HasAuxFields(v) ? h.aux_field_count : 0;
  l.header_length = static_cast<uint32_t>(Z::HeaderLength(v));
  l.file_desc_size = static_cast<uint32_t>(FileDescSize(v));
  l.index_desc_size = static_cast<uint32_t>(IndexDescSize(v));
  l.state_length = static_cast<uint32_t>(Z::StateLength(v));
  l.index_area = uint32_t{B::kSize} * h.index_count;

  // Each table starts where the one before it ends.
  h.file_desc_offset = l.header_length;
  h.index_desc_offset = h.file_desc_offset + l.file_desc_size * files;
  h.size_class_offset = h.index_desc_offset + l.index_desc_size * h.index_count;
  h.record_count_offset = h.size_class_offset + uint32_t{Z::SizeClassLayout::kSize} * h.size_class_count;
  h.vrac_offset = h.record_count_offset + static_cast<uint32_t>(Z::RecordCountSize(v)) * files;
  uint32_t end = h.vrac_offset + uint32_t{Z::VracLayout::kSize} * h.vrac_count;
  if (Z::HasAuxFields(v)) {
    // The index table's offset is set even when it takes no room.
    h.aux_index_offset = end;
    h.aux_def_offset = h.aux_index_offset + (aux ? uint32_t{Z::AuxIndexLayout::kSize} * files : 0);
    end = h.aux_def_offset + static_cast<uint32_t>(Z::AuxFieldDefSize(v)) * aux;
  }
  if (Z::HasBaseLinks(v)) {
    h.base_link_offset = end;
    end += Z::BaseLinkLayout::kTableSize;
  }
  if (Z::HasSites(v)) {
    h.site_offset = end;
    h.subscription_offset = h.site_offset + Z::SiteLayout::kTableSize;
    end = h.subscription_offset + Z::SubscriptionLayout::kTableSize;
  }
  h.state_offset = end;
  h.data_start = h.state_offset + l.state_length;
  return l;
}

uint32_t CreationFileSize(const CreationLayout& layout, uint32_t requested) {
  if (requested < kMinCreateSize || requested < layout.MinimumSize() || requested >= kLargestFileSize)
    Raise(kErrCreateSize);
  return requested + (B::kSize - requested % B::kSize);
}

void CreateDatabaseFile(const DescriptionSource& source, const CreationRequest& request,
                        ICreationProgress& progress) {
  // 1. Every check before the disk is touched.
  if (request.size < kMinCreateSize) Raise(kErrCreateSize);
  const std::span<const uint8_t> zorv = FindDescResource(source.module, "ZORV", source.id);
  const DOSSIERHEADER description = ReadDescHeader(zorv);
  CreationLayout layout = ComputeCreationLayout(description);
  DOSSIERHEADER& h = layout.header;
  h.creator = request.creator;
  h.file_type = request.file_type;
  h.file_size = CreationFileSize(layout, request.size);
  if (!request.path || !*request.path) Raise(SystemErrorCode(platform::kErrPathNotFound));
  const std::string target = platform::NativePath(request.path);
  if (target.size() >= platform::kMaxPath) Raise(SystemErrorCode(platform::kErrFilenameTooLong));
  CheckTarget(target);

  std::vector<uint8_t> head(ZorvikCore::HeaderLayout::kSize, 0);
  ZorvikCore::HeaderToDisk(head.data(), h);
  head.resize(layout.header_length);
  const std::vector<uint8_t> tables = StoredTables(zorv, layout);
  CheckOpenable(h, tables, layout);
  head.insert(head.end(), tables.begin(), tables.end());
  std::vector<std::vector<uint8_t>> roots;
  for (int i = 0; i < h.index_count; ++i) roots.push_back(RootBlock(zorv, layout, i));

  // 2. The new file: preallocated, so every table that starts empty and the
  // data area already read as zeros.
  PendingFile pending(target);
  if (!pending.file().SetSize(h.file_size)) RaiseLastError();
  pending.Write(0, head.data(), static_cast<uint32_t>(head.size()));
  const std::vector<uint8_t> state = StateBlock(layout, request.mode);
  pending.Write(h.state_offset, state.data(), layout.state_length);

  // 3. One step per block of the data area, then one per root.
  const uint32_t index_start = h.file_size - layout.index_area;
  for (uint32_t at = h.data_start; at + B::kSize <= index_start; at += B::kSize) progress.Step();
  for (int i = 0; i < h.index_count; ++i) {
    progress.Step();
    pending.Write(index_start + uint32_t{B::kSize} * i, roots[i].data(), B::kSize);
  }

  // 4. In place of the target, now that it is whole; a handle that opened
  // the target meanwhile keeps it.
  CheckTarget(target);
  pending.Commit(target);
}

}  // namespace ZorvikDesc
