// The per-test folder gives the process its environment and current folder
// back, so that tests that follow in the same process do not point into a
// folder that was removed.
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

struct Folder : zvtest::ScratchDir {
  using ScratchDir::Root;
  using ScratchDir::SetUp;
  using ScratchDir::TearDown;
  void TestBody() override {}
};

TEST(ScratchDirTest, TearDownGivesTheEnvironmentAndFolderBack) {
  const char* names[] = {"TMPDIR",          "HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                         "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR", "ZORVIK_SYSTEM_DIR", "ZORVIK_PREF_DIR"};
  const std::optional<std::string> pref = Env("ZORVIK_PREF_DIR"), runtime = Env("XDG_RUNTIME_DIR");
  // One variable set, one unset, to see both given back.
  setenv("ZORVIK_PREF_DIR", "/somewhere/prefs", 1);
  unsetenv("XDG_RUNTIME_DIR");
  std::optional<std::string> before[std::size(names)];
  for (size_t i = 0; i < std::size(names); ++i) before[i] = Env(names[i]);
  const std::filesystem::path cwd = std::filesystem::current_path();

  Folder folder;
  folder.SetUp();
  ASSERT_EQ(Env("TMPDIR"), folder.Root() + "/tmp");
  ASSERT_FALSE(Env("ZORVIK_PREF_DIR"));
  // A test may change them further.
  setenv("ZORVIK_PREF_DIR", (folder.Root() + "/prefs").c_str(), 1);
  folder.TearDown();

  EXPECT_FALSE(std::filesystem::exists(folder.Root()));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(Env(names[i]), before[i]) << names[i];
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  for (const auto& [name, value] : {std::pair{"ZORVIK_PREF_DIR", pref}, std::pair{"XDG_RUNTIME_DIR", runtime}}) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
}

}  // namespace
