// A database file made by the test builder and written to disk, so that
// the local engine opens it through the file layer, and what the tests read
// back of it: its bytes and the users and open mode its state block records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/czvlocal.h"
#include "foundation/state_layout.h"
#include "tools/builders/database_builder.h"

namespace testdb {

// A random part beside the process number: a name of the number alone meets
// files that an earlier process of that number left in the shared temporary
// folder, which another user's process may not even remove.
inline std::string UniqueTestPath(const char* stem) {
  static const std::string run = std::to_string(std::random_device{}());
  static std::atomic<int> counter{0};
  const auto folder = std::filesystem::temp_directory_path();
  return (folder / (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + run + "-" +
                    std::to_string(counter++) + ".zv"))
      .string();
}

class DiskDatabase {
 public:
  // A log beside the name, left by an earlier process of the same number,
  // is not this file's.
  explicit DiskDatabase(const Description& d) : db_(d), path_(UniqueTestPath("zvopen")) {
    RemoveLog();
    Save();
  }
  ~DiskDatabase() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    RemoveLog();
  }
  DiskDatabase(const DiskDatabase&) = delete;
  DiskDatabase& operator=(const DiskDatabase&) = delete;

  Database& db() { return db_; }
  const Layout& layout() const { return db_.layout(); }
  const std::string& path() const { return path_; }
  void RemoveLog() const {
    std::error_code ignored;
    std::filesystem::remove(path_ + "-wal", ignored);
  }
  ZorvikCore::PATHREF Ref() const {
    ZorvikCore::PATHREF ref;
    path_.copy(ref.path, sizeof ref.path - 1);
    return ref;
  }

  // Writes the builder's bytes over the file.
  void Save() {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(db_.bytes().data()),
              static_cast<std::streamsize>(db_.bytes().size()));
  }
  std::vector<uint8_t> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  uint16_t UserCount() const { return Get16(Bytes(), layout().state + ZorvikCore::StateLayout::kUserCount); }
  uint16_t StoredMode() const { return Get16(Bytes(), layout().state + ZorvikCore::StateLayout::kOpenMode); }
  // Users and mode as a crash would have left them.
  void SetState(uint16_t users, uint16_t mode) {
    db_.Put16(layout().state + ZorvikCore::StateLayout::kUserCount, users);
    db_.Put16(layout().state + ZorvikCore::StateLayout::kOpenMode, mode);
    Save();
  }

 private:
  Database db_;
  std::string path_;
};

// An engine object with its base path set, as the base manager makes one.
template <class Engine = ZorvikCore::ZorvikFile::CZVLOCAL>
std::unique_ptr<Engine> EngineOn(const DiskDatabase& file) {
  auto engine = std::make_unique<Engine>(3, nullptr);
  const ZorvikCore::PATHREF ref = file.Ref();
  engine->SetBasePath(&ref);
  return engine;
}

// An engine object opened exclusively on the file at `path`, on `cache`
// (none: reads and writes go straight through) in `cache_mode`.
template <class Engine = ZorvikCore::ZorvikFile::CZVLOCAL>
std::unique_ptr<Engine> OpenEngineAt(const std::string& path, ZorvikCore::IBlockCache* cache,
                                     int16_t cache_mode) {
  auto engine = std::make_unique<Engine>(3, nullptr, cache);
  ZorvikCore::PATHREF ref;
  path.copy(ref.path, sizeof ref.path - 1);
  engine->SetBasePath(&ref);
  EXPECT_EQ(engine->OpenBase(1), 0);
  engine->LeaveCall();
  engine->SetCacheMode(cache_mode);
  return engine;
}

}  // namespace testdb
