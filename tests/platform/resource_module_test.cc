/*
 * Writes module images to a private folder, opens them and checks what can be enumerated and
 * found. The same resources are packed as a resource file, as PE and as ELF, and every form must
 * give the same text. Further tests cover missing resources, language choice, and a table of
 * damaged images paired with the status each must give. The last ones read the resources embedded
 * in the test program itself, also from several threads at once.
 */
#include "platform/resource_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/last_error.h"
#include "tests/platform/resource_builders.h"
#include "tools/res_writer.h"

namespace {

using platform::ModuleKind;
using platform::ResId;
using platform::ResourceModule;
using restest::Describe;

// A private folder for the module files of one test.
class ResourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvres.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the name is read only
    // after it succeeds.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A folder must be empty before rmdir can remove it.
    for (const auto& f : files_) ::unlink(f.c_str());
    ::rmdir(dir_.c_str());
  }

  std::string Write(const std::vector<uint8_t>& bytes) {
    // Numbering by the files written so far gives every call a new path, so modules opened earlier
    // in a test keep their own file.
    const std::string path = dir_ + "/m" + std::to_string(files_.size());
    // The stream is a temporary: it is closed at the end of the statement, so the bytes are in the
    // file before the path is opened.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path;
  }

  // Leaves the file in place after opening; TearDown removes it.
  uint32_t OpenBytes(const std::vector<uint8_t>& bytes, std::unique_ptr<ResourceModule>* m) {
    return ResourceModule::Open(Write(bytes).c_str(), m);
  }

  std::vector<restool::ResItem> items_ = restest::StandardItems(ZV_RES_SOURCE_DIR);
  // Initialised from items_, which must therefore stay declared above it.
  std::vector<uint8_t> res_ = restool::BuildResFile(items_);
  std::string dir_;
  std::vector<std::string> files_;
};

// `build` receives both the item list and the packed resource file: the PE kinds build a tree from
// the first, the others use the second.
struct KindCase {
  const char* label;
  ModuleKind kind;
  std::function<std::vector<uint8_t>(const std::vector<restool::ResItem>&, const std::vector<uint8_t>&)> build;
};

// 0x1000 has to match the section address that BuildPe writes, since the data entries hold RVAs.
std::vector<uint8_t> Pe(const std::vector<restool::ResItem>& items, bool plus) {
  return restest::BuildPe(restest::BuildResourceTree(items, 0x1000), plus).bytes;
}

// The first row supplies the reference text for the others. The ELF rows vary class and byte order
// around the same packed bytes, so a big-endian file still holds a little-endian resource file.
const KindCase kKinds[] = {
    {"res", ModuleKind::kResFile, [](auto&, auto& res) { return res; }},
    {"pe32", ModuleKind::kPe, [](auto& items, auto&) { return Pe(items, false); }},
    {"pe32plus", ModuleKind::kPe, [](auto& items, auto&) { return Pe(items, true); }},
    {"elf64le", ModuleKind::kElf, [](auto&, auto& res) { return restest::BuildElf(res, true, false).bytes; }},
    {"elf64be", ModuleKind::kElf, [](auto&, auto& res) { return restest::BuildElf(res, true, true).bytes; }},
    {"elf32le", ModuleKind::kElf, [](auto&, auto& res) { return restest::BuildElf(res, false, false).bytes; }},
    {"elf32be", ModuleKind::kElf, [](auto&, auto& res) { return restest::BuildElf(res, false, true).bytes; }},
};

TEST_F(ResourceFiles, EveryKindReadsTheSameResourcesInTheSameOrder) {
  std::string reference;
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.label);
    std::unique_ptr<ResourceModule> m;
    ASSERT_EQ(OpenBytes(k.build(items_, res_), &m), 0u);
    EXPECT_EQ(m->Kind(), k.kind);
    const std::string text = Describe(*m);
    // The first kind sets the reference, which is checked against a literal after the loop.
    // Without that check the kinds could agree on a wrong order.
    if (reference.empty()) {
      reference = text;
      continue;
    }
    EXPECT_EQ(text, reference);
  }
  // Named types sorted, then numbers; within a type named ones first.
  const std::string a(items_[0].data.begin(), items_[0].data.end());
  // Items 1 and 2 carry the same payload, so this text serves both "DESC" and number 2.
  const std::string b(items_[1].data.begin(), items_[1].data.end());
  const std::string c(items_[4].data.begin(), items_[4].data.end());
  EXPECT_EQ(reference, "\"ZORV\" \"DESC\" " + b + "\n\"ZORV\" 1 " + a + "\n\"ZORV\" 2 " + b + "\n\"ZTDS\" 1 " + c +
                           "\n10 7 " + a + "\n");
}

TEST_F(ResourceFiles, FindStatuses) {
  std::unique_ptr<ResourceModule> m;
  ASSERT_EQ(OpenBytes(res_, &m), 0u);
  std::span<const uint8_t> bytes;
  EXPECT_EQ(m->Find(ResId::FromAnsi("zorv"), ResId::FromAnsi("desc"), &bytes), 0u) << "names ignore case";
  EXPECT_EQ(bytes.size(), items_[2].data.size());
  // The text "#2" becomes the number 2, so this finds the second item and not a name.
  EXPECT_EQ(m->Find(ResId::FromAnsi("ZORV"), ResId::FromAnsi("#2"), &bytes), 0u);
  EXPECT_EQ(bytes.size(), items_[1].data.size());
  EXPECT_EQ(m->Find(ResId::FromAnsi("ZSTR"), ResId::Number(1), &bytes), platform::kErrResourceTypeNotFound);
  // The span still held the previous result, so an empty one shows that a failed lookup clears it.
  EXPECT_TRUE(bytes.empty());
  // The literal pins the value behind the constant, and shows that the status is also left as the
  // thread's last error.
  EXPECT_EQ(platform::GetLastSystemError(), 1813u);
  // The type exists here, so the status blames the name.
  EXPECT_EQ(m->Find(ResId::FromAnsi("ZORV"), ResId::Number(3), &bytes), platform::kErrResourceNameNotFound);
  EXPECT_EQ(m->Find(ResId::Number(10), ResId::FromAnsi("DESC"), &bytes), platform::kErrResourceNameNotFound);
  EXPECT_EQ(m->Find(ResId::FromAnsi("10"), ResId::Number(7), &bytes), platform::kErrResourceTypeNotFound)
      << "the name \"10\" is not the number 10";
  std::vector<ResId> names;
  EXPECT_EQ(m->EnumNames(ResId::FromAnsi("ZSTR"), &names), platform::kErrResourceTypeNotFound);
  EXPECT_TRUE(names.empty());
}

TEST_F(ResourceFiles, ModulesWithoutResources) {
  const std::vector<uint8_t> empty_res = restool::BuildResFile({});
  // Such modules open without error, because having no resources is no damage. The lack shows at
  // the first lookup or enumeration.
  const std::vector<std::vector<uint8_t>> modules = {
      empty_res,
      restest::BuildElf(res_, true, false, ".data").bytes,  // a section of another name
      [] {
        // Sixteen zero bytes are a directory header with both entry counts at zero.
        auto pe = restest::BuildPe(std::vector<uint8_t>(16, 0), false);
        restest::Put32(pe.bytes, pe.resource_dir, 0);  // no resource directory
        return pe.bytes;
      }(),
      restest::BuildPe(std::vector<uint8_t>(16, 0), true).bytes,  // an empty root
  };
  for (size_t i = 0; i < modules.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<ResourceModule> m;
    ASSERT_EQ(OpenBytes(modules[i], &m), 0u);
    std::span<const uint8_t> bytes;
    // A module without resources has a status of its own, different from the one for a missing
    // type.
    EXPECT_EQ(m->Find(ResId::FromAnsi("ZORV"), ResId::Number(1), &bytes), platform::kErrResourceDataNotFound);
    std::vector<ResId> ids;
    EXPECT_EQ(m->EnumTypes(&ids), platform::kErrResourceDataNotFound);
    EXPECT_TRUE(ids.empty());
  }
}

TEST_F(ResourceFiles, LowestLanguageWinsAndDuplicatesKeepTheFirst) {
  auto items = items_;
  // The three languages are added as 0x040C, 0 and 0x0409, so the lowest is neither first nor
  // last. Picking by position would give "fr" or "us" instead of "neu".
  items.push_back({ResId::FromAnsi("ZSTR"), ResId::Number(1), {'f', 'r'}, 0x040C});
  items.push_back({ResId::FromAnsi("ZSTR"), ResId::Number(1), {'n', 'e', 'u'}, 0});
  items.push_back({ResId::FromAnsi("ZSTR"), ResId::Number(1), {'u', 's'}, 0x0409});
  for (bool pe : {false, true}) {
    SCOPED_TRACE(pe ? "pe" : "res");
    std::unique_ptr<ResourceModule> m;
    ASSERT_EQ(OpenBytes(pe ? Pe(items, false) : restool::BuildResFile(items), &m), 0u);
    std::span<const uint8_t> bytes;
    ASSERT_EQ(m->Find(ResId::FromAnsi("ZSTR"), ResId::Number(1), &bytes), 0u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "neu");
    std::vector<ResId> names;
    ASSERT_EQ(m->EnumNames(ResId::FromAnsi("ZSTR"), &names), 0u);
    EXPECT_EQ(names.size(), 1u) << "one name, whatever its languages";
  }
  // The writer refuses a second record of one resource and language; a
  // resource file written by hand may still hold one, and the first counts.
  items.push_back({ResId::FromAnsi("zstr"), ResId::Number(1), {'x'}, 0});
  // "zstr" folds to "ZSTR", so with language 0 it repeats a record already in the list.
  EXPECT_THROW(restool::BuildResFile(items), std::invalid_argument);
  std::vector<uint8_t> doubled = restool::BuildResFile({items_[0]});
  // The file opens with a 32-byte empty record; what follows is the single resource, which is
  // appended again as a duplicate.
  const std::vector<uint8_t> record(doubled.begin() + 32, doubled.end());
  doubled.insert(doubled.end(), record.begin(), record.end());
  // The parts add up to 40: two sizes in 8 bytes, four letters and a terminator in 10, the numeric
  // name in 4, padding from 22 to 24, then 16.
  const size_t header = 8 + 10 + 4 + 2 + 16;  // sizes, "ZORV", ordinal, padding, fixed tail
  // Changes the first data byte of the second copy, so the comparison below can tell which copy
  // was returned, as long as the payload does not begin with 'Z'.
  doubled[doubled.size() - record.size() + header] = 'Z';
  std::unique_ptr<ResourceModule> m;
  ASSERT_EQ(OpenBytes(doubled, &m), 0u);
  std::span<const uint8_t> bytes;
  ASSERT_EQ(m->Find(ResId::FromAnsi("ZORV"), ResId::Number(1), &bytes), 0u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), items_[0].data);
}

TEST_F(ResourceFiles, OpenStatuses) {
  std::unique_ptr<ResourceModule> m;
  // The folder exists and the file does not; two lines down the folder itself is missing, which
  // gives the other status.
  EXPECT_EQ(ResourceModule::Open((dir_ + "/absent").c_str(), &m), platform::kErrFileNotFound);
  EXPECT_EQ(platform::GetLastSystemError(), 2u);
  EXPECT_EQ(ResourceModule::Open((dir_ + "/absent/m.res").c_str(), &m), platform::kErrPathNotFound);
  // A folder is refused as access denied, not as a bad format.
  EXPECT_EQ(ResourceModule::Open(dir_.c_str(), &m), platform::kErrAccessDenied);
  // An empty file and one of five letters match no known format, so both end in the same status.
  EXPECT_EQ(OpenBytes({}, &m), platform::kErrBadExeFormat);
  EXPECT_EQ(OpenBytes({'h', 'e', 'l', 'l', 'o'}, &m), platform::kErrBadExeFormat);
  // No failed call may leave a module behind.
  EXPECT_EQ(m, nullptr);
}

// A damaged module opens with a status, never a crash; the sanitizer build
// checks that no read strays while it is refused.
struct Damage {
  const char* label;
  // Builds the damaged image from the intact resource file or the item list, whichever the format
  // needs.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& res, const std::vector<restool::ResItem>& items)> make;
  // 193 means that the container could not be made out, as with bad headers or a section beyond
  // the file. 13 means that the container was accepted but the resource data inside it is
  // malformed.
  uint32_t status;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
  // `n` must be below the size, or this would append zeros instead of cutting.
  b.resize(n);
  return b;
}

template <class F>
std::vector<uint8_t> Edit(std::vector<uint8_t> b, F f) {
  // Works on a copy, so the packed resources shared by the rows stay intact.
  f(b);
  return b;
}

using restest::Put16;
using restest::Put32;
using restest::Put64;

// Returns the module with its field offsets, so that a row can patch one field by name.
restest::PeModule StdPe(const std::vector<restool::ResItem>& items, bool plus = false) {
  return restest::BuildPe(restest::BuildResourceTree(items, 0x1000), plus);
}

// A tree whose directories are all shared: 64 types with 64 names with 64
// languages each, every one the same data entry. Sound in each part, it
// would walk 262144 leaves out of a few kilobytes.
std::vector<uint8_t> SharedTree() {
  std::vector<uint8_t> t;
  // Each directory takes 16 + 8 * 64 = 528 bytes. The three lie at 0, 528 and 1056, and the data
  // entry at 1584.
  const uint32_t n = 64, dir = 16 + 8 * n;
  const uint32_t data_entry = 3 * dir;
  for (uint32_t level = 0; level < 3; ++level) {
    const uint32_t at = level * dir;
    // Offset 14 counts the numbered entries; the named count at 12 stays zero.
    Put16(t, at + 14, n);
    for (uint32_t k = 0; k < n; ++k) {
      // Identifiers run from 1 to 64, so they are distinct and ascending as in a well-formed
      // directory.
      Put32(t, at + 16 + 8 * k, k + 1);
      // The upper two levels point at the next directory, marked by the high bit; the last level
      // points at the one data entry.
      Put32(t, at + 16 + 8 * k + 4, level < 2 ? (0x80000000u | (at + dir)) : data_entry);
    }
  }
  // The data follows its 16-byte entry at offset 1600, so the whole tree is 1604 bytes long.
  Put32(t, data_entry, 0x1000 + data_entry + 16);
  Put32(t, data_entry + 4, 4);
  Put32(t, data_entry + 16, 0x41424344);
  return t;
}

// 2000 types that share one name of 30000 units and one empty directory.
std::vector<uint8_t> SharedLongName() {
  std::vector<uint8_t> t;
  const uint32_t n = 2000, units = 30000;
  // The empty directory lies at 16016 and the name at 16032, making a tree of 76034 bytes. Copying
  // the name for each type would take 2000 * 60000 bytes, or 120 million.
  const uint32_t empty_dir = 16 + 8 * n, name = empty_dir + 16;
  // The entries are counted as named, at offset 12, since their identifiers are name offsets.
  Put16(t, 12, static_cast<uint16_t>(n));
  for (uint32_t k = 0; k < n; ++k) {
    Put32(t, 16 + 8 * k, 0x80000000u | name);
    Put32(t, 16 + 8 * k + 4, 0x80000000u | empty_dir);
  }
  Put16(t, empty_dir + 12, 0);
  Put16(t, name, static_cast<uint16_t>(units));
  for (uint32_t k = 0; k < units; ++k) Put16(t, name + 2 + 2 * k, 'N');
  return t;
}

// Offsets in the resource file rows: after the 32-byte leading record, the first resource has its
// data size at 32, its header size at 36, its type name at 40 and its data at 72. In the PE rows,
// `rsrc` + 14 is the root's count of numbered entries, + 16 the identifier of its first entry and
// + 20 that entry's offset. A change to the first standard item or to the builders' layout moves
// these.
const Damage kDamage[] = {
    // Resource files.
    {"res: only part of the leading record", [](auto& res, auto&) { return Cut(res, 20); }, 193},
    {"res: cut inside a header", [](auto& res, auto&) { return Cut(res, 40); }, 13},
    {"res: cut inside the data", [](auto& res, auto&) { return Cut(res, 32 + 40); }, 13},
    {"res: data size past the end", [](auto& res, auto&) { return Edit(res, [](auto& b) { Put32(b, 32, 1u << 20); }); }, 13},
    {"res: data size wraps", [](auto& res, auto&) { return Edit(res, [](auto& b) { Put32(b, 32, 0xFFFFFFFF); }); }, 13},
    {"res: header size too small", [](auto& res, auto&) { return Edit(res, [](auto& b) { Put32(b, 36, 8); }); }, 13},
    {"res: header size past the end", [](auto& res, auto&) { return Edit(res, [](auto& b) { Put32(b, 36, 0xFFFFFFF0); }); }, 13},
    {"res: name runs past its header",
     [](auto& res, auto&) { return Edit(res, [](auto& b) { for (size_t i = 40; i < 64; ++i) b[i] = 'A'; }); }, 13},
    {"res: trailing bytes", [](auto& res, auto&) { return Edit(res, [](auto& b) { b.insert(b.end(), {1, 2, 3}); }); }, 13},
    // PE modules.
    {"pe: header offset past the end", [](auto&, auto& items) { return Edit(StdPe(items).bytes, [](auto& b) { Put32(b, 0x3C, 0x7FFFFFF0); }); }, 193},
    {"pe: header offset wraps", [](auto&, auto& items) { return Edit(StdPe(items).bytes, [](auto& b) { Put32(b, 0x3C, 0xFFFFFFFE); }); }, 193},
    {"pe: only the DOS header", [](auto&, auto& items) { return Cut(StdPe(items).bytes, 0x40); }, 193},
    {"pe: no PE signature", [](auto&, auto& items) { auto m = StdPe(items); m.bytes[m.lfanew] = 'X'; return m.bytes; }, 193},
    {"pe: unknown optional header", [](auto&, auto& items) { auto m = StdPe(items); Put16(m.bytes, m.optional, 0x107); return m.bytes; }, 193},
    {"pe: optional header too short", [](auto&, auto& items) { auto m = StdPe(items); Put16(m.bytes, m.lfanew + 20, 60); return m.bytes; }, 193},
    {"pe: section table past the end", [](auto&, auto& items) { auto m = StdPe(items); Put16(m.bytes, m.lfanew + 6, 0xFFFF); return m.bytes; }, 193},
    {"pe: resources in no section", [](auto&, auto& items) { auto m = StdPe(items); Put32(m.bytes, m.resource_dir, 0x900000); return m.bytes; }, 193},
    {"pe: section data past the end", [](auto&, auto& items) { auto m = StdPe(items); Put32(m.bytes, m.section + 20, 0xFFFFFF00); return m.bytes; }, 193},
    {"pe: cut inside the section", [](auto&, auto& items) { auto m = StdPe(items); return Cut(m.bytes, m.rsrc + 8); }, 193},
    {"pe: entry count past the section", [](auto&, auto& items) { auto m = StdPe(items); Put16(m.bytes, m.rsrc + 14, 0xFFFF); return m.bytes; }, 13},
    {"pe: subdirectory past the section", [](auto&, auto& items) { auto m = StdPe(items); Put32(m.bytes, m.rsrc + 20, 0xFFFFFFF0); return m.bytes; }, 13},
    {"pe: type entry is a data entry", [](auto&, auto& items) { auto m = StdPe(items); Put32(m.bytes, m.rsrc + 20, 0); return m.bytes; }, 13},
    {"pe: name directory looping to the root",
     [](auto&, auto& items) {
       auto m = StdPe(items);
       // Clearing the high bit leaves the offset of the first type's directory within the tree.
       const uint32_t first_type = 0x7FFFFFFF & restest::Get32(m.bytes, m.rsrc + 20);
       // Offset 0 with the directory bit set is the root. A reader expecting languages there meets
       // entries that lead to directories again, where data entries belong.
       Put32(m.bytes, m.rsrc + first_type + 20, 0x80000000u);  // its first name points back at the root
       return m.bytes;
     }, 13},
    {"pe: name string past the section", [](auto&, auto& items) { auto m = StdPe(items); Put32(m.bytes, m.rsrc + 16, 0x8000FFF0); return m.bytes; }, 13},
    {"pe: shared directories", [](auto&, auto&) { return restest::BuildPe(SharedTree(), true).bytes; }, 13},
    {"pe: one long name shared", [](auto&, auto&) { return restest::BuildPe(SharedLongName(), false).bytes; }, 13},
    {"pe: data outside every section",
     [](auto&, auto& items) {
       // Item 3 has a numeric type and name, so the tree holds no strings and its data entry sits
       // at 3 * 24 = 72.
       auto tree = restest::BuildResourceTree({items[3]}, 0x1000);
       Put32(tree, 3 * 24, 0x80000);  // the only data entry follows three one-entry directories
       return restest::BuildPe(tree, false).bytes;
     }, 13},
    {"pe: data past its section",
     [](auto&, auto& items) {
       auto tree = restest::BuildResourceTree({items[3]}, 0x1000);
       // Four bytes into the data entry is its size. The address stays valid, so it is the length
       // that leaves the section.
       Put32(tree, 3 * 24 + 4, 0x7FFFFFFF);
       return restest::BuildPe(tree, false).bytes;
     }, 13},
    // ELF files.
    {"elf: cut in the identification", [](auto& res, auto&) { return Cut(restest::BuildElf(res, true, false).bytes, 10); }, 193},
    {"elf: unknown class", [](auto& res, auto&) { auto m = restest::BuildElf(res, true, false); m.bytes[4] = 3; return m.bytes; }, 193},
    {"elf: unknown byte order", [](auto& res, auto&) { auto m = restest::BuildElf(res, false, true); m.bytes[5] = 0; return m.bytes; }, 193},
    {"elf: section headers past the end", [](auto& res, auto&) { auto m = restest::BuildElf(res, true, false); Put64(m.bytes, m.shoff_field, ~uint64_t{0} - 8); return m.bytes; }, 193},
    {"elf: too many sections", [](auto& res, auto&) { auto m = restest::BuildElf(res, false, true); Put16(m.bytes, m.shnum_field, 0xFF00, true); return m.bytes; }, 193},
    {"elf: string table index out of range", [](auto& res, auto&) { auto m = restest::BuildElf(res, true, true); Put16(m.bytes, m.shstrndx_field, 7, true); return m.bytes; }, 193},
    {"elf: section entries too small", [](auto& res, auto&) { auto m = restest::BuildElf(res, true, false); Put16(m.bytes, m.shnum_field - 2, 8); return m.bytes; }, 193},
    {"elf: extended count that does not fit",
     [](auto& res, auto&) {
       auto m = restest::BuildElf(res, true, false);
       // In ELF a section count of zero means that the real count is in the size field of section
       // 0.
       Put16(m.bytes, m.shnum_field, 0);
       // kvres_header is the header of section 2, so two 64-byte headers back lies section 0.
       Put64(m.bytes, m.kvres_header - 2 * 64 + 0x20, ~uint64_t{0});  // size field of section 0
       return m.bytes;
     }, 193},
    {"elf: section contents past the end", [](auto& res, auto&) { auto m = restest::BuildElf(res, true, false); Put64(m.bytes, m.kvres_header + 0x18, 1u << 30); return m.bytes; }, 13},
    {"elf: section size wraps", [](auto& res, auto&) { auto m = restest::BuildElf(res, false, false); Put32(m.bytes, m.kvres_header + 0x14, 0xFFFFFFFF); return m.bytes; }, 13},
    {"elf: section without contents", [](auto& res, auto&) { auto m = restest::BuildElf(res, true, true); Put32(m.bytes, m.kvres_header + 4, 8, true); return m.bytes; }, 13},
    {"elf: section not a resource file", [](auto&, auto&) { return restest::BuildElf(std::vector<uint8_t>(64, 7), true, false).bytes; }, 13},
    {"elf: damaged resource file inside", [](auto& res, auto&) { return restest::BuildElf(Cut(res, 40), false, true).bytes; }, 13},
};

TEST_F(ResourceFiles, DamagedModulesGiveAStatus) {
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.label);
    std::unique_ptr<ResourceModule> m;
    EXPECT_EQ(OpenBytes(d.make(res_, items_), &m), d.status);
    EXPECT_EQ(m, nullptr);
    // The status has to be returned and also left as the last error, since callers may look at
    // either.
    EXPECT_EQ(platform::GetLastSystemError(), d.status);
  }
}

// The test program carries the standard resources in its ".kvres" section
// (packed and embedded by the build), and reads them through the null module.
TEST_F(ResourceFiles, RunningProgramReadsItsOwnResources) {
  // A plain pointer: the module is shared by the process and is not released here.
  const ResourceModule* self = nullptr;
  ASSERT_EQ(ResourceModule::RunningProgram(&self), 0u);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Kind(), ModuleKind::kElf);
  std::unique_ptr<ResourceModule> packed;
  ASSERT_EQ(OpenBytes(res_, &packed), 0u);
  // Compares the embedded resources with those packed now from StandardItems, so the build's list
  // and that function must be changed together.
  EXPECT_EQ(Describe(*self), Describe(*packed));
  const ResourceModule* again = nullptr;
  ASSERT_EQ(ResourceModule::RunningProgram(&again), 0u);
  EXPECT_EQ(again, self) << "opened once per process";
  std::unique_ptr<ResourceModule> fresh;
  // A null path also names the running program, but this call hands the caller a module of its
  // own.
  ASSERT_EQ(ResourceModule::Open(nullptr, &fresh), 0u);
  EXPECT_EQ(Describe(*fresh), Describe(*packed));
}

// The first use may come from several threads at once.
TEST(RunningProgram, SharedByThreads) {
  // Both vectors get their full size before any thread starts. Each thread writes its own element
  // and nothing reallocates, so no lock is needed.
  std::vector<const ResourceModule*> seen(8, nullptr);
  std::vector<size_t> sizes(8, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      std::span<const uint8_t> bytes;
      if (ResourceModule::RunningProgram(&seen[i]) == 0 &&
          seen[i]->Find(ResId::FromAnsi("ZTDS"), ResId::Number(1), &bytes) == 0) {
        sizes[i] = bytes.size();
      }
    });
  }
  // Results are read after every thread has ended.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    // The "ZTDS" payload is one byte long. A thread whose open or lookup failed leaves 0 and is
    // caught here.
    EXPECT_EQ(sizes[i], 1u);
  }
}

}  // namespace
