// One key-value store under the peer benchmark: our library or one of the
// peers, each behind the same few calls, one record a call.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace zvbench {

inline constexpr size_t kKeySize = 16;
inline constexpr size_t kValueSize = 100;

struct StoreOptions {
  std::string folder;
  // Each write is on disk before its call returns.
  bool durable = false;
  size_t records = 0;  // for sizing the store up front
};

class BenchStore {
 public:
  virtual ~BenchStore() = default;
  virtual const char* Name() const = 0;
  // Creates an empty store in the folder, removing what a previous run left.
  virtual void Open(const StoreOptions& options) = 0;
  // Closes and removes the store's files.
  virtual void Destroy() = 0;
  // Keys are kKeySize bytes, values kValueSize bytes.
  virtual void Insert(const uint8_t* key, const uint8_t* value) = 0;
  // Whether the key is there with exactly the value bytes `value`.
  virtual bool Read(const uint8_t* key, const uint8_t* value) = 0;
  virtual void Overwrite(const uint8_t* key, const uint8_t* value) = 0;
  virtual bool Remove(const uint8_t* key) = 0;
  // Walks every record in key order, one call a record; the count walked
  // of records whose value has its full length. A key not above the one
  // before it is a failure (KeyOrder).
  virtual size_t ReadAll() = 0;
};

// The failures of a store are thrown as this, with the store's own message.
struct StoreError {
  std::string message;
};

// What every store's walk checks: each key is above the one before.
class KeyOrder {
 public:
  explicit KeyOrder(const char* store) : store_(store) {}
  void See(const void* key, size_t size) {
    if (size != kKeySize || (seen_ && std::memcmp(previous_, key, kKeySize) >= 0))
      throw StoreError{std::string(store_) + ": the walk gave a key out of order"};
    std::memcpy(previous_, key, kKeySize);
    seen_ = true;
  }

 private:
  const char* store_;
  uint8_t previous_[kKeySize] = {};
  bool seen_ = false;
};

std::unique_ptr<BenchStore> MakeZorvikStore();
std::unique_ptr<BenchStore> MakeSqliteStore();
// SQLite holding its file exclusively, with a cache that holds the table.
std::unique_ptr<BenchStore> MakeSqliteExclusiveStore();
std::unique_ptr<BenchStore> MakeLmdbStore();
std::unique_ptr<BenchStore> MakeBdbStore();

}  // namespace zvbench
