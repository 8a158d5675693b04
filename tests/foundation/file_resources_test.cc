// Resource modules read through the File functions: every module kind gives
// the same counts, types and bytes; handles are checked; versions come from
// the version resource; nothing in a module runs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_appl_api.h"
#include "foundation/mem_api.h"
#include "scratch_dir.h"
#include "tests/platform/resource_builders.h"
#include "tools/res_writer.h"

namespace {

using platform::ResId;

constexpr int16_t kTypeNotFound = -3000 - 1813;
constexpr int16_t kNameNotFound = -3000 - 1814;
constexpr int16_t kBadHandle = -3006;
constexpr int16_t kBadParameter = -3087;


class FileResources : public zvtest::ScratchDir {
 protected:
  std::string WriteModule(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = At(name);
    Put(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  std::vector<restool::ResItem> items_ = restest::StandardItems(ZV_RES_SOURCE_DIR);
};

struct ModuleCase {
  const char* label;
  std::string path;
};

std::vector<ModuleCase> StandardModules() {
  std::vector<ModuleCase> cases = {{"packed .res", ZV_RES_PACKED}, {"ELF with .kvres", ZV_MARKER_MODULE}};
  if (*ZV_RES_DLL64) cases.push_back({"mingw PE library", ZV_RES_DLL64});
  return cases;
}

// Two numbered and one named ZORV, a numbered type 10, and ZTDS.
TEST_F(FileResources, EveryModuleKindCountsAndEnumeratesAlike) {
  for (const ModuleCase& c : StandardModules()) {
    SCOPED_TRACE(c.label);
    FILERESMODULE m = nullptr;
    ASSERT_EQ(FileResOpen(c.path.c_str(), &m), 0);
    ASSERT_NE(m, nullptr);
    int16_t count = -1;
    EXPECT_EQ(FileResCountType(m, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(FileResCount(m, "ZORV", &count), 0);
    EXPECT_EQ(count, 2);
    uint16_t id = 99;
    EXPECT_EQ(FileResGetInd(m, "ZORV", 2, &id), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(FileResGetInd(m, "zorv", 1, &id), 0);  // names match without regard to case
    EXPECT_EQ(id, 1);
    EXPECT_EQ(FileResGetInd(m, "ZORV", 3, &id), 0);  // the named one is skipped
    EXPECT_EQ(id, 0);
    EXPECT_EQ(FileResCount(m, "#10", &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FileResGetInd(m, reinterpret_cast<const char*>(uintptr_t{10}), 1, &id), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(FileResCount(m, "NONE", &count), kTypeNotFound);

    // Types in order: the named sorted, then the numbers.
    char name[kFileResNameSize];
    char* buffer = name;
    EXPECT_EQ(FileResGetIndType(m, 1, &buffer), 0);
    EXPECT_STREQ(name, "ZORV");
    EXPECT_EQ(FileResGetIndType(m, 2, &buffer), 0);
    EXPECT_STREQ(name, "ZTDS");
    EXPECT_EQ(FileResGetIndType(m, 0, &buffer), 1);  // below 1: the first, status 1
    EXPECT_STREQ(name, "ZORV");
    EXPECT_EQ(FileResGetIndType(m, 4, &buffer), 0);  // beyond the count: empty
    EXPECT_STREQ(name, "");
    EXPECT_EQ(buffer, name);
    EXPECT_EQ(FileResGetIndType(m, 3, &buffer), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer), 10u);  // the number replaces the pointer
    // The replaced pointer is refused, never written through.
    EXPECT_EQ(FileResGetIndType(m, 1, &buffer), kBadParameter);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer), 10u);
    EXPECT_EQ(FileResGetIndType(m, 1, nullptr), kBadParameter);

    // Reads: a block the caller owns, with the bytes and the size.
    FILEMEMBLOCK block = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(FileResRead(m, "ZTDS", 1, &block, &size), 0);
    const std::vector<uint8_t> expected = items_[4].data;
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(ZvMemSize(block), size);
    const void* bytes = ZvMemLock(block);
    EXPECT_EQ(std::memcmp(bytes, expected.data(), size), 0);
    EXPECT_EQ(ZvMemUnlock(block), 0);
    ZvMemFree(block);
    EXPECT_EQ(FileResRead(m, "ZORV", 9, &block, &size), kNameNotFound);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(FileResRead(m, "NONE", 1, &block, nullptr), kTypeNotFound);
    EXPECT_EQ(FileResRead(m, "ZORV", 1, nullptr, nullptr), kBadParameter);

    EXPECT_EQ(FileResClose(m), 0);
  }
}

TEST_F(FileResources, HandlesNotOpenedOrAlreadyClosedAreRefused) {
  FILERESMODULE m = nullptr;
  ASSERT_EQ(FileResOpen(ZV_RES_PACKED, &m), 0);
  int16_t count = 0;
  int token = 0;
  FILERESMODULE invented = &token;
  EXPECT_EQ(FileResCountType(invented, &count), kBadHandle);
  EXPECT_EQ(FileResClose(invented), kBadHandle);
  EXPECT_EQ(FileResClose(nullptr), kBadHandle);  // the running program is not closed
  EXPECT_EQ(FileResClose(m), 0);
  EXPECT_EQ(FileResClose(m), kBadHandle);
  FILEMEMBLOCK block = nullptr;
  EXPECT_EQ(FileResRead(m, "ZORV", 1, &block, nullptr), kBadHandle);
  EXPECT_EQ(FileResCount(m, "ZORV", &count), kBadHandle);
  uint16_t id = 0;
  EXPECT_EQ(FileResGetInd(m, "ZORV", 1, &id), kBadHandle);
  char name[kFileResNameSize];
  char* buffer = name;
  EXPECT_EQ(FileResGetIndType(m, 1, &buffer), kBadHandle);
}

TEST_F(FileResources, OpenFailuresAreSystemErrors) {
  FILERESMODULE m = &m;
  EXPECT_EQ(FileResOpen(At("absent").c_str(), &m), -3002);
  EXPECT_EQ(m, nullptr);
  Put(At("text"), "not a module at all");
  EXPECT_EQ(FileResOpen(At("text").c_str(), &m), -3000 - 193);
  EXPECT_EQ(FileResOpen(nullptr, &m), kBadParameter);
  EXPECT_EQ(FileResOpen(ZV_RES_PACKED, nullptr), kBadParameter);
}

// A name longer than the 256-byte buffer is refused with the buffer empty.
TEST_F(FileResources, ATypeNameTooLongForTheBufferIsRefused) {
  std::vector<restool::ResItem> items = items_;
  items.push_back({ResId::FromAnsi(std::string(256, 'A').c_str()), ResId::Number(1), {1, 2, 3}});
  items.push_back({ResId::FromAnsi(std::string(255, 'B').c_str()), ResId::Number(1), {4}});
  const std::string path = WriteModule("long.res", restool::BuildResFile(items));
  FILERESMODULE m = nullptr;
  ASSERT_EQ(FileResOpen(path.c_str(), &m), 0);
  char name[kFileResNameSize + 8];
  std::memset(name, 'x', sizeof name);
  char* buffer = name;
  EXPECT_EQ(FileResGetIndType(m, 1, &buffer), -3000 - 122);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(name[1], 'x');
  EXPECT_EQ(FileResGetIndType(m, 2, &buffer), 0);
  EXPECT_EQ(std::string(name), std::string(255, 'B'));
  EXPECT_EQ(FileResClose(m), 0);
}

TEST_F(FileResources, OpeningAModuleRunsNothingInIt) {
  const std::string marker = At("marker");
  setenv("ZV_MARKER_PATH", marker.c_str(), 1);
  FILERESMODULE m = nullptr;
  ASSERT_EQ(FileResOpen(ZV_MARKER_MODULE, &m), 0);
  int16_t count = 0;
  EXPECT_EQ(FileResCountType(m, &count), 0);
  EXPECT_EQ(FileResClose(m), 0);
  EXPECT_FALSE(Exists(marker));
  // Loading it as code would: the fixture is what the test says it is.
  void* loaded = dlopen(ZV_MARKER_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(loaded, nullptr) << dlerror();
  EXPECT_TRUE(Exists(marker));
  dlclose(loaded);
  unsetenv("ZV_MARKER_PATH");
}

TEST_F(FileResources, VersionsComeFromTheVersionResource) {
  std::vector<restool::ResItem> items = items_;
  items.push_back({ResId::Number(16), ResId::Number(1), restest::BuildVersionInfo(0x00020005, 0x00070009)});
  const std::vector<uint8_t> res = restool::BuildResFile(items);
  const std::string res_path = WriteModule("v.res", res);
  const std::string elf_path = WriteModule("v.so", restest::BuildElf(res, true, false).bytes);
  for (const std::string& path : {res_path, elf_path}) {
    SCOPED_TRACE(path);
    uint32_t high = 0, low = 0;
    EXPECT_EQ(FileGetVersion(path.c_str(), &high, &low), 0);
    EXPECT_EQ(high, 0x00020005u);
    EXPECT_EQ(low, 0x00070009u);
    EXPECT_EQ(FileGetVersion(path.c_str(), nullptr, nullptr), 0);
    FILERESMODULE m = nullptr;
    ASSERT_EQ(FileResOpen(path.c_str(), &m), 0);
    high = low = 0;
    EXPECT_EQ(FileGetApplVersion(m, &high, &low), 0);  // the module's own file
    EXPECT_EQ(high, 0x00020005u);
    EXPECT_EQ(FileResClose(m), 0);
  }
  if (*ZV_VERSION_DLL) {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(FileGetVersion(ZV_VERSION_DLL, &high, &low), 0);
    EXPECT_EQ(high, (3u << 16) | 14u);
    EXPECT_EQ(low, (15u << 16) | 92u);
  }
}

TEST_F(FileResources, VersionFailures) {
  uint32_t high = 7;
  EXPECT_EQ(FileGetVersion(ZV_RES_PACKED, &high, nullptr), kTypeNotFound);
  EXPECT_EQ(high, 7u);
  EXPECT_EQ(FileGetVersion(At("absent").c_str(), &high, nullptr), -3002);
  // A damaged version block: the signature and the length.
  for (size_t at : {size_t{40}, size_t{0}}) {
    std::vector<uint8_t> info = restest::BuildVersionInfo(1, 2);
    info[at] ^= 0xFF;
    std::vector<restool::ResItem> items = {{ResId::Number(16), ResId::Number(1), info}};
    const std::string path = WriteModule("bad" + std::to_string(at) + ".res", restool::BuildResFile(items));
    EXPECT_EQ(FileGetVersion(path.c_str(), &high, nullptr), -3013) << at;
  }
  // The version of another number is not the module's version.
  std::vector<restool::ResItem> items = {{ResId::Number(16), ResId::Number(2), restest::BuildVersionInfo(1, 2)}};
  const std::string path = WriteModule("two.res", restool::BuildResFile(items));
  EXPECT_EQ(FileGetVersion(path.c_str(), &high, nullptr), kNameNotFound);
  // The program's own file is read, not its folder: it has no resources.
  EXPECT_EQ(FileGetApplVersion(nullptr, &high, nullptr), -3000 - 1812);
}

}  // namespace
