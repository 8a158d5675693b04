// The shared library exports every function of the C API.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "zv_names.h"

namespace {

TEST(ZorvikLibrary, ExportsEveryFunctionOfTheCApi) {
  std::unique_ptr<void, int (*)(void*)> lib(dlopen(ZORVIK32_PATH, RTLD_NOW | RTLD_LOCAL), dlclose);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(std::size(zvtest::kNames), 134u);
  for (const char* name : zvtest::kNames) EXPECT_NE(dlsym(lib.get(), name), nullptr) << name;
}

}  // namespace
