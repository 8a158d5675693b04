// Damaged database files: mutations of a valid file made by the test
// builder, each with the code that reading or opening it must give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/engine_errors.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/header_layout.h"
#include "foundation/state_layout.h"
#include "foundation/table_layouts.h"
#include "tools/builders/database_builder.h"

namespace testdb {

namespace H = ZorvikCore::HeaderLayout;
namespace S = ZorvikCore::StateLayout;
namespace F = ZorvikCore::FileDescLayout;
namespace L = ZorvikCore::LongFieldLayout;
namespace Aux = ZorvikCore::AuxIndexLayout;

// One row is one mutation. The test builds a fresh sample file for each row, opens it undamaged,
// then damages and reopens it, so rows do not build on one another and the code that comes back is
// due to the mutation alone.
struct DamagedFile {
  // Traced by the test on failure; most rows share one code, so this is what tells them apart.
  const char* name;
  // Format version the sample is built in. It picks the limits that apply: a last segment of 8 is
  // refused at 0x30003, while at 0x60000 the row needs 16.
  uint32_t version;
  // Edits the built bytes in place or cuts them short. Offsets that depend on the file come from
  // its own layout, so the damage lands on the intended field in whichever version was built.
  std::function<void(Database&)> damage;
  // Must not be 0, which is what GuardedStatus gives when nothing is wrong.
  short code;
};

// The code, not the header offset H::kVersion; both convert to integers, so dropping the H:: in a
// Put32 would still compile and write elsewhere. Expected where the header itself cannot be read
// as a known version, as when the file is cut to 60 bytes.
inline constexpr short kVersion = ZorvikCore::kErrBadVersion;
// Expected once the version is accepted but a size, count or offset does not fit: a file that
// merely lost its last 512 bytes gives this one.
inline constexpr short kLayout = ZorvikCore::kErrBadBlock;

// Offset of index i's descriptor and file f's descriptor.
inline size_t IndexDesc(const Database& d, int i) { return d.layout().index_desc + i * d.layout().index_desc_size; }
// Counts from 0 and checks no bound, so f must be a file the sample has.
inline size_t FileDesc(const Database& d, int f) { return d.layout().file_desc + f * d.layout().file_desc_size; }

// Values are picked to break one rule and keep the neighbouring ones. An index area of 1537 is
// three blocks of 512 and one byte; 0xFFFFFE00 is whole blocks, so only its size is wrong; a free
// block head of 700 is off a block, while 2048 is on one but too far. The offset 0xFFFFFFF0 plus
// 16 is 0 in 32 bits, so an end computed that way would look small.
inline const DamagedFile kDamagedFiles[] = {
    // Header.
    {"unknown version", 0x60000, [](Database& d) { d.Put32(H::kVersion, 0x30005); }, kVersion},
    {"version zero", 0x60000, [](Database& d) { d.Put32(H::kVersion, 0); }, kVersion},
    {"shorter than its header", 0x60000, [](Database& d) { d.bytes().resize(60); }, kVersion},
    {"shorter than its size", 0x40000, [](Database& d) { d.bytes().resize(d.bytes().size() - 512); }, kLayout},
    {"size not in blocks", 0x60000, [](Database& d) { d.Put32(H::kFileSize, d.Get32(H::kFileSize) - 100); }, kLayout},
    {"no files", 0x60000, [](Database& d) { d.Put8(H::kFileCount, 0); }, kLayout},
    {"no indexes", 0x60000, [](Database& d) { d.Put16(H::kIndexCount, 0); }, kLayout},
    {"no indexes in the old byte", 0x20003, [](Database& d) { d.Put8(H::kIndexCountByte, 0); }, kLayout},
    {"more files than indexes", 0x60000, [](Database& d) { d.Put8(H::kFileCount, 4); }, kLayout},
    {"no state offset", 0x30004, [](Database& d) { d.Put32(H::kStateOffset, 0); }, kLayout},
    {"no data start", 0x60000, [](Database& d) { d.Put32(H::kDataStart, 0); }, kLayout},
    {"data start past the end", 0x60000, [](Database& d) { d.Put32(H::kDataStart, 0x7FFFFFF0); }, kLayout},
    {"file table inside the header", 0x60000, [](Database& d) { d.Put32(H::kFileDescOffset, 10); }, kLayout},
    {"index table into the data area", 0x60000,
     [](Database& d) { d.Put32(H::kIndexDescOffset, d.layout().data_start - 10); }, kLayout},
    {"index table offset wraps", 0x60000, [](Database& d) { d.Put32(H::kIndexDescOffset, 0xFFFFFFF0); }, kLayout},
    {"size classes past the data start", 0x30004, [](Database& d) { d.Put8(H::kSizeClassCount, 200); }, kLayout},
    {"vracs past the data start", 0x60000, [](Database& d) { d.Put16(H::kVracCount, 0xFFFF); }, kLayout},
    {"auxiliary fields past the data start", 0x60000, [](Database& d) { d.Put16(H::kAuxFieldCount, 5000); }, kLayout},
    {"record counts past the data start", 0x20003,
     [](Database& d) { d.Put32(H::kRecordCountOffset, d.layout().data_start - 2); }, kLayout},
    {"state block past the data start", 0x50000,
     [](Database& d) { d.Put32(H::kStateOffset, d.layout().data_start - 4); }, kLayout},
    {"site table past the data start", 0x60000,
     [](Database& d) { d.Put32(H::kSiteOffset, d.layout().data_start - 100); }, kLayout},
    {"base links past the data start", 0x40000,
     [](Database& d) { d.Put32(H::kBaseLinkOffset, d.layout().state); }, kLayout},
    // Descriptors.
    {"index of a file that does not exist", 0x60000, [](Database& d) { d.Put8(IndexDesc(d, 2), 2); }, kLayout},
    {"index of a file that does not exist, old layout", 0x20003,
     [](Database& d) { d.Put8(IndexDesc(d, 0), 0xFF); }, kLayout},
    {"last segment past sixteen", 0x60000, [](Database& d) { d.Put8(IndexDesc(d, 0) + 1, 16); }, kLayout},
    {"last segment past eight", 0x30003, [](Database& d) { d.Put8(IndexDesc(d, 0) + 1, 8); }, kLayout},
    {"last segment past eight, 34 bytes", 0x30000, [](Database& d) { d.Put8(IndexDesc(d, 0) + 1, 255); }, kLayout},
    {"segment past the record", 0x60000, [](Database& d) { d.Put16(IndexDesc(d, 0) + 4, 37); }, kLayout},
    {"segment length past the record", 0x30001, [](Database& d) { d.Put8(IndexDesc(d, 2) + 6, 101); }, kLayout},
    {"key past the key buffer", 0x60000,
     [](Database& d) {
       // Makes room in the record first. Segments reaching past a short record give the same code,
       // and the row would then pass without the key length being tested.
       d.Put16(FileDesc(d, 0), 400);
       // The last segment counts from 0, so 15 means sixteen segments, the most this version
       // takes; 16 is refused in a row above.
       d.Put8(IndexDesc(d, 0) + 1, 15);
       // Segment entries are 4 bytes apart from byte 4 of the descriptor, with the length at byte
       // 2 of each: byte 6 for k = 0, byte 66 for k = 15. No single length is large, only their
       // sum.
       for (int k = 0; k < 16; ++k) d.Put8(IndexDesc(d, 0) + 4 + 4 * k + 2, 9);  // 144 bytes
     },
     kLayout},
    {"long field past the record", 0x70000, [](Database& d) { d.Put16(FileDesc(d, 1) + F::kLayoutLongFields + L::kOffset, 90); }, kLayout},
    {"long field too long for the record", 0x30000, [](Database& d) { d.Put16(FileDesc(d, 1) + F::kLongFields + L::kMaxLength, 0xFFFF); }, kLayout},
    // Tables.
    {"size class of no capacity", 0x60000, [](Database& d) { d.Put16(d.layout().size_class + ZorvikCore::SizeClassLayout::kSize, 0); }, kLayout},
    {"auxiliary fields past the definitions", 0x60000,
     [](Database& d) { d.Put16(d.layout().aux_index + Aux::kSize + Aux::kFirst, 1); }, kLayout},
    {"auxiliary field count past the definitions", 0x30002,
     [](Database& d) { d.Put16(d.layout().aux_index + Aux::kSize + Aux::kCount, 3); }, kLayout},
    // State.
    {"data end below the data start", 0x60000,
     [](Database& d) { d.Put32(d.layout().state + S::kDataEnd, d.layout().data_start - 1); }, kLayout},
    {"data end into the index area", 0x60000,
     [](Database& d) { d.Put32(d.layout().state + S::kDataEnd, d.layout().file_size - 1024); }, kLayout},
    {"index area not in blocks", 0x60000,
     [](Database& d) { d.Put32(d.layout().state + S::kIndexAreaSize, 1537); }, kLayout},
    {"index area without its roots", 0x60000,
     [](Database& d) { d.Put32(d.layout().state + S::kIndexAreaSize, 1024); }, kLayout},
    {"index area past the file", 0x30004,
     [](Database& d) { d.Put32(d.layout().state + S::kIndexAreaSize, 0xFFFFFE00); }, kLayout},
    {"free block head off a block", 0x60000,
     [](Database& d) { d.Put32(d.layout().state + S::kFreeBlockHead, 700); }, kLayout},
    {"free block head past the index area", 0x60000,
     [](Database& d) { d.Put32(d.layout().state + S::kFreeBlockHead, 2048); }, kLayout},
};

}  // namespace testdb
