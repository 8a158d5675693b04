// A fresh folder for each test, with TMPDIR, HOME and the XDG folders
// pointed into it, so that no test touches a real home or system folder.
// The test runs with the folder's "work" subfolder as its current folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zvtest {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string base = [] {
      const char* t = std::getenv("TMPDIR");
      return std::string(t && *t ? t : "/tmp");
    }();
    std::string pattern = base + "/zvtest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* sub : {"tmp", "home", "config", "data", "cache", "runtime", "work", "sys"})
      std::filesystem::create_directories(root_ + "/" + sub);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
    setenv("ZORVIK_SYSTEM_DIR", (root_ + "/sys").c_str(), 1);
    unsetenv("ZORVIK_PREF_DIR");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(Work());
  }

  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& Root() const { return root_; }
  std::string Work() const { return root_ + "/work"; }
  std::string TmpDir() const { return root_ + "/tmp"; }
  std::string At(const std::string& name) const { return Work() + "/" + name; }

  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

 private:
  std::string root_;
  std::filesystem::path old_cwd_;
};

}  // namespace zvtest
