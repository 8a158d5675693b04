// An application of the object API, as one outside the project is written:
// it links the shared library alone, includes only the public headers and
// carries its own description. A class per file, vrac and index, a factory
// for them, observers, and the errors caught by their type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capi/zv_api.h"
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_factory.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"
#include "objects/zv_vrac.h"
#include "tests/objects/app/shop_layout.h"

namespace {

using namespace shop;

class Pair : public CZVVRAC {
 public:
  Pair(int16_t vrac, CZVDATABASE* database) : CZVVRAC(vrac, database) {}
  const void* GetBuffer() const override { return values; }
  void* GetBuffer() override { return values; }
  int16_t GetBufferLen() const override { return kVracLength; }
  int32_t values[2] = {-1, -1};
};

class Article : public CZVRECORD {
 public:
  Article(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return bytes; }
  void* GetBuffer() override { return bytes; }
  int16_t GetBufferLen() const override { return kArticleLength; }
  unsigned char bytes[kArticleLength] = {};
};

class Order : public CZVRECORD {
 public:
  Order(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return bytes; }
  void* GetBuffer() override { return bytes; }
  int16_t GetBufferLen() const override { return kOrderLength; }
  unsigned char bytes[kOrderLength] = {};
};

class ShopIndex : public CZVINDEX {
 public:
  ShopIndex(int16_t index, CZVDATABASE& database) : CZVINDEX(index, database) {}
};

class Factory : public CZVFACTORY {
 public:
  CZVRECORD* CreateRecord(CZVDATABASE& database, int16_t file) const override {
    if (file == kArticles) return new Article(file, &database);
    return new Order(file, &database);
  }
  CZVVRAC* CreateVrac(CZVDATABASE& database, int16_t vrac) const override {
    return new Pair(vrac, &database);
  }
  CZVINDEX* CreateIndex(CZVDATABASE& database, int16_t index) const override {
    return new ShopIndex(index, database);
  }
};

class Log : public COBSERVER {
 public:
  explicit Log(std::string* out, char name) : out_(out), name_(name) {}
  void Update(COBSERVABLE*, int16_t code, void*) override { *out_ += name_ + std::to_string(code); }

 private:
  std::string* out_;
  char name_;
};

short CodeOf(void (*body)(CZVDATABASE&), CZVDATABASE& db) {
  try {
    body(db);
  } catch (const FAILINFO& e) {
    return e.GetErreur();
  }
  return 0;
}

TEST(ShopApplication, OpensItsDatabaseThroughItsOwnClassesAndClosesIt) {
  ASSERT_EQ(ZV_Init(nullptr, 1, 150, "shop", 0x30001), 0);
  char folder[] = "/tmp/shop-app-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  PATHREF path{};
  std::snprintf(path.path, sizeof path.path, "%s/shop.zv", folder);
  Factory factory;
  {
    CZVDATABASE db(&factory);
    db.Create(nullptr, kResourceId, &path, 6, 0x44415441, 0x53484F50, 1 << 18);
    db.Open(nullptr, kResourceId, &path, 7, nullptr);
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetFileVers(), 2);
    EXPECT_EQ(db.GetFileResVers(), 2);
    EXPECT_EQ(db.GetNbFile(), 2);
    EXPECT_EQ(db.GetNbIndex(), 3);
    EXPECT_EQ(db.GetNbVrac(), 2);
    // The objects are the application's own.
    EXPECT_NE(dynamic_cast<Pair*>(&db.GetVrac(kCounters)), nullptr);
    EXPECT_EQ(static_cast<Pair&>(db.GetVrac(kCounters)).values[0], -1) << "never written, not read";
    EXPECT_NE(dynamic_cast<ShopIndex*>(&db.GetIndex(2)), nullptr);
    EXPECT_EQ(db.GetIndex(2).GetFileNum(), kOrders);
    EXPECT_EQ(db.GetFile(kOrders).GetFileNum(), kOrders);
    CZVRECORD* order = db.CreateRecord(kOrders);
    EXPECT_NE(dynamic_cast<Order*>(order), nullptr);
    delete order;

    // Errors reach the application as FAILINFO, which it catches by type.
    EXPECT_EQ(CodeOf([](CZVDATABASE& d) { d.Open(nullptr, kResourceId, nullptr, 7, nullptr); }, db), -2618);
    EXPECT_THROW(db.GetVrac(2), std::out_of_range);

    std::string heard;
    Log a(&heard, 'A'), b(&heard, 'B');
    db.Attach(&a);
    db.Attach(&b);
    db.Close();
    EXPECT_EQ(heard, "B11A11");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(CodeOf([](CZVDATABASE& d) { d.GetLen(); }, db), -2013);
  }
  EXPECT_EQ(ZV_End(), 0);
  std::remove(path.path);
  rmdir(folder);
}

}  // namespace
