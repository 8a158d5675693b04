// Our library: a database file of one file of 116-byte records (the 16-byte
// key, unique index of fixed bytes, then the value), opened by the library's
// engine object in table entry 0. The file is written by the test builder
// until the library can create one; every call goes through Call, which
// brackets it as the library's exported functions do, so that the adapter
// can move to them in one place.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_engine.h"
#include "capi/init_context.h"
#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "engine/descriptors.h"
#include "engine/page.h"
#include "foundation/guarded.h"
#include "tests/engine/test_builder.h"

namespace zvbench {
namespace {

using ZorvikCore::RECORDPOS;

constexpr uint16_t kRecordLength = kKeySize + kValueSize;
constexpr int16_t kHandle = 0;
constexpr int16_t kReadEqual = 17;
constexpr int16_t kCacheBuffers = kMaxCacheBuffers;
constexpr uint32_t kInterfaceVersion = 0x30001;

testdb::Description RecordsDescription(size_t records) {
  testdb::Description d;
  d.version = 0x60000;
  d.files = {testdb::File{kRecordLength, {}}};
  d.indexes = {testdb::Index{0, 0x02, {testdb::Segment{0, kKeySize, 20}}}};
  d.size_classes = {32, 64, 128, 160, 192, 256};
  d.vrac_count = 1;
  d.aux = {{}};
  // Cells, a half-full index and room to spare, so that growth stays out
  // of the measurements.
  d.min_size = static_cast<uint32_t>(records * 256 + (8u << 20));
  return d;
}

class ZorvikStore : public BenchStore {
 public:
  ~ZorvikStore() override { Close(); }
  const char* Name() const override { return "zorvik"; }

  void Open(const StoreOptions& options) override {
    path_ = options.folder + "/peers-bench.zv";
    {
      const testdb::Database db(RecordsDescription(options.records));
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(db.bytes().data()),
                static_cast<std::streamsize>(db.bytes().size()));
      if (!out) throw StoreError{"zorvik: cannot write " + path_};
    }
    if (ZV_Init(nullptr, 1, kCacheBuffers, "bench", kInterfaceVersion) != 0)
      throw StoreError{"zorvik: ZV_Init failed"};
    initialised_ = true;
    GetOpenBaseTable().Place(kHandle, MakeBaseEntry<LibraryEngine>(kHandle, GetInitContext()));
    engine_ = &static_cast<LibraryEngine&>(GetBaseObject(kHandle));
    ZorvikCore::PATHREF ref;
    path_.copy(ref.path, sizeof ref.path - 1);
    Check(engine_->OpenBase(&ref, 1), "open");
    engine_->LeaveCall();
    // Write-through when durable: the write path flushes the file after each
    // record, and only blocks already written are covered by that flush.
    const int16_t mode = options.durable ? ZorvikCore::kCacheWriteThrough : ZorvikCore::kCacheDeferred;
    Call("cache mode", [&] {
      engine_->SetCacheMode(mode);
      return 0;
    });
  }

  void Destroy() override {
    Close();
    std::remove(path_.c_str());
  }

  void Insert(const uint8_t* key, const uint8_t* value) override {
    Fill(key, value);
    RECORDPOS pos;
    Call("write", [&] { return engine_->WriteRecord(0, record_, &pos, nullptr, 0); });
  }

  bool Read(const uint8_t* key) override {
    RECORDPOS pos;
    return Find(key, pos);
  }

  void Overwrite(const uint8_t* key, const uint8_t* value) override {
    RECORDPOS pos;
    if (!Find(key, pos)) throw StoreError{"zorvik: overwrite of a missing key"};
    Fill(key, value);
    uint8_t changed[32];
    Call("update", [&] { return engine_->UpdateRecord(0, record_, &pos, 0, changed); });
  }

  bool Remove(const uint8_t* key) override {
    RECORDPOS pos;
    if (!Find(key, pos)) return false;
    Call("delete", [&] { return engine_->DeleteRecord(0, &pos, 0); });
    return true;
  }

  size_t ReadAll() override {
    RECORDPOS pos;
    int32_t end = 0;
    size_t n = 0;
    for (int16_t s = Call("first", [&] { return engine_->ReadFirst(0, record_, &pos, &end); }); s == 0;
         s = Call("next", [&] { return engine_->ReadNext(0, record_, &pos, &end); }))
      ++n;
    return n;
  }

 private:
  // Status 0 or 1 (nothing found); an error is thrown.
  template <class Body>
  int16_t Call(const char* what, Body&& body) {
    const int16_t status = GuardedStatus([&] {
      engine_->EnterCall();
      struct Leave {
        LibraryEngine* e;
        ~Leave() { e->LeaveCall(); }
      } leave{engine_};
      return body();
    });
    Check(status, what);
    return status;
  }
  static void Check(int16_t status, const char* what) {
    if (status != 0 && status != 1)
      throw StoreError{std::string("zorvik: ") + what + " failed with " + std::to_string(status)};
  }
  bool Find(const uint8_t* key, RECORDPOS& pos) {
    std::memcpy(key_, key, kKeySize);
    std::memcpy(record_, key, kKeySize);  // the library reads the key from the record
    int32_t end = 0;
    return Call("read", [&] { return engine_->ReadByKey(0, kReadEqual, record_, key_, &pos, &end); }) == 0;
  }
  void Fill(const uint8_t* key, const uint8_t* value) {
    std::memcpy(record_, key, kKeySize);  // the library reads the key from the record
    std::memcpy(record_ + kKeySize, value, kValueSize);
  }
  void Close() {
    if (engine_) {
      const int16_t status = engine_->CloseBase();
      GetOpenBaseTable().Take(kHandle);
      engine_ = nullptr;
      if (status != 0) std::fprintf(stderr, "zorvik: close failed with %d\n", status);
    }
    if (initialised_) ZV_End();
    initialised_ = false;
  }

  std::string path_;
  bool initialised_ = false;
  LibraryEngine* engine_ = nullptr;
  uint8_t record_[kRecordLength] = {};
  uint8_t key_[ZorvikCore::kKeyBufferSize] = {};
};

}  // namespace

std::unique_ptr<BenchStore> MakeZorvikStore() { return std::make_unique<ZorvikStore>(); }

}  // namespace zvbench
