// A database of two files, two indexes and two vracs for the object API,
// and an application factory whose answers a test can steer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "capi/open_table.h"
#include "capi/zv_cursor.h"
#include "database_fixture.h"
#include "objects/zv_database.h"
#include "objects/zv_factory.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"
#include "objects/zv_vrac.h"

namespace objtest {

inline constexpr int16_t kVracLength = 8;
inline constexpr uint8_t kUnread = 0xEE;

inline descbuild::Description Shop(uint32_t description_version = 3) {
  descbuild::Description d;
  d.version = 0x60000;
  d.description_version = description_version;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Item;ITEM", 1, {{"Code", 0, 4, 1, 2, 1}, {"Name", 4, 12, 1, 8, 2}}},
             {"Conf;CONF", 2, {{"Count", 0, 4, 1, 2, 10}, {"Flag", 4, 4, 1, 2, 11}}}};
  d.files = {{16, {}, 0, 100}, {16, {}, 0, 101}};
  d.vracs = {{1, 200}, {1, 201}};
  d.indexes = {{"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300}, {"Other;OT", 1, 0x02, {{0, 4, 2}}, 301}};
  return d;
}

// The application's vrac: a buffer of its own, marked unread.
class ShopVrac : public CZVVRAC {
 public:
  ShopVrac(int16_t vrac, CZVDATABASE* database) : CZVVRAC(vrac, database) { bytes.fill(kUnread); }
  const void* GetBuffer() const override { return bytes.data(); }
  void* GetBuffer() override { return bytes.data(); }
  int16_t GetBufferLen() const override { return kVracLength; }
  std::array<uint8_t, kVracLength> bytes{};
};

class ShopIndex : public CZVINDEX {
 public:
  ShopIndex(int16_t index, CZVDATABASE& database) : CZVINDEX(index, database) {}
};

class ShopRecord : public CZVRECORD {
 public:
  ShopRecord(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return bytes.data(); }
  void* GetBuffer() override { return bytes.data(); }
  int16_t GetBufferLen() const override { return 16; }
  std::array<uint8_t, 16> bytes{};
};

// Makes the shop's objects; a test may answer otherwise for one number.
class ShopFactory : public CZVFACTORY {
 public:
  CZVRECORD* CreateRecord(CZVDATABASE& database, int16_t file) const override {
    return new ShopRecord(file, &database);
  }
  CZVVRAC* CreateVrac(CZVDATABASE& database, int16_t vrac) const override {
    if (on_vrac) on_vrac(vrac);
    if (vrac == null_vrac) return nullptr;
    return new ShopVrac(vrac, &database);
  }
  CZVINDEX* CreateIndex(CZVDATABASE& database, int16_t index) const override {
    if (on_index) on_index(index);
    if (index == null_index) return nullptr;
    return new ShopIndex(index, database);
  }
  std::function<void(int16_t)> on_vrac, on_index;
  int16_t null_vrac = -1, null_index = -1;
};

// Hears every notification; a test may act inside it.
class Recorder : public COBSERVER {
 public:
  void Update(COBSERVABLE* source, int16_t code, void* data) override {
    int16_t a = 0, b = 0;
    std::memcpy(&a, data, 2);
    std::memcpy(&b, static_cast<uint8_t*>(data) + 2, 2);
    heard.push_back({source, code, a, b});
    if (on_update) on_update(code, a, b);
  }
  struct Heard {
    COBSERVABLE* source;
    int16_t code, a, b;
  };
  std::vector<Heard> heard;
  std::function<void(int16_t code, int16_t a, int16_t b)> on_update;
};

inline PATHREF PathRef(const std::string& path) {
  PATHREF ref{};
  std::strncpy(ref.path, path.c_str(), sizeof ref.path - 1);
  return ref;
}

// The shop database created in the scratch folder; each test opens it
// through a database object of its own.
class ObjectsTest : public dbtest::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    UseDescription(ShopDescription());
    path = scratch.At("shop.zv");
    ASSERT_EQ(Create(path, 1 << 20), 0);
    ref = PathRef(path);
  }
  // The shop, or a variant of it.
  virtual descbuild::Description ShopDescription() const { return Shop(); }
  HINSTANCE Module() const { return module.get(); }
  void OpenShop(CZVDATABASE& db, CZVFACTORY* factory = nullptr) {
    db.Open(Module(), dbtest::kResource, &ref, ZorvikCore::kAppOpenExclusive, factory);
  }
  // Writes vrac n through the C API on a database opened for it alone;
  // without the description (resource 0) the bytes go as they are, of any
  // length.
  void WriteVrac(int16_t vrac, std::vector<uint8_t> bytes, int16_t resource = dbtest::kResource) {
    int16_t h = -1;
    ASSERT_EQ(ZV_Ouvre(module.get(), path.c_str(), 0, ZorvikCore::kAppOpenExclusive, resource, &h), 0);
    EXPECT_EQ(ZV_EcritVrac(h, vrac, static_cast<uint16_t>(bytes.size()), bytes.data()), 0);
    ASSERT_EQ(ZV_Ferme(h), 0);
  }
  static int16_t OpenCount() {
    int16_t count = -1;
    ZV_GetNbOpenBase(&count);
    return count;
  }

  std::string path;
  PATHREF ref{};
  ShopFactory factory;
};

// The shop opened through a database object with the factory for each test.
class OpenedShopTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    OpenShop(db);
  }
  void TearDown() override {
    db.Close();
    ObjectsTest::TearDown();
  }
  ZorvikCore::CZORVIK& Engine() { return GetBaseObject(db.GetRef()); }

  CZVDATABASE db{&factory};
};

// The code of what `body` throws as a FAILINFO, 0 when it throws nothing.
template <class Body>
short CodeOf(Body&& body) {
  try {
    body();
  } catch (const FAILINFO& e) {
    return e.GetErreur();
  }
  return 0;
}

}  // namespace objtest
