// Every standard folder pointed into the test's own folder, and the two
// directions of a registry called into heap buffers of exactly 260 bytes, so
// that the sanitizer sees any byte written past them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/standard_path_manager.h"
#include "env_scope.h"
#include "scratch_dir.h"

namespace testdb {

using ZorvikCore::PATHREF;
using ZorvikObjet::CSTANDARDPATH;
using ZorvikObjet::CSTANDARDPATHMANAGER;
using ZorvikObjet::CSTANDARDPATHREGISTRY;

// The variable of each standard folder, in id order (1 to 6).
inline constexpr const char* kFolderVariables[] = {
    "ZORVIK_APPDATA_DIR",          "ZORVIK_COMMON_APPDATA_DIR", "ZORVIK_DOCUMENTS_DIR",
    "ZORVIK_COMMON_DOCUMENTS_DIR", "ZORVIK_PROGRAMS_DIR",       "ZORVIK_COMMON_FILES_DIR",
};

inline PATHREF PathRef(const std::string& text) {
  PATHREF ref;
  std::strncpy(ref.path, text.c_str(), sizeof ref.path - 1);
  return ref;
}

// The text in `out`; fails the test when the result was not terminated
// within the buffer.
inline std::string Terminated(const char* out) {
  const size_t n = strnlen(out, ZorvikCore::kPathSize);
  EXPECT_LT(n, static_cast<size_t>(ZorvikCore::kPathSize));
  return std::string(out, n);
}

inline std::string Expand(CSTANDARDPATHREGISTRY& registry, const char* text) {
  auto out = std::make_unique<PATHREF>();
  std::memset(out->path, 'x', sizeof out->path);
  registry.ExpandStandardPath(out.get(), text);
  return Terminated(out->path);
}

inline std::string MakeFrom(CSTANDARDPATHREGISTRY& registry, const PATHREF& path) {
  std::vector<char> out(ZorvikCore::kPathSize, 'x');
  registry.MakeStandardPath(&path, out.data());
  return Terminated(out.data());
}

inline std::string Make(CSTANDARDPATHREGISTRY& registry, const std::string& path) {
  return MakeFrom(registry, PathRef(path));
}

class StandardPathTest : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The user's data folder is missing with its parent, the others too but
    // the common files folder, which is never made.
    const std::string folders[] = {Root() + "/appdata/user", Root() + "/shared", Root() + "/docs",
                                   Root() + "/shareddocs",   Root() + "/programs", Root() + "/common"};
    for (int i = 0; i < 6; ++i) {
      folders_[i] = folders[i];
      env_.Set(kFolderVariables[i], folders[i]);
    }
    std::filesystem::create_directories(Folder(6));
  }
  void TearDown() override {
    env_.Restore();
    ScratchDir::TearDown();
  }

  // The folder of standard path `id`.
  const std::string& Folder(int id) const { return folders_[id - 1]; }
  void SetFolder(int id, const std::string& folder) {
    folders_[id - 1] = folder;
    env_.Set(kFolderVariables[id - 1], folder);
  }

  zvtest::EnvScope env_;

 private:
  std::string folders_[6];
};

}  // namespace testdb
