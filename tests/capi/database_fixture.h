// A real database for library tests: a description written as a resource
// module, created with ZV_Create and opened with ZV_Ouvre in a scratch
// folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "engine/open_modes.h"
#include "library_fixture.h"
#include "tests/descriptions/desc_fixture.h"
#include "tests/scratch_dir.h"
#include "tools/builders/database_builder.h"
#include "tools/builders/description_builder.h"

namespace dbtest {

inline constexpr int16_t kResource = 7;
inline constexpr uint32_t kType = 0x44415441, kCreator = 0x5A565443;

// The engine test builder's description, given to the description builder.
inline descbuild::Description AsResource(const testdb::Description& t) {
  descbuild::Description d;
  d.version = t.version;
  d.creator = t.creator;
  d.file_type = t.file_type;
  d.description_byte = t.description_byte;
  d.description_version = t.description_version;
  for (const testdb::File& f : t.files) {
    descbuild::File file{f.record_length, {}, 0, 0};
    for (const testdb::LongField& l : f.long_fields) file.long_fields.push_back({l.max_length, l.offset});
    d.files.push_back(file);
  }
  for (const testdb::Index& x : t.indexes) {
    descbuild::Index index{"I", x.file, x.flags, {}, 0};
    for (const testdb::Segment& s : x.segments) index.segments.push_back({s.offset, s.length, s.type});
    d.indexes.push_back(index);
  }
  d.size_classes = t.size_classes;
  d.vracs.assign(t.version >= 0x30001 ? t.vrac_count : 7, descbuild::Vrac{});
  d.aux.clear();
  for (const auto& per_file : t.aux)
    for (const testdb::AuxField& a : per_file) d.aux.push_back({a.length, static_cast<int16_t>(a.type), a.name});
  return d;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The scratch folder inside the library fixture.
struct Scratch : zvtest::ScratchDir {
  using ScratchDir::SetUp;
  using ScratchDir::TearDown;
  using ScratchDir::At;
  using ScratchDir::Work;
  void TestBody() override {}
};

inline int16_t IgnoreNotice(int16_t, int16_t, int16_t, int16_t, int32_t, int16_t, int32_t) { return 0; }

// The library started for one user with `notify` as its callback.
class DatabaseTest : public testlib::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    scratch.SetUp();
    ASSERT_EQ(ZV_Init(notify, 1, 150, "lib", 0x30001), 0);
  }
  void TearDown() override {
    ZV_End();
    module.reset();
    scratch.TearDown();
    LibraryTest::TearDown();
  }

  void UseDescription(const testdb::Description& d) { UseDescription(AsResource(d)); }
  void UseDescription(const descbuild::Description& d) {
    module = descbuild::WriteModule(scratch.At("desc.res"), descbuild::Build(d), kResource);
  }
  int16_t Create(const std::string& path, uint32_t size = 102400, int16_t mode = ZorvikCore::kAppOpenShared) {
    return ZV_Create(module.get(), path.c_str(), 0, mode, kType, kCreator, size, kResource);
  }
  int16_t Open(const std::string& path, int16_t* handle, int16_t mode = ZorvikCore::kAppOpenExclusive) {
    return ZV_Ouvre(module.get(), path.c_str(), 0, mode, kResource, handle);
  }
  // Entries of the working folder, to see that nothing is left behind.
  size_t FolderEntries() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(scratch.Work())) n += e.path().filename() != "desc.res";
    return n;
  }

  ZVNOTIFYPROC notify = IgnoreNotice;
  Scratch scratch;
  std::unique_ptr<platform::ResourceModule> module;
};

// A new database created and opened under `handle` by the test's SetUp,
// closed after the test unless the test closed it (handle -1).
class OpenDatabaseTest : public DatabaseTest {
 protected:
  void OpenNew(const descbuild::Description& d, const std::string& at, uint32_t size = 1 << 20) {
    UseDescription(d);
    path = at;
    ASSERT_EQ(Create(path, size), 0);
    ASSERT_EQ(Open(path, &handle), 0);
  }
  void TearDown() override {
    if (handle >= 0) {
      EXPECT_EQ(ZV_Ferme(handle), 0);
    }
    DatabaseTest::TearDown();
  }

  std::string path;
  int16_t handle = -1;
};

// Records of the sample's file 0 in the application's form (interface kind
// 2): a C string at 4 in the 10 bytes of index 1's first segment, a host
// 16-bit number at 14 and a host 32-bit number at 0 (index 0).
inline std::vector<uint8_t> HostRecord(const std::string& text, int16_t number, int32_t first = 0) {
  std::vector<uint8_t> record(40, 0xEE);
  std::fill(record.begin() + 4, record.begin() + 14, 0);
  std::copy(text.begin(), text.end(), record.begin() + 4);
  std::memcpy(record.data() + 14, &number, 2);
  std::memcpy(record.data(), &first, 4);
  return record;
}

}  // namespace dbtest
