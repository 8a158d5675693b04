// PE modules (32 and 64 bits): the resource directory found through the
// optional header's data directory 2, a tree of three levels (type, name,
// language) whose leaves are data entries {u32 RVA, u32 size, u32 code page,
// u32 reserved}. A directory is {u32 characteristics, u32 time stamp, u16 major,
// u16 minor, u16 named entries, u16 id entries} followed by 8-byte entries
// {u32 name or id, u32 offset}; a set high bit marks a name (a counted UTF-16
// string) or a subdirectory. Offsets in the tree count from the start of the
// directory; data entries hold RVAs, mapped through the section headers.
#include <map>

#include "platform/resource_parse.h"

namespace platform {
namespace {

constexpr uint64_t kLfanewAt = 0x3C;
constexpr uint64_t kCoffSize = 20;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint64_t kDirHeaderSize = 16;
constexpr uint64_t kDirEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kBudgetPerByte = 8;

struct SectionHeader {
  uint32_t va;
  uint32_t extent;  // bytes of the image that the file holds
  uint32_t raw_offset;
};

class PeReader {
 public:
  PeReader(const ByteSource& src, ParsedResources& out) : src_(src), out_(out) {}

  void Run() {
    const std::vector<uint8_t> dos = src_.Read(0, kLfanewAt + 4, kErrBadExeFormat);
    const uint32_t lfanew = ByteView(dos, false, kErrBadExeFormat).U32(kLfanewAt);
    const std::vector<uint8_t> nt = src_.Read(lfanew, 4 + kCoffSize, kErrBadExeFormat);
    const ByteView coff(nt, false, kErrBadExeFormat);
    if (coff.U32(0) != 0x00004550) throw ModuleDamaged{kErrBadExeFormat};  // "PE\0\0"
    const uint16_t sections = coff.U16(4 + 2);
    const uint16_t optional_size = coff.U16(4 + 16);
    const uint64_t optional_at = uint64_t{lfanew} + 4 + kCoffSize;
    const std::vector<uint8_t> opt_bytes = src_.Read(optional_at, optional_size, kErrBadExeFormat);
    const ByteView opt(opt_bytes, false, kErrBadExeFormat);
    const uint16_t magic = opt.U16(0);
    uint64_t count_at;
    if (magic == kMagicPe32) {
      count_at = 92;
    } else if (magic == kMagicPe32Plus) {
      count_at = 108;
    } else {
      throw ModuleDamaged{kErrBadExeFormat};
    }
    if (opt.U32(count_at) <= kResourceDirectory) return;
    const uint64_t dir_at = count_at + 4 + 8 * kResourceDirectory;
    const uint32_t rsrc_rva = opt.U32(dir_at);
    if (rsrc_rva == 0) return;

    const std::vector<uint8_t> table_bytes =
        src_.Read(optional_at + optional_size, sections * kSectionHeaderSize, kErrBadExeFormat);
    const ByteView table(table_bytes, false, kErrBadExeFormat);
    for (uint64_t i = 0; i < sections; ++i) {
      const uint64_t b = i * kSectionHeaderSize;
      const uint32_t virtual_size = table.U32(b + 8);
      const uint32_t raw_size = table.U32(b + 16);
      // Raw bytes past the virtual size are file alignment, not image.
      const uint32_t extent = (virtual_size != 0 && virtual_size < raw_size) ? virtual_size : raw_size;
      sections_.push_back(SectionHeader{table.U32(b + 12), extent, table.U32(b + 20)});
    }

    uint64_t dir_offset;
    const uint32_t blob = Map(rsrc_rva, 0, &dir_offset, kErrBadExeFormat);
    const std::vector<uint8_t>& bytes = out_.blobs[blob];
    const ByteView tree(std::span<const uint8_t>(bytes).subspan(dir_offset), false, kErrInvalidData);
    // In a sound tree each entry the walk visits has 8 bytes of its own and
    // few names are shared; directories or names shared or looped to blow up
    // the walk (and the memory of the index) exhaust the budget first.
    budget_ = tree.size() * kBudgetPerByte;
    ResId type, name;
    Walk(tree, 0, 0, type, name);
  }

 private:
  // The blob holding the section of `rva` (read once per section), and the
  // offset of the rva in it; `length` bytes must follow in the section.
  uint32_t Map(uint32_t rva, uint32_t length, uint64_t* offset, uint32_t error) {
    for (size_t i = 0; i < sections_.size(); ++i) {
      const SectionHeader& s = sections_[i];
      if (rva < s.va || rva - s.va >= s.extent) continue;
      if (length > s.extent - (rva - s.va)) throw ModuleDamaged{kErrInvalidData};
      auto it = section_blob_.find(i);
      if (it == section_blob_.end()) {
        out_.blobs.push_back(src_.Read(s.raw_offset, s.extent, error));
        it = section_blob_.emplace(i, static_cast<uint32_t>(out_.blobs.size() - 1)).first;
      }
      *offset = rva - s.va;
      return it->second;
    }
    throw ModuleDamaged{error == kErrBadExeFormat ? kErrBadExeFormat : kErrInvalidData};
  }

  ResId ReadEntryId(const ByteView& tree, uint32_t raw) {
    if (!(raw & kHighBit)) return ResId::Number(static_cast<uint16_t>(raw));
    const uint64_t at = raw & ~kHighBit;
    const uint16_t length = tree.U16(at);
    Spend(2 * uint64_t{length});
    std::u16string units(length, u'\0');
    for (uint16_t k = 0; k < length; ++k) units[k] = static_cast<char16_t>(tree.U16(at + 2 + 2 * uint64_t{k}));
    return ResId::Name(std::move(units));
  }

  // Level 0 types, 1 names, 2 languages; the entries of a language
  // directory are data entries, every other entry a subdirectory. The fixed
  // depth is what keeps a looped tree from recursing without end.
  void Walk(const ByteView& tree, uint64_t dir, int level, ResId& type, ResId& name) {
    const uint64_t count = uint64_t{tree.U16(dir + 12)} + tree.U16(dir + 14);
    tree.Check(dir + kDirHeaderSize, count * kDirEntrySize);
    for (uint64_t k = 0; k < count; ++k) {
      Spend(kDirEntrySize);
      const uint64_t e = dir + kDirHeaderSize + k * kDirEntrySize;
      const uint32_t id_raw = tree.U32(e);
      const uint32_t target = tree.U32(e + 4);
      const bool is_dir = (target & kHighBit) != 0;
      if (is_dir != (level < 2)) throw ModuleDamaged{kErrInvalidData};
      if (level == 0) {
        type = ReadEntryId(tree, id_raw);
        Walk(tree, target & ~kHighBit, 1, type, name);
      } else if (level == 1) {
        name = ReadEntryId(tree, id_raw);
        Walk(tree, target & ~kHighBit, 2, type, name);
      } else {
        if (id_raw & kHighBit) throw ModuleDamaged{kErrInvalidData};  // languages are numbers
        tree.Check(target, kDataEntrySize);
        const uint32_t rva = tree.U32(target);
        const uint32_t size = tree.U32(target + 4);
        uint64_t offset = 0;
        uint32_t blob = 0;
        if (size != 0) blob = Map(rva, size, &offset, kErrInvalidData);
        const bool reachable = !(type.IsNumber() && type.GetNumber() == 0) && !(name.IsNumber() && name.GetNumber() == 0);
        if (reachable) {
          out_.entries.push_back(ResourceEntry{type, name, static_cast<uint16_t>(id_raw), blob,
                                               static_cast<uint32_t>(offset), size});
        }
      }
    }
  }

  void Spend(uint64_t cost) {
    if (cost > budget_) throw ModuleDamaged{kErrInvalidData};
    budget_ -= cost;
  }

  const ByteSource& src_;
  ParsedResources& out_;
  std::vector<SectionHeader> sections_;
  std::map<size_t, uint32_t> section_blob_;
  uint64_t budget_ = 0;
};

}  // namespace

void ParsePe(const ByteSource& src, ParsedResources& out) { PeReader(src, out).Run(); }

}  // namespace platform
