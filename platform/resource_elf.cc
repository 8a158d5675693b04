// ELF programs and libraries carry their resources as a resource file in a
// section named ".kvres", found through the section headers. Both classes
// (32 and 64 bits) and both byte orders are read.
#include <algorithm>
#include <cstring>

#include "platform/resource_parse.h"

namespace platform {
namespace {

// Compared with its terminating zero, 7 bytes in all, so a section named ".kvres2" does not match.
constexpr char kSectionName[] = ".kvres";
constexpr uint8_t kClass32 = 1, kClass64 = 2;
constexpr uint8_t kDataLittle = 1, kDataBig = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint16_t kShnXindex = 0xFFFF;

// Where one ELF class keeps the fields read here. The first five offsets are in the file header
// and the sh_ ones are relative to a section header; field_size is the width of sh_offset and
// sh_size, the section fields that differ in width between the classes.
struct Layout {
  uint64_t shoff_at, shoff_size;
  uint64_t shentsize_at, shnum_at, shstrndx_at;
  uint64_t min_entsize;
  uint64_t sh_offset_at, sh_size_at, field_size, sh_link_at;
};

constexpr Layout kElf32 = {0x20, 4, 0x2E, 0x30, 0x32, 40, 0x10, 0x14, 4, 0x18};
constexpr Layout kElf64 = {0x28, 8, 0x3A, 0x3C, 0x3E, 64, 0x18, 0x20, 8, 0x28};

struct Section {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
};

uint64_t Word(const ByteView& v, uint64_t at, uint64_t size) { return size == 8 ? v.U64(at) : v.U32(at); }

// Entries are stepped by the file's own entsize, which may exceed the layout's minimum. With
// 64-byte ELF64 headers, entry 3 starts at 192 and its sh_offset is read at 192 + 0x18 = 216.
Section ReadSection(const ByteView& table, const Layout& l, uint64_t entsize, uint64_t i) {
  const uint64_t base = i * entsize;
  return Section{table.U32(base), table.U32(base + 4), Word(table, base + l.sh_offset_at, l.field_size),
                 Word(table, base + l.sh_size_at, l.field_size), table.U32(base + l.sh_link_at)};
}

}  // namespace

void ParseElf(const ByteSource& src, ParsedResources& out) {
  // 64 bytes cover the larger, 64-bit header. A shorter file gives a shorter view, and a field
  // beyond its end then throws.
  const std::vector<uint8_t> head = src.Read(0, std::min<uint64_t>(src.Size(), 64), kErrBadExeFormat);
  if (head.size() < 16) throw ModuleDamaged{kErrBadExeFormat};
  const uint8_t elf_class = head[4];
  const uint8_t data = head[5];
  if ((elf_class != kClass32 && elf_class != kClass64) || (data != kDataLittle && data != kDataBig)) {
    throw ModuleDamaged{kErrBadExeFormat};
  }
  const bool big = data == kDataBig;
  const Layout& l = elf_class == kClass64 ? kElf64 : kElf32;
  const ByteView header(head, big, kErrBadExeFormat);
  const uint64_t shoff = Word(header, l.shoff_at, l.shoff_size);
  const uint64_t entsize = header.U16(l.shentsize_at);
  uint64_t shnum = header.U16(l.shnum_at);
  uint64_t shstrndx = header.U16(l.shstrndx_at);
  if (shoff == 0) return;  // no section headers, so no resources
  // Besides rejecting headers too short for the layout, this keeps entsize above zero for the
  // division below.
  if (entsize < l.min_entsize) throw ModuleDamaged{kErrBadExeFormat};

  // More than 0xFF00 sections: the real count and string-table index live in
  // the first section header.
  if (shnum == 0 || shstrndx == kShnXindex) {
    const std::vector<uint8_t> first = src.Read(shoff, entsize, kErrBadExeFormat);
    const Section s0 = ReadSection(ByteView(first, big, kErrBadExeFormat), l, entsize, 0);
    // Each field is replaced only if it holds its own escape value; the other one stays valid as
    // read.
    if (shnum == 0) shnum = s0.size;
    if (shstrndx == kShnXindex) shstrndx = s0.link;
  }
  if (shnum == 0) return;
  // Dividing bounds the count before it is multiplied, so shnum * entsize cannot wrap: a 6400-byte
  // file with 64-byte headers can hold at most 100.
  if (shnum > src.Size() / entsize) throw ModuleDamaged{kErrBadExeFormat};
  const std::vector<uint8_t> table_bytes = src.Read(shoff, shnum * entsize, kErrBadExeFormat);
  const ByteView table(table_bytes, big, kErrBadExeFormat);
  if (shstrndx == 0) return;  // no section names
  if (shstrndx >= shnum) throw ModuleDamaged{kErrBadExeFormat};
  const Section strtab = ReadSection(table, l, entsize, shstrndx);
  if (strtab.type == kShtNobits) throw ModuleDamaged{kErrBadExeFormat};
  const std::vector<uint8_t> names = src.Read(strtab.offset, strtab.size, kErrBadExeFormat);

  // Entry 0 is the reserved null section, so the search starts at 1.
  for (uint64_t i = 1; i < shnum; ++i) {
    const Section s = ReadSection(table, l, entsize, i);
    if (s.name >= names.size() || names.size() - s.name < sizeof kSectionName ||
        std::memcmp(names.data() + s.name, kSectionName, sizeof kSectionName) != 0) {
      continue;
    }
    // From here on the damage is in the resources, not the ELF headers, hence the other status.
    // The size must fit 32 bits because entries store 32-bit offsets into the blob.
    if (s.type == kShtNobits || s.size > UINT32_MAX) throw ModuleDamaged{kErrInvalidData};
    out.blobs.push_back(src.Read(s.offset, s.size, kErrInvalidData));
    // The blob has to be appended first, since the parser takes its index and the entries refer to
    // it by that index.
    ParseResBytes(out, static_cast<uint32_t>(out.blobs.size() - 1));
    return;  // the first such section is the module's
  }
}

}  // namespace platform
