/*
 * Lays out PE and ELF images byte by byte and turns opened modules back into text for comparison.
 * A list of resources becomes a directory tree, which the PE builder wraps in a single section;
 * the ELF builder wraps contents that are already packed. The tree stores absolute RVAs, so it
 * must be built for the address 0x1000 that the PE builder gives its section. Integers are written
 * through one helper that grows the buffer on demand, so regions can be filled in an interleaved
 * order once their offsets are known.
 */
#include "tests/platform/resource_builders.h"

#include <algorithm>

namespace restest {
namespace {

using platform::CompareResIds;
using platform::ResId;

// Writes the low `n` bytes of `v` and zero-fills any gap when the buffer must grow. For 0x0102 in
// two bytes, big-endian order puts 02 at `at` + 1 and then 01 at `at`; little-endian order swaps
// the places.
void PutN(std::vector<uint8_t>& b, uint64_t at, uint64_t v, unsigned n, bool big_endian) {
  if (b.size() < at + n) b.resize(at + n);
  for (unsigned i = 0; i < n; ++i) b[at + (big_endian ? n - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}

// One directory entry at any of the three levels: type, name or language. `item` is set at the
// language level alone and points into the sorted item list, so a node must not outlive that list.
struct Node {
  ResId id;
  std::vector<Node> children;  // empty at the language level
  const restool::ResItem* item = nullptr;
};

// Finds the entry or appends it, so sorted input yields sorted directories. The pointer holds
// until the next append to the same vector, which may reallocate.
Node* Child(std::vector<Node>& v, const ResId& id) {
  for (Node& n : v) {
    if (n.id == id) return &n;
  }
  v.push_back(Node{id, {}, nullptr});
  return &v.back();
}

}  // namespace

void Put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v, bool big_endian) { PutN(b, at, v, 2, big_endian); }
void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v, bool big_endian) { PutN(b, at, v, 4, big_endian); }
void Put64(std::vector<uint8_t>& b, uint64_t at, uint64_t v, bool big_endian) { PutN(b, at, v, 8, big_endian); }

std::vector<uint8_t> BuildVersionInfo(uint32_t high, uint32_t low) {
  // The header takes 6 bytes, the 15-letter key with its terminator 32, and 2 bytes of padding
  // bring the next part to offset 40.
  std::vector<uint8_t> b(40);
  // Total length: 40 bytes up to the fixed information plus its 52, which are the 13 values of 4
  // bytes appended below.
  Put16(b, 0, 92);
  Put16(b, 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) Put16(b, 6 + 2 * i, key[i]);
  for (uint32_t v : {0xFEEF04BDu, 0x10000u, high, low, high, low, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
  }
  return b;
}

uint32_t Get32(const std::vector<uint8_t>& b, uint64_t at) {
  // The top byte is widened before its shift, since as an int it could reach the sign bit. There
  // is no bounds check: four bytes must exist at `at`.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

// Works in two passes: the first builds the nodes and sums the region sizes, the second writes
// with one cursor per region. Items are taken by value because they are sorted here and the nodes
// point at them.
std::vector<uint8_t> BuildResourceTree(std::vector<restool::ResItem> items, uint32_t rva) {
  // Sorted as linkers sort: named entries first, then numbers.
  std::stable_sort(items.begin(), items.end(), [](const restool::ResItem& a, const restool::ResItem& b) {
    if (int c = CompareResIds(a.type, b.type)) return c < 0;
    if (int c = CompareResIds(a.name, b.name)) return c < 0;
    return a.language < b.language;
  });
  std::vector<Node> types;
  for (const auto& it : items) {
    Node* t = Child(types, it.type);
    Node* n = Child(t->children, it.name);
    Node* l = Child(n->children, ResId::Number(it.language));
    // Items equal in type, name and language share a leaf, and the last of them stays.
    l->item = &it;
  }
  // Sizes of the regions: directories, data entries, names, data.
  auto dir_size = [](const std::vector<Node>& v) { return 16 + 8 * v.size(); };
  // For one item with a numeric type and name, each of the three directories takes 16 + 8 bytes,
  // so the data entry starts at 72 and the data at 88.
  size_t dirs = dir_size(types), leaves = 0, names = 0;
  // A stored name is a 16-bit length followed by its units, without a terminator. This must agree
  // with what put_name writes, or names would run into the data.
  auto name_size = [](const ResId& id) { return id.IsNumber() ? 0 : 2 + 2 * id.GetName().size(); };
  for (const Node& t : types) {
    dirs += dir_size(t.children);
    names += name_size(t.id);
    for (const Node& n : t.children) {
      dirs += dir_size(n.children);
      names += name_size(n.id);
      leaves += n.children.size();
    }
  }
  std::vector<uint8_t> out;
  uint64_t dir_at = 0, leaf_at = dirs, name_at = dirs + 16 * leaves;
  uint64_t data_at = (name_at + names + 7) & ~uint64_t{7};
  // Gives the first word of an entry: the number itself, or the name's offset with the high bit
  // set. A name is written again for each entry that uses it, just as it was counted.
  auto put_name = [&](const ResId& id) -> uint32_t {
    if (id.IsNumber()) return id.GetNumber();
    const uint64_t at = name_at;
    Put16(out, at, static_cast<uint16_t>(id.GetName().size()));
    for (size_t i = 0; i < id.GetName().size(); ++i) Put16(out, at + 2 + 2 * i, id.GetName()[i]);
    name_at += 2 + 2 * id.GetName().size();
    return 0x80000000u | static_cast<uint32_t>(at);
  };
  // The header of a directory of these entries.
  auto put_dir_header = [&](uint64_t at, const std::vector<Node>& v) {
    // The two counts carry no order of their own; a reader takes the named entries first, which
    // the sort guarantees.
    uint16_t named = 0;
    for (const Node& n : v) named += n.id.IsNumber() ? 0 : 1;
    Put32(out, at, 0);
    Put16(out, at + 12, named);
    Put16(out, at + 14, static_cast<uint16_t>(v.size() - named));
  };
  // Entry `i` of the directory at `parent` names `node`, whose own
  // directory comes next; its offset.
  auto put_subdir = [&](uint64_t parent, size_t i, const Node& node) {
    // Taken before the cursor moves on, because the node's own children are placed behind this
    // directory.
    const uint64_t dir = dir_at;
    Put32(out, parent + 16 + 8 * i, put_name(node.id));
    Put32(out, parent + 16 + 8 * i + 4, 0x80000000u | static_cast<uint32_t>(dir));
    put_dir_header(dir, node.children);
    dir_at += dir_size(node.children);
    return dir;
  };
  const uint64_t root = dir_at;
  put_dir_header(root, types);
  // The root's space must be reserved before the loop, or the first type's directory would
  // overwrite it.
  dir_at += dir_size(types);
  for (size_t i = 0; i < types.size(); ++i) {
    const Node& t = types[i];
    const uint64_t tdir = put_subdir(root, i, t);
    for (size_t j = 0; j < t.children.size(); ++j) {
      const Node& n = t.children[j];
      const uint64_t ndir = put_subdir(tdir, j, n);
      for (size_t k = 0; k < n.children.size(); ++k) {
        const Node& l = n.children[k];
        Put32(out, ndir + 16 + 8 * k, l.id.GetNumber());
        // With the high bit clear the offset means a data entry, not another directory.
        Put32(out, ndir + 16 + 8 * k + 4, static_cast<uint32_t>(leaf_at));
        const auto& data = l.item->data;
        // Unlike the other offsets, which count from the start of the tree, this one is an RVA.
        Put32(out, leaf_at, rva + static_cast<uint32_t>(data_at));
        Put32(out, leaf_at + 4, static_cast<uint32_t>(data.size()));
        Put32(out, leaf_at + 8, 0);
        Put32(out, leaf_at + 12, 0);
        leaf_at += 16;
        // The copy does not grow the buffer, so room is made first.
        if (out.size() < data_at + data.size()) out.resize(data_at + data.size());
        std::copy(data.begin(), data.end(), out.begin() + static_cast<ptrdiff_t>(data_at));
        data_at = (data_at + data.size() + 7) & ~uint64_t{7};
      }
    }
  }
  out.resize(std::max<uint64_t>(out.size(), data_at));
  return out;
}

// Headers fill the first 0x400 bytes and the section's raw data follows. The returned offsets let
// a test damage one field without parsing the image.
PeModule BuildPe(std::span<const uint8_t> tree, bool pe32plus) {
  PeModule m;
  std::vector<uint8_t>& b = m.bytes;
  // 16 data directories of 8 bytes follow 112 bytes in PE32+ and 96 in PE32, giving 240 and 224.
  const uint16_t optional_size = pe32plus ? 240 : 224;
  b.assign(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  m.lfanew = 0x80;
  Put32(b, 0x3C, static_cast<uint32_t>(m.lfanew));
  Put32(b, m.lfanew, 0x00004550);
  Put16(b, m.lfanew + 4, pe32plus ? 0x8664 : 0x14C);
  Put16(b, m.lfanew + 6, 1);  // sections
  Put16(b, m.lfanew + 20, optional_size);
  Put16(b, m.lfanew + 22, 0x2102);  // executable, DLL
  m.optional = m.lfanew + 24;
  Put16(b, m.optional, pe32plus ? 0x20B : 0x10B);
  const uint64_t count_at = m.optional + (pe32plus ? 108 : 92);
  Put32(b, count_at, 16);
  // Skips the 4-byte count and two 8-byte entries to reach the third, which is the resource entry.
  m.resource_dir = count_at + 4 + 16;
  // Rounded up to a multiple of 512: a tree of 16 bytes occupies 0x200 in the file. The virtual
  // size below keeps the exact length.
  const uint32_t raw_size = static_cast<uint32_t>((tree.size() + 0x1FF) & ~size_t{0x1FF});
  Put32(b, m.resource_dir, 0x1000);
  Put32(b, m.resource_dir + 4, static_cast<uint32_t>(tree.size()));
  m.section = m.optional + optional_size;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::copy(name, name + 8, b.begin() + static_cast<ptrdiff_t>(m.section));
  Put32(b, m.section + 8, static_cast<uint32_t>(tree.size()));  // virtual size
  Put32(b, m.section + 12, 0x1000);                              // virtual address
  Put32(b, m.section + 16, raw_size);
  Put32(b, m.section + 20, 0x400);
  Put32(b, m.section + 36, 0x40000040);  // initialised data, readable
  m.rsrc = 0x400;
  b.resize(0x400 + raw_size, 0);
  std::copy(tree.begin(), tree.end(), b.begin() + 0x400);
  return m;
}

// Places the file header, the contents, the name table and three section headers in that order.
// The byte order affects the header fields; the contents are copied as given.
ElfModule BuildElf(std::span<const uint8_t> contents, bool elf64, bool big_endian, const std::string& section_name) {
  ElfModule m;
  m.elf64 = elf64;
  m.big_endian = big_endian;
  std::vector<uint8_t>& b = m.bytes;
  const uint64_t ehsize = elf64 ? 64 : 52;
  const uint64_t shentsize = elf64 ? 64 : 40;
  b.assign(ehsize, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = elf64 ? 2 : 1;
  b[5] = big_endian ? 2 : 1;
  b[6] = 1;
  Put16(b, 16, 3, big_endian);  // shared object
  m.kvres = ehsize;
  b.insert(b.end(), contents.begin(), contents.end());
  const uint64_t strtab_at = b.size();
  // The length 11 is explicit because the literal holds zero bytes. It puts ".shstrtab" at offset
  // 1 and the second name at 11, the values passed to `section` below.
  const std::string strtab = std::string("\0.shstrtab\0", 11) + section_name + '\0';
  b.insert(b.end(), strtab.begin(), strtab.end());
  while (b.size() % 8) b.push_back(0);
  const uint64_t shoff = b.size();
  // Header 0 stays zero, as the null section must.
  b.resize(shoff + 3 * shentsize, 0);
  auto section = [&](int i, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    const uint64_t at = shoff + i * shentsize;
    Put32(b, at, name, big_endian);
    Put32(b, at + 4, type, big_endian);
    if (elf64) {
      Put64(b, at + 0x18, offset, big_endian);
      Put64(b, at + 0x20, size, big_endian);
    } else {
      Put32(b, at + 0x10, static_cast<uint32_t>(offset), big_endian);
      Put32(b, at + 0x14, static_cast<uint32_t>(size), big_endian);
    }
  };
  section(1, 1, 3, strtab_at, strtab.size());          // string table
  section(2, 11, 1, m.kvres, contents.size());         // program data
  m.kvres_header = shoff + 2 * shentsize;
  m.shoff_field = elf64 ? 0x28 : 0x20;
  if (elf64) {
    Put64(b, m.shoff_field, shoff, big_endian);
  } else {
    Put32(b, m.shoff_field, static_cast<uint32_t>(shoff), big_endian);
  }
  const uint64_t entsize_field = elf64 ? 0x3A : 0x2E;
  Put16(b, entsize_field, static_cast<uint16_t>(shentsize), big_endian);
  m.shnum_field = entsize_field + 2;
  m.shstrndx_field = entsize_field + 4;
  Put16(b, m.shnum_field, 3, big_endian);
  Put16(b, m.shstrndx_field, 1, big_endian);
  return m;
}

}  // namespace restest

#include <fstream>
#include <iterator>

#include "platform/resource_module.h"

namespace restest {
namespace {

// The quotes keep the name "10" apart from the number 10.
std::string IdText(const platform::ResId& id) {
  return id.IsNumber() ? std::to_string(id.GetNumber()) : "\"" + id.AnsiName() + "\"";
}

}  // namespace

// A failed enumeration replaces the whole text, while a failed lookup is noted on its own line and
// the walk goes on.
std::string Describe(const platform::ResourceModule& m) {
  std::vector<platform::ResId> types, names;
  if (uint32_t err = m.EnumTypes(&types)) return "error " + std::to_string(err);
  std::string out;
  for (const auto& t : types) {
    if (uint32_t err = m.EnumNames(t, &names)) return "error " + std::to_string(err);
    for (const auto& n : names) {
      std::span<const uint8_t> bytes;
      const uint32_t err = m.Find(t, n, &bytes);
      out += IdText(t) + " " + IdText(n) + " ";
      out += err ? "error " + std::to_string(err) : std::string(bytes.begin(), bytes.end());
      out += "\n";
    }
  }
  return out;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<restool::ResItem> StandardItems(const std::string& dir) {
  using platform::ResId;
  const auto a = ReadFile(dir + "/resource_payload_a.txt");
  const auto b = ReadFile(dir + "/resource_payload_b.txt");
  const auto c = ReadFile(dir + "/resource_payload_c.txt");
  // Tests pick these by position, so the order matters: 1 and 2 share a payload, 3 has no names at
  // all, and 4 carries the third payload. The list is not in enumeration order.
  return {
      {ResId::FromAnsi("ZORV"), ResId::Number(1), a},
      {ResId::FromAnsi("ZORV"), ResId::Number(2), b},
      {ResId::FromAnsi("ZORV"), ResId::FromAnsi("DESC"), b},
      {ResId::Number(10), ResId::Number(7), a},
      {ResId::FromAnsi("ZTDS"), ResId::Number(1), c},
  };
}

}  // namespace restest
