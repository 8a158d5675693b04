// The change log and the removed-records log: the logging rules of record
// changes, the order of the lists, their purge, and damaged lists.
#include "engine/change_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "engine/cell_layouts.h"
#include "engine/page.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "memory_storage.h"
#include "test_builder.h"
#include "test_engine.h"

namespace {

using namespace ZorvikCore;
using testdb::TestEngine;

template <class Body>
short StatusOf(Body&& body) {
  return GuardedStatus(std::forward<Body>(body));
}

// Log cells carved from the end of the data area, freed cells reused last
// in first out; record headers kept aside in memory.
class FakeLogCells : public ILogCells {
 public:
  explicit FakeLogCells(PageLayer& pages) : pages_(pages) {}

  uint32_t AllocCell(uint16_t, uint16_t* capacity) override {
    *capacity = kCapacity;
    if (!free_.empty()) {
      const uint32_t p = free_.back();
      free_.pop_back();
      return p;
    }
    const uint32_t p = pages_.Cached().data_end;
    pages_.SetDataEnd(p + kCapacity + CellLayout::kOverhead);
    return p;
  }
  void FreeCellAt(uint32_t position) override {
    const uint8_t kind = CellLayout::kFree;
    pages_.WriteDossierAt(position + CellLayout::kKind, &kind, 1);
    free_.push_back(position);
  }
  void ReadRecordHeader(int16_t, uint32_t record, uint8_t* header) override {
    auto& h = headers.at(record);
    std::memcpy(header, h.data(), h.size());
  }
  void WriteRecordHeader(int16_t, uint32_t record, const uint8_t* header) override {
    auto& h = headers.at(record);
    std::memcpy(h.data(), header, h.size());
    ++header_writes;
  }

  static constexpr uint16_t kCapacity = 64;
  std::map<uint32_t, std::vector<uint8_t>> headers;
  int header_writes = 0;

 private:
  PageLayer& pages_;
  std::vector<uint32_t> free_;
};

const GUID kSiteA = [] {
  GUID g;
  g.bytes[0] = 0xAA;
  return g;
}();

// The sample base (file 1 has the external-identifier index 2 over its
// first 8 bytes) with the log wired to fake cells.
struct LogBase {
  LogBase() : db(testdb::SampleDescription(0x60000)), harness(db.bytes()), cells(*harness.page) {
    engine.AdoptTables(ReadDossierTables(harness.storage));
    engine.LoadSites(*harness.page);
    engine.LoadSubscriptions(*harness.page);
    log = std::make_unique<ChangeLog>(engine, *harness.page, cells);
  }

  // A record of file 1 whose identity is `id`; its header is kept by the
  // fake cells under the given position.
  std::vector<uint8_t> Record(uint32_t position, const char* id, uint32_t creator = 0x43524541) {
    std::vector<uint8_t> record(100, 0);
    std::memcpy(record.data(), id, std::strlen(id));
    std::vector<uint8_t> header(28 + 4, 0);
    StoreU32LE(header.data() + RecordHeaderLayout::kCreator, creator);
    cells.headers[position] = header;
    return record;
  }
  uint8_t* Header(uint32_t position) { return cells.headers.at(position).data(); }
  uint32_t HeaderEntry(uint32_t position) {
    return LoadU32LE(Header(position) + RecordHeaderLayout::kLogEntry);
  }

  void Integrate() {
    engine.SetSite(&kSiteA, "A");
    engine.SynchroBeginIntegration(&kSiteA);
    engine.FileSynchroBegin(1);
  }
  void Insert(uint32_t position, const char* id) {
    auto record = Record(position, id);
    log->LogRecordInsert(1, position, Header(position), record.data(), nullptr);
  }

  struct Seen {
    uint32_t record;
    uint16_t operation;
    std::string id;
    uint16_t site;
  };
  std::vector<Seen> ChangeList() {
    std::vector<Seen> out;
    for (uint32_t p = log->FirstLogEntry(); p != 0; p = log->NextLogEntry(p)) {
      const LOGENTRY e = log->ReadLogEntry(p, nullptr);
      out.push_back({e.record, e.operation, reinterpret_cast<const char*>(e.key.data()), e.site});
    }
    return out;
  }
  std::vector<std::string> RemovedIds() {
    std::vector<std::string> out;
    for (uint32_t p = log->FirstRemovedLogEntry(); p != 0; p = log->NextRemovedLogEntry(p))
      out.push_back(reinterpret_cast<const char*>(log->ReadLogEntry(p, nullptr).key.data()));
    return out;
  }

  testdb::Database db;
  testdb::PageHarness harness;
  FakeLogCells cells;
  TestEngine engine;
  std::unique_ptr<ChangeLog> log;
};

bool operator==(const LogBase::Seen& a, const LogBase::Seen& b) {
  return a.record == b.record && a.operation == b.operation && a.id == b.id && a.site == b.site;
}
std::ostream& operator<<(std::ostream& os, const LogBase::Seen& s) {
  return os << "{" << s.record << " op" << s.operation << " " << s.id << " site " << s.site << "}";
}

constexpr uint32_t kR1 = 20000, kR2 = 20200, kR3 = 20400, kR4 = 20600;

TEST(ChangeLog, NothingIsLoggedForFilesThatAreNotReplicated) {
  LogBase b;
  b.Insert(kR1, "ID-0001");
  auto record = b.Record(kR2, "X");
  b.log->LogRecordInsert(0, kR2, b.Header(kR2), record.data(), &kSiteA);
  b.log->LogRecordUpdate(1, kR1, b.Header(kR1), nullptr);
  b.log->LogRecordDelete(1, kR1, b.Header(kR1), 0);
  b.log->LogRecordInsert(-1, kR1, b.Header(kR1), record.data(), &kSiteA);
  EXPECT_EQ(b.log->FirstLogEntry(), 0u);
  EXPECT_EQ(b.log->FirstRemovedLogEntry(), 0u);
  EXPECT_EQ(b.HeaderEntry(kR1), 0u);
}

TEST(ChangeLog, InsertModifyDeleteReadBackInOrderAcrossPurges) {
  LogBase b;
  b.Integrate();
  b.harness.page->SetReplication(4);
  b.Insert(kR1, "ID-0001");
  b.Insert(kR2, "ID-0002");
  b.Insert(kR3, "ID-0003");
  EXPECT_NE(b.HeaderEntry(kR1), 0u);
  EXPECT_EQ(LoadU16LE(b.Header(kR1) + RecordHeaderLayout::kFlags) & 1, 1);
  const LOGENTRY first = b.log->ReadLogEntry(b.HeaderEntry(kR1), nullptr);
  EXPECT_EQ(first.creator, 0x43524541u);
  EXPECT_EQ(first.sequence, 4u);
  EXPECT_EQ(first.site, 0);  // the integrating site's slot

  // An update rewrites the entry where it stands.
  b.log->LogRecordUpdate(1, kR2, b.Header(kR2), nullptr);
  // A delete moves the record's entry to the tail, as a deletion that is
  // also in the removed-records log.
  b.log->LogRecordDelete(1, kR1, b.Header(kR1), 0x44454C45);
  EXPECT_EQ(b.HeaderEntry(kR1), 0u);
  using S = LogBase::Seen;
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{kR2, 2, "ID-0002", 0},
                                            {kR3, 1, "ID-0003", 0},
                                            {0, 3, "ID-0001", 0}}));
  EXPECT_EQ(b.RemovedIds(), std::vector<std::string>{"ID-0001"});

  // No subscription holds a replication: the purge takes every removed
  // entry, but no entry that came from a site.
  b.engine.SynchroEndIntegration();
  b.log->PurgeLogEntries();
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{kR2, 2, "ID-0002", 0}, {kR3, 1, "ID-0003", 0}}));
  EXPECT_TRUE(b.RemovedIds().empty());

  // Delete and re-insert the same identity outside a replication: the
  // removed entry goes and the insert is logged as made here.
  b.harness.page->SetReplication(10);
  b.log->LogRecordDelete(1, kR3, b.Header(kR3), 0);
  EXPECT_EQ(b.RemovedIds(), std::vector<std::string>{"ID-0003"});
  b.Insert(kR4, "ID-0003");
  EXPECT_TRUE(b.RemovedIds().empty());
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{kR2, 2, "ID-0002", 0},
                                            {kR4, 1, "ID-0003", kLogSiteHere}}));

  // A subscription that has taken only up to 5 keeps the new insert (10).
  const GUID c = [] {
    GUID g;
    g.bytes[0] = 0xCC;
    return g;
  }();
  b.engine.SetSite(&c, "C");
  b.engine.SetAbonnement(1, &c, 5);
  b.log->PurgeLogEntries();
  EXPECT_EQ(b.ChangeList().size(), 2u);
  b.engine.SetAbonnement(1, &c, 10);
  const int writes = b.cells.header_writes;
  b.log->PurgeLogEntries();
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{kR2, 2, "ID-0002", 0}}));
  EXPECT_EQ(b.HeaderEntry(kR4), 0u);
  EXPECT_EQ(b.cells.header_writes, writes + 1);
  EXPECT_EQ(b.engine.log_depth, 0);
}

TEST(ChangeLog, TheListsLiveInTheStateBlock) {
  LogBase b;
  b.Integrate();
  b.Insert(kR1, "ID-0001");
  b.Insert(kR2, "ID-0002");
  const uint32_t state = b.db.layout().state;
  const auto& bytes = b.harness.storage.bytes;
  const uint32_t head = testdb::Get32(bytes, state + 40), tail = testdb::Get32(bytes, state + 44);
  EXPECT_EQ(head, b.HeaderEntry(kR1));
  EXPECT_EQ(tail, b.HeaderEntry(kR2));
  // The cell: kind 7, owner 1, 62 bytes, big-endian links.
  EXPECT_EQ(bytes[head + 2], 7);
  EXPECT_EQ(bytes[head + 3], 1);
  EXPECT_EQ(testdb::Get16(bytes, head + 4), 62);
  EXPECT_EQ(testdb::Get32(bytes, head + 8 + 4), tail);
  EXPECT_EQ(testdb::Get32(bytes, tail + 8 + 8), head);
  EXPECT_EQ(b.log->FindLogEntry(1, reinterpret_cast<const uint8_t*>("ID-0002\0\0\0\0\0\0\0\0\0"
                                                                     "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0")),
            tail);
}

TEST(ChangeLog, AKeyFromTheIndexEntryWhenNoRecordIsGiven) {
  LogBase b;
  b.Integrate();
  // Put the record's entry in the root leaf of index 2 (file 1, key 8).
  auto root = b.db.EmptyRoot(2);
  root.entries = {{kR1, {'L', 'E', 'A', 'F', '-', '0', '0', '1'}}};
  const uint32_t leaf = b.db.layout().RootPosition(2, 3);
  b.db.PutBlock(leaf, root);
  b.harness.storage.bytes = b.db.bytes();
  auto record = b.Record(kR1, "ignored");
  StoreU32LE(b.Header(kR1) + RecordHeaderLayout::kLeaves, leaf);
  uint8_t key[kLogKeySize];
  b.log->JournalKey(1, kR1, b.Header(kR1), nullptr, key);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), "LEAF-001");
  EXPECT_EQ(key[8], 0);
  EXPECT_EQ(StatusOf([&] { b.log->JournalKey(0, kR1, b.Header(kR1), nullptr, key); }), -2627);
  EXPECT_EQ(StatusOf([&] { b.log->JournalKey(1, kR2 + 1, b.Header(kR1), nullptr, key); }), -2017);
}

TEST(ChangeLog, ADamagedListIsAnErrorNeverALoop) {
  struct Damage {
    const char* what;
    int offset;  // in the entry
    int target;  // 0: itself, 1: outside the data area, 2: a freed cell
    short code;
  };
  const Damage cases[] = {
      {"next to itself", LogEntryLayout::kNext, 0, -2017},
      {"next outside", LogEntryLayout::kNext, 1, -2017},
      {"next freed", LogEntryLayout::kNext, 2, -2428},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.what);
    LogBase b;
    b.Integrate();
    b.Insert(kR1, "ID-0001");
    b.Insert(kR2, "ID-0002");
    b.Insert(kR3, "ID-0003");
    const uint32_t second = b.HeaderEntry(kR2);
    uint32_t target = second;
    if (d.target == 1) target = b.harness.storage.Size() - 10;
    if (d.target == 2) {
      target = b.HeaderEntry(kR3);
      b.cells.FreeCellAt(target);
    }
    uint8_t link[4];
    StoreU32BE(link, target);
    b.harness.page->WriteDossierAt(second + 8 + d.offset, link, 4);
    const uint8_t key[kLogKeySize] = {'n', 'o', 'n', 'e'};
    EXPECT_EQ(StatusOf([&] { return b.log->FindLogEntry(1, key); }), d.code);
    EXPECT_EQ(StatusOf([&] { b.log->PurgeLogEntries(); }), d.code);
    EXPECT_EQ(b.engine.log_depth, 0);
  }
}

TEST(ChangeLog, ARemovedLogThatLoopsIsAnError) {
  LogBase b;
  b.Integrate();
  b.Insert(kR1, "ID-0001");
  b.log->LogRecordDelete(1, kR1, b.Header(kR1), 0);
  const uint32_t head = b.log->FirstRemovedLogEntry();
  uint8_t link[4];
  StoreU32BE(link, head);
  b.harness.page->WriteDossierAt(head + 8 + LogEntryLayout::kNextRemoved, link, 4);
  const uint8_t key[kLogKeySize] = {'n', 'o'};
  uint32_t previous = 0;
  EXPECT_EQ(StatusOf([&] { return b.log->FindRemovedLogEntry(1, key, &previous); }), -2017);
}

}  // namespace
