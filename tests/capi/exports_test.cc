// The shared library exports every function of the C API.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "api_description.h"
#include "zv_names.h"

extern "C" int CEveryFunction(void* module, const char* path, const char* created, int16_t resource);

namespace {

TEST(ZorvikLibrary, ExportsEveryFunctionOfTheCApi) {
  std::unique_ptr<void, int (*)(void*)> lib(dlopen(ZORVIK32_PATH, RTLD_NOW | RTLD_LOCAL), dlclose);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(std::size(zvtest::kNames), 134u);
  for (const char* name : zvtest::kNames) EXPECT_NE(dlsym(lib.get(), name), nullptr) << name;
}

class CProgram : public dbtest::DatabaseTest {};

TEST_F(CProgram, CallsEveryFunctionThroughTheHeaders) {
  const testdb::Description d = apitest::ApiDescription();
  UseDescription(apitest::ApiResource(d));
  // In the scratch folder: the program makes a media folder beside it.
  const std::string path = scratch.At("every.zv");
  const testdb::Database db(d);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
  // The program starts and ends the library itself.
  ZV_End();
  EXPECT_EQ(CEveryFunction(module.get(), path.c_str(), scratch.At("made.zv").c_str(), dbtest::kResource), 0)
      << "the line of the first call that answered otherwise";
  ASSERT_EQ(ZV_Init(notify, 1, 150, "lib", 0x30001), 0);
}

}  // namespace
