#include "descriptions/desc_loader.h"

#include <cstring>
#include <memory>

#include "descriptions/desc_versions.h"
#include "engine/descriptor_layouts.h"
#include "engine/global_handle.h"
#include "engine/header_disk.h"
#include "engine/header_layout.h"
#include "engine/stored_descriptors.h"
#include "engine/table_layouts.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikDesc {
namespace {

namespace H = ZorvikCore::HeaderLayout;
namespace F = ZorvikCore::FileDescLayout;
namespace I = ZorvikCore::IndexDescLayout;
using ZorvikCore::kFileVersion20003;
using ZorvikCore::kFileVersion30000;
using ZorvikCore::kFileVersion30001;
using ZorvikCore::kFileVersion30004;
using ZorvikCore::kFileVersion50000;

struct MemFreer {
  void operator()(platform::MemBlock* h) const { platform::MemFree(h); }
};
using OwnedBlock = std::unique_ptr<platform::MemBlock, MemFreer>;

void SetU16(uint8_t* h, int at, uint16_t v) { StoreU16LE(h + at, v); }
void SetU32(uint8_t* h, int at, uint32_t v) { StoreU32LE(h + at, v); }

// Brings a header of any supported version to the newest shape: the fields
// its version lacks get the values that version implies.
void CompleteDescHeader(uint8_t* h, uint32_t version) {
  if (version == kFileVersion20003) SetU32(h, H::kDescriptionVersion, 0);
  if (version <= kFileVersion30000) SetU16(h, H::kVracCount, H::kOldVracCount);
  if (version <= kFileVersion30001) {
    SetU16(h, H::kIndexCount, h[H::kIndexCountByte]);
    SetU16(h, H::kAuxFieldCount, 0);
    SetU32(h, H::kAuxDefOffset, 0);
  }
  if (version <= kFileVersion30004) SetU32(h, H::kBaseLinkOffset, 0);
  if (version <= kFileVersion50000) {
    SetU32(h, H::kSiteOffset, 0);
    SetU32(h, H::kSubscriptionOffset, 0);
  }
}

// A new moveable block of `wide` bytes per entry holding the `count` stored
// entries of `stored` bytes from `offset` of the resource at its start.
OwnedBlock CopyTable(std::span<const uint8_t> zorv, uint32_t offset, int stored, int wide, int count) {
  const size_t size = static_cast<size_t>(wide) * count;
  OwnedBlock block(platform::MemAlloc(size > 0 ? size : 1));
  FailNull(block.get());
  ZorvikCore::CGLOBALLOCK lock(block.get());
  if (count > 0) std::memcpy(lock.GetPtr(), zorv.data() + offset, static_cast<size_t>(stored) * count);
  return block;
}

}  // namespace

DOSSIERHEADER ReadDescHeader(std::span<const uint8_t> zorv) {
  // The bytes past a short header are the first bytes of the tables, as the
  // description compiler laid them out; a resource shorter than 78 bytes
  // leaves zeros there instead of being read past its end.
  uint8_t h[H::kSize] = {};
  std::memcpy(h, zorv.data(), zorv.size() < sizeof h ? zorv.size() : sizeof h);
  const uint32_t version = zorv.size() >= 4 ? LoadU32LE(h) : 0;
  if (!IsSupportedFileVersion(version)) Raise(kErrDescFormat);
  const uint32_t header_length = static_cast<uint32_t>(ZorvikCore::HeaderLength(version));
  if (zorv.size() < header_length) Raise(kErrDescFormat);
  CompleteDescHeader(h, version);

  DOSSIERHEADER header;
  ZorvikCore::HeaderFromHostBytes(header, h);
  header.file_desc_offset = header_length;
  header.index_desc_offset =
      header.file_desc_offset + static_cast<uint32_t>(FileDescSize(version)) * header.file_count;
  header.size_class_offset =
      header.index_desc_offset + static_cast<uint32_t>(IndexDescSize(version)) * header.index_count;
  header.record_count_offset =
      header.size_class_offset + ZorvikCore::SizeClassLayout::kSize * uint32_t{header.size_class_count};
  // Creation copies everything up to the end of the size classes.
  if (zorv.size() < header.record_count_offset) Raise(kErrDescFormat);
  return header;
}

platform::MemHandle ReadDescIndexes(std::span<const uint8_t> zorv) {
  const DOSSIERHEADER header = ReadDescHeader(zorv);
  const int count = header.index_count;
  const int size = IndexDescSize(header.version);
  OwnedBlock block = CopyTable(zorv, header.index_desc_offset, size, kWideIndexDescSize, count);
  ZorvikCore::CGLOBALLOCK lock(block.get());
  auto* table = static_cast<uint8_t*>(lock.GetPtr());
  if (size == I::kSize34) ZorvikCore::WidenIndexDescs34To36(table, count);
  if (size != I::kSize68) ZorvikCore::WidenIndexDescs36To68(table, count);
  lock.Unlock();
  return block.release();
}

platform::MemHandle ReadDescFiles(std::span<const uint8_t> zorv) {
  const DOSSIERHEADER header = ReadDescHeader(zorv);
  const int count = header.file_count;
  const int size = FileDescSize(header.version);
  OwnedBlock block = CopyTable(zorv, header.file_desc_offset, size, kWideFileDescSize, count);
  ZorvikCore::CGLOBALLOCK lock(block.get());
  auto* table = static_cast<uint8_t*>(lock.GetPtr());
  if (size != F::kSize72) {
    // The engine widens to stored (big-endian) numbers; a description keeps
    // host order.
    ZorvikCore::WidenFileDescs56To72(table, count);
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < F::kIndexSlots; ++k) CvtGetShort(table + i * F::kSize72 + F::kIndexNumbers + 2 * k);
  }
  lock.Unlock();
  return block.release();
}

int16_t LoadDescHeader(DescModule module, uint16_t id, DOSSIERHEADER* header) {
  return GuardedStatus([&] { *header = ReadDescHeader(FindDescResource(module, "ZORV", id)); });
}

int16_t LoadDescIndexes(DescModule module, uint16_t id, platform::MemHandle* indexes) {
  *indexes = nullptr;
  return GuardedStatus([&] { *indexes = ReadDescIndexes(FindDescResource(module, "ZORV", id)); });
}

int16_t LoadDescFiles(DescModule module, uint16_t id, platform::MemHandle* files) {
  *files = nullptr;
  return GuardedStatus([&] { *files = ReadDescFiles(FindDescResource(module, "ZORV", id)); });
}

}  // namespace ZorvikDesc
