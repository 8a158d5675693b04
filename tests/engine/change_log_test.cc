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
#include "cell_harness.h"
#include "page_harness.h"
#include "test_builder.h"
#include "test_engine.h"

namespace {

using namespace ZorvikCore;
using testdb::StatusOf;
using testdb::TestEngine;

const GUID kSiteA = [] {
  GUID g;
  g.bytes[0] = 0xAA;
  return g;
}();

// The sample base (file 1 has the external-identifier index 2 over its
// first 8 bytes) with the log over real record cells.
struct LogBase {
  LogBase() : h(testdb::CellDescription(0x60000)) {
    engine.AdoptTables(ReadDossierTables(h.page.storage));
    engine.LoadSites(*h.page.page);
    engine.LoadSubscriptions(*h.page.page);
    log = std::make_unique<ChangeLog>(engine, *h.records);
  }

  // A new record of file 1 whose identity is `id`; gives its data.
  std::vector<uint8_t> NewRecord(uint32_t* position, const char* id) {
    std::vector<uint8_t> record(100, 0);
    std::memcpy(record.data(), id, std::strlen(id));
    const std::vector<uint8_t> stored = h.records->MoveLongFieldsOut(1, record.data());
    const CellRef c =
        h.cells->AllocCell(h.records->HeaderSize(1) + static_cast<uint32_t>(stored.size()));
    RECORDHEADER header;
    header.cell = {c.capacity, CellLayout::kRecord, 1, static_cast<uint16_t>(stored.size())};
    header.creator = 0x43524541;
    header.leaves = {0};
    h.records->WriteRecordCell(c.position, 1, header, stored.data());
    *position = c.position;
    return record;
  }
  RECORDHEADER Header(uint32_t position) { return h.records->ReadRecordHeader(position, 1); }
  void PutHeader(uint32_t position, const RECORDHEADER& header) {
    h.records->WriteRecordCell(position, 1, header, nullptr);
  }
  uint32_t HeaderEntry(uint32_t position) { return Header(position).log_entry; }

  void Integrate() {
    engine.SetSite(&kSiteA, "A");
    engine.SynchroBeginIntegration(&kSiteA);
    engine.FileSynchroBegin(1);
  }
  // Inserts, updates and deletes as the write path does: log, then write
  // the header.
  uint32_t Insert(const char* id) {
    uint32_t position = 0;
    auto record = NewRecord(&position, id);
    RECORDHEADER header = Header(position);
    log->LogRecordInsert(1, position, header, record.data(), nullptr);
    PutHeader(position, header);
    return position;
  }
  void Update(uint32_t position) {
    RECORDHEADER header = Header(position);
    log->LogRecordUpdate(1, position, header, nullptr);
    PutHeader(position, header);
  }
  void Delete(uint32_t position, uint32_t creator = 0) {
    RECORDHEADER header = Header(position);
    log->LogRecordDelete(1, position, header, creator);
    PutHeader(position, header);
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

  testdb::CellHarness h;
  TestEngine engine;
  std::unique_ptr<ChangeLog> log;
};

bool operator==(const LogBase::Seen& a, const LogBase::Seen& b) {
  return a.record == b.record && a.operation == b.operation && a.id == b.id && a.site == b.site;
}
std::ostream& operator<<(std::ostream& os, const LogBase::Seen& s) {
  return os << "{" << s.record << " op" << s.operation << " " << s.id << " site " << s.site << "}";
}

TEST(ChangeLog, NothingIsLoggedForFilesThatAreNotReplicated) {
  LogBase b;
  const uint32_t r1 = b.Insert("ID-0001");
  b.Update(r1);
  b.Delete(r1);
  uint32_t r2 = 0;
  auto record = b.NewRecord(&r2, "X");
  RECORDHEADER header = b.Header(r2);
  b.log->LogRecordInsert(0, r2, header, record.data(), &kSiteA);
  b.log->LogRecordInsert(-1, r2, header, record.data(), &kSiteA);
  EXPECT_EQ(b.log->FirstLogEntry(), 0u);
  EXPECT_EQ(b.log->FirstRemovedLogEntry(), 0u);
  EXPECT_EQ(header.log_entry, 0u);
}

TEST(ChangeLog, InsertModifyDeleteReadBackInOrderAcrossPurges) {
  LogBase b;
  b.Integrate();
  b.h.page.page->SetReplication(4);
  const uint32_t r1 = b.Insert("ID-0001");
  const uint32_t r2 = b.Insert("ID-0002");
  const uint32_t r3 = b.Insert("ID-0003");
  EXPECT_NE(b.HeaderEntry(r1), 0u);
  EXPECT_EQ(b.Header(r1).flags & kRecordHasLogEntry, kRecordHasLogEntry);
  const LOGENTRY first = b.log->ReadLogEntry(b.HeaderEntry(r1), nullptr);
  EXPECT_EQ(first.creator, 0x43524541u);
  EXPECT_EQ(first.sequence, 4u);
  EXPECT_EQ(first.site, 0);  // the integrating site's slot

  // An update rewrites the entry where it stands.
  b.Update(r2);
  // A delete moves the record's entry to the tail, as a deletion that is
  // also in the removed-records log.
  b.Delete(r1, 0x44454C45);
  EXPECT_EQ(b.HeaderEntry(r1), 0u);
  using S = LogBase::Seen;
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{r2, 2, "ID-0002", 0},
                                            {r3, 1, "ID-0003", 0},
                                            {0, 3, "ID-0001", 0}}));
  EXPECT_EQ(b.RemovedIds(), std::vector<std::string>{"ID-0001"});
  EXPECT_EQ(b.log->ReadLogEntry(b.log->FirstRemovedLogEntry(), nullptr).creator, 0x44454C45u);

  // No subscription holds a replication: the purge takes every removed
  // entry, but no entry that came from a site.
  b.engine.SynchroEndIntegration();
  b.log->PurgeLogEntries();
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{r2, 2, "ID-0002", 0}, {r3, 1, "ID-0003", 0}}));
  EXPECT_TRUE(b.RemovedIds().empty());

  // Delete and re-insert the same identity outside a replication: the
  // removed entry goes and the insert is logged as made here.
  b.h.page.page->SetReplication(10);
  b.Delete(r3);
  EXPECT_EQ(b.RemovedIds(), std::vector<std::string>{"ID-0003"});
  const uint32_t r4 = b.Insert("ID-0003");
  EXPECT_TRUE(b.RemovedIds().empty());
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{r2, 2, "ID-0002", 0},
                                            {r4, 1, "ID-0003", kLogSiteHere}}));

  // A subscription that has taken only up to 5 keeps the new insert (10).
  GUID c;
  c.bytes[0] = 0xCC;
  b.engine.SetSite(&c, "C");
  b.engine.SetAbonnement(1, &c, 5);
  b.log->PurgeLogEntries();
  EXPECT_EQ(b.ChangeList().size(), 2u);
  b.engine.SetAbonnement(1, &c, 10);
  b.log->PurgeLogEntries();
  EXPECT_EQ(b.ChangeList(), (std::vector<S>{{r2, 2, "ID-0002", 0}}));
  EXPECT_EQ(b.HeaderEntry(r4), 0u);
  EXPECT_EQ(b.engine.log_depth, 0);
}

TEST(ChangeLog, TheListsLiveInTheStateBlock) {
  LogBase b;
  b.Integrate();
  const uint32_t r1 = b.Insert("ID-0001");
  const uint32_t r2 = b.Insert("ID-0002");
  const uint32_t state = b.h.layout().state;
  const auto& bytes = b.h.bytes();
  const uint32_t head = testdb::Get32(bytes, state + 40), tail = testdb::Get32(bytes, state + 44);
  EXPECT_EQ(head, b.HeaderEntry(r1));
  EXPECT_EQ(tail, b.HeaderEntry(r2));
  // The cell: kind 7, owner 1, 62 bytes, big-endian links.
  EXPECT_EQ(bytes[head + 2], 7);
  EXPECT_EQ(bytes[head + 3], 1);
  EXPECT_EQ(testdb::Get16(bytes, head + 4), 62);
  EXPECT_EQ(testdb::Get32(bytes, head + 8 + 4), tail);
  EXPECT_EQ(testdb::Get32(bytes, tail + 8 + 8), head);
  uint8_t key[kLogKeySize] = {};
  std::memcpy(key, "ID-0002", 7);
  EXPECT_EQ(b.log->FindLogEntry(1, key), tail);
  key[20] = 1;  // the whole 32 bytes count with an external-identifier index
  EXPECT_EQ(b.log->FindLogEntry(1, key), 0u);
}

TEST(ChangeLog, AKeyFromTheIndexEntryWhenNoRecordIsGiven) {
  LogBase b;
  // Put the record's entry in the root leaf of index 2 (file 1, key 8).
  uint32_t r1 = 0;
  b.NewRecord(&r1, "ignored");
  auto root = b.h.db.EmptyRoot(2);
  root.entries = {{r1, {'L', 'E', 'A', 'F', '-', '0', '0', '1'}}};
  const uint32_t leaf = b.h.layout().RootPosition(2, 3);
  b.h.db.PutBlock(leaf, root);
  const auto at = b.h.layout().BlockOffset(leaf);
  std::copy(b.h.db.bytes().begin() + at, b.h.db.bytes().begin() + at + 512, b.h.bytes().begin() + at);
  RECORDHEADER header = b.Header(r1);
  header.leaves = {leaf};
  uint8_t key[kLogKeySize];
  b.log->JournalKey(1, r1, header, nullptr, key);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), "LEAF-001");
  EXPECT_EQ(key[8], 0);
  EXPECT_EQ(StatusOf([&] { b.log->JournalKey(0, r1, header, nullptr, key); }), -2627);
  EXPECT_EQ(StatusOf([&] { b.log->JournalKey(1, r1 + 2, header, nullptr, key); }), -2017);
}

TEST(ChangeLog, ADamagedListIsAnErrorNeverALoop) {
  struct Damage {
    const char* what;
    int target;  // 0: the entry itself, 1: outside the data area, 2: a freed cell
    short code;
  };
  const Damage cases[] = {
      {"next to itself", 0, -2017},
      {"next outside", 1, -2017},
      {"next freed", 2, -2428},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.what);
    LogBase b;
    b.Integrate();
    b.Insert("ID-0001");
    const uint32_t second = b.HeaderEntry(b.Insert("ID-0002"));
    const uint32_t third = b.HeaderEntry(b.Insert("ID-0003"));
    uint32_t target = second;
    if (d.target == 1) target = b.h.layout().file_size - 600;
    if (d.target == 2) {
      target = third;
      b.h.cells->FreeCellAt(target);
    }
    uint8_t link[4];
    StoreU32BE(link, target);
    b.h.page.page->WriteDossierAt(second + 8 + LogEntryLayout::kNext, link, 4);
    const uint8_t key[kLogKeySize] = {'n', 'o', 'n', 'e'};
    EXPECT_EQ(StatusOf([&] { return b.log->FindLogEntry(1, key); }), d.code);
    EXPECT_EQ(StatusOf([&] { b.log->PurgeLogEntries(); }), d.code);
    EXPECT_EQ(b.engine.log_depth, 0);
  }
}

TEST(ChangeLog, ARemovedLogThatLoopsIsAnError) {
  LogBase b;
  b.Integrate();
  b.Delete(b.Insert("ID-0001"));
  const uint32_t head = b.log->FirstRemovedLogEntry();
  uint8_t link[4];
  StoreU32BE(link, head);
  b.h.page.page->WriteDossierAt(head + 8 + LogEntryLayout::kNextRemoved, link, 4);
  const uint8_t key[kLogKeySize] = {'n', 'o'};
  uint32_t previous = 0;
  EXPECT_EQ(StatusOf([&] { return b.log->FindRemovedLogEntry(1, key, &previous); }), -2017);
}

}  // namespace
