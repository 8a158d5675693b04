// Our library as an application uses it, through its exported functions
// alone: the database is made by ZV_Create from the description packed into
// this program, opened with ZV_Ouvre, and every record goes through
// ZV_Acces, in the application's form. What a read or a walk gives back is
// checked against the key asked for, so that a wrong record is a failure and
// not a fast time.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_engine.h"
#include "bench/peers_layout.h"
#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_settings.h"
#include "engine/cache_modes.h"
#include "engine/open_modes.h"

namespace zvbench {
namespace {

enum : int16_t { kWrite = 2, kUpdate = 3, kDelete = 4, kFirst = 5, kNext = 8, kEqual = 17 };
constexpr int16_t kEndOfIndex = 1;
constexpr int16_t kMissingKey = -2607;
constexpr int16_t kCacheBuffers = 1950;  // the most the library keeps
constexpr int32_t kInterfaceVersion = 0x30001;
constexpr int32_t kType = 0x44415441, kCreator = 0x5A565443;

// A key for a message: its bytes, with those that do not print as dots.
std::string Shown(const uint8_t* key) {
  std::string text(reinterpret_cast<const char*>(key), kKeySize);
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '.';
  return "\"" + text + "\"";
}

class ZorvikStore : public BenchStore {
 public:
  ~ZorvikStore() override { Close(); }
  const char* Name() const override { return "zorvik"; }

  void Open(const StoreOptions& options) override {
    path_ = options.folder + "/peers-bench.zv";
    Check(ZV_Init(nullptr, 1, kCacheBuffers, "bench", kInterfaceVersion), "start");
    initialised_ = true;
    Check(ZV_Create(nullptr, path_.c_str(), 0, ZorvikCore::kAppOpenShared, kType, kCreator, DatabaseSize(options.records),
                    kResourceId),
          "create");
    Check(ZV_Ouvre(nullptr, path_.c_str(), 0, ZorvikCore::kAppOpenExclusive, kResourceId, &handle_), "open");
    open_ = true;
    // Write-through when durable: the engine flushes the file after each
    // record, and only blocks already written are covered by that flush.
    Check(ZV_ICache(handle_, options.durable ? ZorvikCore::kCacheWriteThrough : ZorvikCore::kCacheDeferred), "cache mode");
  }

  void Destroy() override {
    Close();
    std::remove(path_.c_str());
  }

  void Insert(const uint8_t* key, const uint8_t* value) override {
    Fill(key, value);
    Check(ZV_Acces(handle_, kWrite, kFile, record_), "write");
  }

  bool Read(const uint8_t* key, const uint8_t* value) override {
    return Find(key) && std::memcmp(record_ + kValueAt, value, kValueSize) == 0;
  }

  void Overwrite(const uint8_t* key, const uint8_t* value) override {
    if (!Find(key)) throw StoreError{"zorvik: overwrite of the missing key " + Shown(key)};
    Fill(key, value);
    Check(ZV_Acces(handle_, kUpdate, kFile, record_), "update");
  }

  bool Remove(const uint8_t* key) override {
    if (!Find(key)) return false;
    Check(ZV_Acces(handle_, kDelete, kFile, nullptr), "delete");
    return true;
  }

  size_t ReadAll() override {
    KeyOrder order(Name());
    size_t n = 0;
    int16_t status = ZV_Acces(handle_, kFirst, kByKey, record_);
    for (; status == 0; status = ZV_Acces(handle_, kNext, kByKey, record_), ++n) order.See(record_ + kKeyAt, kKeySize);
    if (status != kEndOfIndex) Check(status, n == 0 ? "first" : "next");
    return n;
  }

 private:
  // Status 0 alone is success.
  static void Check(int16_t status, const char* what) {
    if (status != 0) throw StoreError{std::string("zorvik: ") + what + " failed with " + std::to_string(status)};
  }
  // Reads the record of the key into record_ and makes it the current one.
  bool Find(const uint8_t* key) {
    std::memcpy(record_ + kKeyAt, key, kKeySize);  // the library reads the key from the record
    const int16_t status = ZV_Acces(handle_, kEqual, kByKey, record_);
    if (status == kMissingKey) return false;
    Check(status, "read");
    if (std::memcmp(record_ + kKeyAt, key, kKeySize) != 0)
      throw StoreError{"zorvik: the read of " + Shown(key) + " gave the record of " + Shown(record_ + kKeyAt)};
    return true;
  }
  void Fill(const uint8_t* key, const uint8_t* value) {
    std::memcpy(record_ + kKeyAt, key, kKeySize);
    std::memcpy(record_ + kValueAt, value, kValueSize);
  }
  void Close() {
    if (open_) {
      open_ = false;
      const int16_t status = ZV_Ferme(handle_);
      if (status != 0) std::fprintf(stderr, "zorvik: close failed with %d\n", status);
    }
    if (initialised_) {
      initialised_ = false;
      const int16_t status = ZV_End();
      if (status != 0) std::fprintf(stderr, "zorvik: end failed with %d\n", status);
    }
  }

  std::string path_;
  bool initialised_ = false, open_ = false;
  int16_t handle_ = -1;
  uint8_t record_[kRecordLength] = {};
};

}  // namespace

std::unique_ptr<BenchStore> MakeZorvikStore() { return std::make_unique<ZorvikStore>(); }

}  // namespace zvbench
