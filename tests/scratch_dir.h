// A fresh folder for each test, with TMPDIR, HOME and the XDG folders
// pointed into it, so that no test touches a real home or system folder.
// The test runs with the folder's "work" subfolder as its current folder.
// Tear-down gives back the environment and the current folder as they were,
// so that the tests of one process do not run in a removed folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    saved_.clear();
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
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
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
    saved_.clear();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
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
  static constexpr const char* kVariables[] = {"TMPDIR",         "HOME",           "XDG_CONFIG_HOME",
                                               "XDG_DATA_HOME",  "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                               "ZORVIK_SYSTEM_DIR", "ZORVIK_PREF_DIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  std::string root_;
  std::filesystem::path old_cwd_;
};

}  // namespace zvtest
