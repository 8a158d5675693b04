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
#include "capi/zv_auxdata.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_settings.h"
#include "capi/zv_stamps.h"
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_factory.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_lock.h"
#include "objects/zv_log.h"
#include "objects/zv_record.h"
#include "objects/zv_record_aux.h"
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
  // A vrac the application keeps refuses its deletion.
  void BeforeDelete() override {
    if (kept) throw FAILINFO(-2701, -2701);
  }
  int32_t values[2] = {-1, -1};
  bool kept = false;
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

// Its computed auxiliary field is twice its code.
class Article : public CZVRECORD {
 public:
  Article(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return &data; }
  void* GetBuffer() override { return &data; }
  int16_t GetBufferLen() const override { return kArticleLength; }
  void DoEvalAuxData(CZVRECORDAUX& aux, int16_t field) override {
    const int32_t twice = 2 * data.code;
    aux.SetField(field, &twice);
  }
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

// The code of what `body` throws as a FAILINFO, 0 when it throws nothing.
template <class Body>
short Raised(Body&& body) {
  try {
    body();
  } catch (const FAILINFO& e) {
    return e.GetErreur();
  }
  return 0;
}

short CodeOf(void (*body)(CZVDATABASE&), CZVDATABASE& db) {
  return Raised([&] { body(db); });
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

// A scratch folder for two database files, on memory where there is one:
// the tests make thousands of durable changes. The files and their logs go
// with it.
class ShopFolder {
 public:
  ShopFolder(const char* first, const char* second) {
    std::snprintf(folder_, sizeof folder_, "%s/shop-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    EXPECT_NE(mkdtemp(folder_), nullptr);
    std::snprintf(paths_[0].path, sizeof paths_[0].path, "%s/%s", folder_, first);
    std::snprintf(paths_[1].path, sizeof paths_[1].path, "%s/%s", folder_, second);
  }
  ~ShopFolder() {
    for (const PATHREF& p : paths_) {
      std::remove(p.path);
      std::remove((std::string(p.path) + "-wal").c_str());
    }
    rmdir(folder_);
  }
  PATHREF& First() { return paths_[0]; }
  PATHREF& Second() { return paths_[1]; }

 private:
  char folder_[64] = {};
  PATHREF paths_[2] = {};
};

// The same work through the record classes and through ZV_Acces on a twin
// database gives the same file, but for the database's GUID.
class Twins {
 public:
  static constexpr int kRecords = 10000;

  Twins() {
    EXPECT_EQ(ZV_Init(nullptr, 1, 150, "shop", 0x30001), 0);
    for (const PATHREF* p : {&Objects(), &C()})
      EXPECT_EQ(ZV_Create(nullptr, p->path, 0, 6, 0x44415441, 0x53484F50, 1 << 22, kResourceId), 0);
  }
  ~Twins() { ZV_End(); }
  PATHREF& Objects() { return folder_.First(); }
  PATHREF& C() { return folder_.Second(); }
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
  ShopFolder folder_{"objects.zv", "c.zv"};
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


// Opens in exclusive mode; shared, the locks reach the engine.
constexpr int16_t kExclusive = 7, kShared = 6;

// The shop database, made afresh for a test, opened through `db` and `south`
// (a second shop, the other end of a replication).
class ShopDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZV_Init(nullptr, 1, 150, "shop", 0x30001), 0);
    for (const PATHREF* p : {&Path(), &folder_.Second()})
      db.Create(nullptr, kResourceId, p, 6, 0x44415441, 0x53484F50, 1 << 20);
  }
  void TearDown() override {
    db.Close();
    south.Close();
    EXPECT_EQ(ZV_End(), 0);
  }
  void Open(int16_t mode = kExclusive) { db.Open(nullptr, kResourceId, &Path(), mode, nullptr); }
  void Reopen() {
    db.Close();
    Open();
  }
  Pair& VracOf(int16_t vrac) { return static_cast<Pair&>(db.GetVrac(vrac)); }
  PATHREF& Path() { return folder_.First(); }
  void OpenSouth() { south.Open(nullptr, kResourceId, &folder_.Second(), kExclusive, nullptr); }

 private:
  ShopFolder folder_{"north.zv", "south.zv"};

 protected:
  Factory factory;
  CZVDATABASE db{&factory};
  CZVDATABASE south{&factory};
};

TEST_F(ShopDatabase, VracsWrittenAndDeletedAreReadBackAfterAReopen) {
  Open();
  VracOf(kSettings).values[0] = 11;
  VracOf(kSettings).values[1] = 12;
  VracOf(kSettings).Write();
  VracOf(kCounters).values[0] = 21;
  VracOf(kCounters).Write();
  {
    std::unique_ptr<CZVVRAC> again(db.CreateVrac(kCounters));
    again->Read();
    EXPECT_EQ(static_cast<Pair&>(*again).values[0], 21);
  }
  VracOf(kCounters).Delete();
  EXPECT_EQ(VracOf(kCounters).Exist(), 0);
  Reopen();
  // The database reads at its open the vracs that are stored, and only those.
  EXPECT_EQ(VracOf(kSettings).Exist(), 1);
  EXPECT_EQ(VracOf(kSettings).values[0], 11);
  EXPECT_EQ(VracOf(kSettings).values[1], 12);
  EXPECT_EQ(VracOf(kCounters).Exist(), 0);
  EXPECT_EQ(VracOf(kCounters).values[0], -1) << "not stored, not read";

  // A deletion its hook refuses returns, and the vrac stays.
  VracOf(kSettings).kept = true;
  EXPECT_EQ(Raised([&] { VracOf(kSettings).Delete(); }), 0);
  VracOf(kCounters).values[0] = 31;
  VracOf(kCounters).values[1] = 32;
  VracOf(kCounters).Write();
  Reopen();
  EXPECT_EQ(VracOf(kSettings).values[0], 11);
  EXPECT_EQ(VracOf(kCounters).values[0], 31);
  EXPECT_EQ(VracOf(kCounters).values[1], 32);
  VracOf(kSettings).Delete();
  Reopen();
  EXPECT_EQ(VracOf(kSettings).Exist(), 0);
  EXPECT_EQ(VracOf(kSettings).values[0], -1);
  EXPECT_EQ(VracOf(kCounters).values[0], 31);
}

// The stored value of an article's computed field, -1 when it has no
// auxiliary data.
int32_t StoredTwice(const CZVRECORD& record) {
  std::unique_ptr<CZVRECORDAUX> aux(record.CreateAuxData());
  if (aux->Read() != 0) return -1;
  int32_t value = 0;
  std::memcpy(&value, aux->GetField(0), sizeof value);
  return value;
}

// The articles' auxiliary field TWICE, with a formula: computed by the
// application's records.
void DefineTwice(CZVDATABASE& db) {
  DEFAUXFIELD field{};
  field.length = 4;
  field.type = 2;
  std::strcpy(field.name, "TWICE");
  CZVFILE& articles = db.GetFile(kArticles);
  articles.SetAuxDataStruct(1, &field);
  articles.SetAuxFieldFormule(0, "code * 2");
}

TEST_F(ShopDatabase, ItsRecordsComputeTheirAuxiliaryFieldAsTheOptionSays) {
  Open();
  DefineTwice(db);
  CZVFILE& articles = db.GetFile(kArticles);
  ASSERT_NE(articles.IsAuxDataCalculable(), 0);
  EXPECT_EQ(Raised([&] { articles.SetAuxDataEvalOption(4); }), -2430);
  CZVINDEX& by_code = db.GetIndex(0);
  struct Case {
    int16_t option;
    bool after_write, after_update;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  int32_t code = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    articles.SetAuxDataEvalOption(c.option);
    EXPECT_EQ(articles.GetAuxDataEvalOption(), c.option);
    Article article(kArticles, &db);
    article.data.code = code;
    article.Write();
    const int32_t written = c.after_write ? 2 * code : -1;
    EXPECT_EQ(StoredTwice(article), written);
    // Read again by its key, changed and rewritten.
    Article again(kArticles, &db);
    again.data.code = code;
    again.ReadEqual(by_code);
    again.data.code = code + 1;
    again.Update();
    EXPECT_EQ(StoredTwice(again), c.after_update ? 2 * (code + 1) : written);
    code += 100;
  }

  // The C API computes it through the application's classes, whatever the
  // option.
  articles.SetAuxDataEvalOption(0);
  Article article(kArticles, &db);
  article.data.code = 7;
  article.Write();
  ASSERT_EQ(StoredTwice(article), -1);
  const int32_t position = article.GetPos();
  ASSERT_EQ(ZV_AuxDataEvaluate(db.GetRef(), kArticles, position), 0);
  EXPECT_EQ(StoredTwice(article), 14);
  // The positions of the call's caller are as they were.
  EXPECT_EQ(article.GetPos(), position);

  // Without a database object, the C API has no classes to ask.
  db.Close();
  int16_t h = -1;
  ASSERT_EQ(ZV_Ouvre(nullptr, Path().path, 0, kExclusive, kResourceId, &h), 0);
  EXPECT_EQ(ZV_AuxDataEvaluate(h, kArticles, position), -2430);
  ASSERT_EQ(ZV_Ferme(h), 0);
}

GUID Guid(uint8_t seed) {
  GUID g{};
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return g;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// One entry of a log as an iterator shows it.
struct Entry {
  int32_t position;
  int16_t operation;
  GUID site, id;
};

std::vector<Entry> Walk(CZVLOGITERATOR* made) {
  std::unique_ptr<CZVLOGITERATOR> it(made);
  std::vector<Entry> entries;
  for (; it->GetFI() == 0; it->Next()) {
    CZVLOG& log = it->GetCurrent();
    EXPECT_EQ(log.GetFile().GetFileNum(), kArticles);
    entries.push_back({log.GetPos(), log.GetOperation(), log.GetSite(), log.GetExternalIdentifiant()});
  }
  EXPECT_EQ(Raised([&] { it->GetCurrent(); }), -2411);
  EXPECT_EQ(Raised([&] { it->Next(); }), -2411);
  return entries;
}

TEST_F(ShopDatabase, AReplicationRoadThroughTheChangeLogs) {
  Open();
  const GUID north = db.GetGUID();
  const GUID west = Guid(0x30);
  db.SetSite(west, "west");
  CZVINDEX& by_code = db.GetIndex(0);
  EXPECT_EQ(Walk(db.CreateLogIterator()).size(), 0u);

  // Articles 1 to 3 come from the west: written while their file is in
  // synchronisation, each has a fresh GUID.
  db.SynchroBeginIntegration(west);
  CZVFILE& articles = db.GetFile(kArticles);
  articles.SynchroBegin();
  ASSERT_EQ(articles.IsInSynchro(), 1);
  std::vector<GUID> ids;
  std::vector<int32_t> positions;
  for (int32_t code : {1, 2, 3}) {
    Article a(kArticles, &db);
    a.data.code = code;
    a.Write();
    positions.push_back(a.GetPos());
    ids.push_back(a.GetExternalIdentifiant());
    EXPECT_EQ(a.IsSynchronize(), 1) << "integrated";
  }
  articles.SynchroEnd();
  db.SynchroEndIntegration();
  EXPECT_FALSE(SameGuid(ids[0], ids[1]));
  EXPECT_FALSE(SameGuid(ids[1], ids[2]));
  EXPECT_FALSE(SameGuid(ids[0], GUID{}));

  // Article 4, written here, is logged once an extraction synchronises it.
  Article fourth(kArticles, &db);
  fourth.data.code = 4;
  fourth.Write();
  positions.push_back(fourth.GetPos());
  EXPECT_EQ(Raised([&] { fourth.GetExternalIdentifiant(); }), -2627) << "never set, no extraction";
  db.SynchroBeginExtraction(Guid(0x50), 0, nullptr);
  fourth.Synchronize();
  EXPECT_EQ(fourth.IsSynchronize(), 1);
  db.SynchroEndExtraction(1);
  ids.push_back(fourth.GetExternalIdentifiant());
  EXPECT_FALSE(SameGuid(ids[3], GUID{}));

  // The log in its order: an update keeps an entry's place, a delete moves
  // it to the end, naming no record, and into the log of removed records.
  Article a(kArticles, &db);
  a.data.code = 2;
  a.ReadEqual(by_code);
  Label(a.data.label, 2, 1);
  a.Update();
  a.data.code = 1;
  a.ReadEqual(by_code);
  a.Delete();
  a.data.code = 3;
  ASSERT_EQ(a.ReadExternalIdentifiant(ids[2].bytes), 0);
  EXPECT_EQ(a.data.code, 3) << "found by its GUID";
  const std::vector<Entry> log = Walk(db.CreateLogIterator());
  ASSERT_EQ(log.size(), 4u);
  const struct {
    int record;
    int32_t position;
    int16_t operation;
    GUID site;
  } expected[] = {{1, positions[1], 2, north}, {2, positions[2], 1, west}, {3, positions[3], 1, north}, {0, 0, 3, north}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].position, expected[i].position);
    EXPECT_EQ(log[i].operation, expected[i].operation);
    EXPECT_TRUE(SameGuid(log[i].site, expected[i].site));
    EXPECT_TRUE(SameGuid(log[i].id, ids[expected[i].record]));
  }
  const std::vector<Entry> removed = Walk(db.CreateRmvLogIterator());
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].operation, 3);
  EXPECT_TRUE(SameGuid(removed[0].id, ids[0]));

  // The south hears of the deletion: the entry goes into its log of removed
  // records as the north's.
  OpenSouth();
  south.SetSite(north, "north");
  {
    std::unique_ptr<CZVLOGITERATOR> it(db.CreateRmvLogIterator());
    south.AddRmvLog(it->GetCurrent());
  }
  const std::vector<Entry> carried = Walk(south.CreateRmvLogIterator());
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].operation, 3);
  EXPECT_TRUE(SameGuid(carried[0].id, ids[0]));
  EXPECT_TRUE(SameGuid(carried[0].site, north));
  // Only a deletion goes there.
  {
    std::unique_ptr<CZVLOGITERATOR> it(db.CreateLogIterator());
    EXPECT_EQ(Raised([&] { south.AddRmvLog(it->GetCurrent()); }), -2430);
  }

  // The logs are stored: after a reopen they read the same.
  Reopen();
  const std::vector<Entry> again = Walk(db.CreateLogIterator());
  ASSERT_EQ(again.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(again[i].position, log[i].position);
    EXPECT_TRUE(SameGuid(again[i].id, log[i].id));
  }
  EXPECT_EQ(Walk(db.CreateRmvLogIterator()).size(), 1u);
}

TEST_F(ShopDatabase, ScopedLocksOnItsFilesRecordsAndVracs) {
  Open(kShared);
  Article article(kArticles, &db);
  EXPECT_EQ(Raised([&] { CZVLOCKRECORDMO lock(article, 1); }), -2411) << "no record to lock";
  article.data.code = 1;
  article.Write();
  {
    // Each class locks at once or later, and twice is once.
    CZVLOCKFILESH orders(db.GetFile(kOrders), 0);
    orders.Lock();
    orders.Lock();
    CZVLOCKFILEMO articles(db.GetFile(kArticles), 1);
    CZVLOCKRECORDRD read(article, 1);
    CZVLOCKVRACMO settings(db.GetVrac(kSettings), 1);
    settings.Unlock();
    settings.Unlock();
    CZVLOCKFILEMO copy(articles);
    EXPECT_EQ(copy.GetUseCount(), 0);
    article.data.code = 2;
    article.Update();
  }
  // The lock objects of CreateLock, in the modes each target has.
  std::unique_ptr<CZVLOCK> deferred(db.GetFile(kArticles).CreateLock(2, 0));
  EXPECT_NE(dynamic_cast<CZVLOCKFILEDL*>(deferred.get()), nullptr);
  EXPECT_EQ(Raised([&] { delete db.GetFile(kArticles).CreateLock(5, 1); }), -2430);
  EXPECT_EQ(Raised([&] { delete db.GetVrac(kSettings).CreateLock(1, 1); }), -2430);
  EXPECT_EQ(Raised([&] { delete article.CreateLock(0, 1); }), -2430);

  // A lock handed to a record or a vrac goes once the write is done; the
  // application's own reference keeps the object.
  CZVLOCK* record_lock = article.CreateLock(3, 1);
  ASSERT_NE(dynamic_cast<CZVLOCKRECORDMO*>(record_lock), nullptr);
  record_lock->AddRef();
  article.AddLock(record_lock);
  EXPECT_EQ(record_lock->GetUseCount(), 2);
  article.data.code = 3;
  article.Update();
  EXPECT_EQ(record_lock->GetUseCount(), 1);
  CZVLOCK* vrac_lock = db.GetVrac(kCounters).CreateLock(3, 1);
  vrac_lock->AddRef();
  db.GetVrac(kCounters).AddLock(vrac_lock);
  VracOf(kCounters).values[0] = 5;
  VracOf(kCounters).Write();
  EXPECT_EQ(vrac_lock->GetUseCount(), 1);

  // The close releases every lock: the objects outlive their targets, Lock
  // says the database is closed and Unlock has nothing to do.
  auto* file_lock = new CZVLOCKFILEEX(db.GetFile(kOrders), 1);
  db.Close();
  EXPECT_EQ(Raised([&] { file_lock->Lock(); }), -2013);
  EXPECT_EQ(Raised([&] { record_lock->Unlock(); }), 0);
  EXPECT_EQ(Raised([&] { record_lock->Lock(); }), -2013);
  delete file_lock;
  record_lock->Release();
  vrac_lock->Release();
  deferred.reset();
  EXPECT_EQ(Raised([&] { article.Update(); }), -2013);
}

}  // namespace
