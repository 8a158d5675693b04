// Places for the write-ahead log in tests: none (the database is written
// directly), or a log in memory that the test can look at, cut and replay.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/wal_place.h"
#include "engine/wal_storage.h"
#include "tests/fault_storage.h"

namespace testdb {

// No log can be made, as in a read-only folder.
class NoWalPlace final : public ZorvikCore::IWalPlace {
 public:
  std::unique_ptr<ZorvikCore::IPositionedStorage> OpenExisting() override { return nullptr; }
  std::unique_ptr<ZorvikCore::IPositionedStorage> Create() override { return nullptr; }
  void Remove() override {}
  void SetAside() override {}
};

// The bytes of `file` as a replay of `log` over them leaves them.
inline std::vector<uint8_t> Replayed(std::vector<uint8_t> file, std::vector<uint8_t> log) {
  FaultPlanStorage f(std::move(file)), l(std::move(log));
  ZorvikCore::WalStorage::Replay(f, l);
  return std::move(f.bytes);
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the database file at `path` holds once its log is replayed: what a
// crash at this moment would leave.
inline std::vector<uint8_t> DatabaseAsReplayed(const std::string& path) {
  return Replayed(FileBytes(path), FileBytes(ZorvikCore::FileWalPlace::LogPath(path)));
}

}  // namespace testdb
