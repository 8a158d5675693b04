// An application of the object API, as one outside the project is written:
// it links the shared library alone, includes only the public headers and
// carries its own description. A class per file, vrac and index, a factory
// for them, observers, and the errors caught by their type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_settings.h"
#include "capi/zv_stamps.h"
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_factory.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"
#include "objects/zv_sql.h"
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

// The records as the description lays them out.
#pragma pack(push, 1)
struct ArticleData {
  int32_t code;
  char label[20];
};
struct OrderData {
  int32_t number;
  int32_t article;
  int32_t count;
};
#pragma pack(pop)
static_assert(offsetof(ArticleData, code) == 0 && offsetof(ArticleData, label) == 4);
static_assert(sizeof(ArticleData) == kArticleLength);
static_assert(offsetof(OrderData, number) == 0 && offsetof(OrderData, article) == 4 && offsetof(OrderData, count) == 8);
static_assert(sizeof(OrderData) == kOrderLength);

class Article : public CZVRECORD {
 public:
  Article(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return &data; }
  void* GetBuffer() override { return &data; }
  int16_t GetBufferLen() const override { return kArticleLength; }
  ArticleData data{};
};

class Order : public CZVRECORD {
 public:
  Order(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return &data; }
  void* GetBuffer() override { return &data; }
  int16_t GetBufferLen() const override { return kOrderLength; }
  OrderData data{};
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

    // The library's engine has no SQL component behind it.
    EXPECT_EQ(CodeOf([](CZVDATABASE& d) { d.GetSqlConnection(); }, db), -2430);
    EXPECT_EQ(CodeOf([](CZVDATABASE& d) {
                CZVCONNECTION connection;
                d.GetSqlConnection(connection);
              }, db),
              -2430);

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

// Blocks written back at the close: the same file, sooner.
constexpr int16_t kCacheDeferred = 2;

// The same work through the record classes and through ZV_Acces on a twin
// database gives the same file, but for the database's GUID.
class Twins {
 public:
  static constexpr int kRecords = 10000;

  Twins() {
    EXPECT_EQ(ZV_Init(nullptr, 1, 150, "shop", 0x30001), 0);
    // On memory: the test makes some 40 000 durable changes.
    std::snprintf(folder_, sizeof folder_, "%s/shop-twins-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    EXPECT_NE(mkdtemp(folder_), nullptr);
    std::snprintf(objects_.path, sizeof objects_.path, "%s/objects.zv", folder_);
    std::snprintf(c_.path, sizeof c_.path, "%s/c.zv", folder_);
    for (const PATHREF* p : {&objects_, &c_})
      EXPECT_EQ(ZV_Create(nullptr, p->path, 0, 6, 0x44415441, 0x53484F50, 1 << 22, kResourceId), 0);
  }
  ~Twins() {
    ZV_End();
    std::remove(objects_.path);
    std::remove(c_.path);
    rmdir(folder_);
  }
  PATHREF& Objects() { return objects_; }
  PATHREF& C() { return c_; }
  // The file's bytes with every copy of its GUID zeroed.
  static std::vector<char> Contents(const PATHREF& path, const ZVGUID& guid) {
    std::ifstream in(path.path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* g = reinterpret_cast<const char*>(guid.bytes);
    for (auto at = std::search(bytes.begin(), bytes.end(), g, g + 16); at != bytes.end();
         at = std::search(at, bytes.end(), g, g + 16))
      std::fill(at, at + 16, 0);
    return bytes;
  }

 private:
  char folder_[64] = {};
  PATHREF objects_{}, c_{};
};

void Label(char* out, int32_t code, int round) { std::snprintf(out, 20, "art %d r%d", code, round); }

TEST(ShopApplication, TenThousandRecordsThroughTheClassesMatchTheCApiByteForByte) {
  Twins twins;
  std::vector<int32_t> codes(Twins::kRecords);
  std::iota(codes.begin(), codes.end(), 1);
  std::shuffle(codes.begin(), codes.end(), std::mt19937(37));
  Factory factory;
  ZVGUID objects_guid{}, c_guid{};
  {
    CZVDATABASE db(&factory);
    db.Open(nullptr, kResourceId, &twins.Objects(), 7, nullptr);
    db.SetCache(kCacheDeferred);
    CZVINDEX& by_code = db.GetIndex(0);
    Article article(kArticles, &db);
    Order order(kOrders, &db);
    for (int32_t code : codes) {
      article.data = {};
      article.data.code = code;
      Label(article.data.label, code, 0);
      article.Write();
      order.data = {code, code, code % 7};
      order.Write();
    }
    // Every read finds what was written.
    for (int32_t code : {1, 5000, Twins::kRecords}) {
      article.data.code = code;
      article.ReadEqual(by_code);
      ASSERT_EQ(article.data.code, code);
    }
    article.data.code = 5000;
    EXPECT_EQ(article.ReadGreater(by_code), 0);
    EXPECT_EQ(article.data.code, 5001);
    article.data.code = 5000;
    EXPECT_EQ(article.ReadEqGreater(by_code), 0);
    EXPECT_EQ(article.data.code, 5000);
    EXPECT_EQ(article.ReadLesser(by_code), 0);
    EXPECT_EQ(article.data.code, 4999);
    EXPECT_EQ(article.ReadEqLesser(by_code), 0);
    EXPECT_EQ(article.data.code, 4999);
    int walked = 0;
    for (int16_t s = article.First(by_code); s == 0; s = article.Next(by_code)) {
      ++walked;
      ASSERT_EQ(article.data.code, walked);
    }
    EXPECT_EQ(walked, Twins::kRecords);
    EXPECT_EQ(article.ReadAbsolute(by_code, 1234), 0);
    EXPECT_EQ(article.data.code, 1234);
    uint32_t moved = 0;
    EXPECT_EQ(article.ReadRelative(by_code, 10, &moved), 0);
    EXPECT_EQ(article.data.code, 1244);
    const int32_t at = article.GetPos();
    article.First(by_code);
    article.SetPos(by_code, at);
    EXPECT_EQ(article.data.code, 1244);
    Article other(kArticles, &db);
    other.ResetPos();
    EXPECT_EQ(other.GetPos(), at);
    // Updates of every other record, then deletes of every third.
    for (int32_t code : codes) {
      article.data.code = code;
      article.ReadEqual(by_code);
      if (code % 2 == 0) {
        Label(article.data.label, code, 1);
        article.Update();
      }
      if (code % 3 == 0) article.Delete();
    }
    objects_guid = db.GetGUID();
    db.Close();
  }
  {
    int16_t h = -1;
    ASSERT_EQ(ZV_Ouvre(nullptr, twins.C().path, 0, 7, kResourceId, &h), 0);
    ASSERT_EQ(ZV_ICache(h, kCacheDeferred), 0);
    ArticleData article{};
    OrderData order{};
    for (int32_t code : codes) {
      article = {};
      article.code = code;
      Label(article.label, code, 0);
      ASSERT_EQ(ZV_Acces(h, 2, kArticles, &article), 0);
      order = {code, code, code % 7};
      ASSERT_EQ(ZV_Acces(h, 2, kOrders, &order), 0);
    }
    for (int16_t mode : {17, 10, 12, 9, 11}) {
      article.code = 5000;
      ZV_Acces(h, mode, 0, &article);
    }
    for (int16_t s = ZV_Acces(h, 5, 0, &article); s == 0; s = ZV_Acces(h, 8, 0, &article)) {
    }
    ZV_LectNb(h, 0, 1234, &article);
    int32_t moved = 0;
    ZV_GetRelative(h, 0, 10, &article, &moved);
    int32_t at = 0;
    ZV_GetRecordPos(h, kArticles, &at);
    ZV_Acces(h, 5, 0, &article);
    ZV_SetRecordPos(h, 0, at, &article);
    for (int32_t code : codes) {
      article.code = code;
      ASSERT_EQ(ZV_Acces(h, 17, 0, &article), 0);
      if (code % 2 == 0) {
        Label(article.label, code, 1);
        ASSERT_EQ(ZV_Acces(h, 3, kArticles, &article), 0);
      }
      if (code % 3 == 0) {
        ASSERT_EQ(ZV_Acces(h, 4, kArticles, &article), 0);
      }
    }
    ASSERT_EQ(ZV_GetBaseGUID(h, &c_guid), 0);
    ASSERT_EQ(ZV_Ferme(h), 0);
  }
  const std::vector<char> objects = Twins::Contents(twins.Objects(), objects_guid);
  const std::vector<char> c = Twins::Contents(twins.C(), c_guid);
  ASSERT_EQ(objects.size(), c.size());
  const auto differ = std::mismatch(objects.begin(), objects.end(), c.begin());
  EXPECT_EQ(differ.first, objects.end()) << "first difference at byte " << (differ.first - objects.begin());
}

}  // namespace
