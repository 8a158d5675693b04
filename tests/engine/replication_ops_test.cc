// Links, the replication number and identifier, formulas and creators of
// auxiliary fields, sites and subscriptions, the change log as callers use
// it, and synchronisation, through the local engine; by version, and after
// a reopen where the file keeps them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "foundation/sdate.h"
#include "foundation/table_layouts.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using namespace ZorvikCore;

// The status a call ends with at a guarded entry point.
const auto S = [](auto&& body) { return RecordFile::Status(body); };

constexpr int16_t kIdentified = 1;  // file 1 has an external-identifier index

// File 0 keeps the record fixture's layout and gains two auxiliary fields, while file 1 gets
// 32-byte records, one index and no auxiliary field. The tests depend on that difference: file 0
// is refused as having no external-identifier index, and file 1 is refused a formula.
testdb::Description Replicated(uint32_t version = 0x60000) {
  testdb::Description d = RecordDescription(version, 400000);
  d.files.push_back(testdb::File{32, {}});
  // The index belongs to file 1 and covers the first four record bytes, which is where
  // AddIdentified puts the identifier. Moving either one alone breaks the lookups by identifier.
  d.indexes.push_back(testdb::Index{1, 0x12, {testdb::Segment{0, 4, 24}}});
  d.aux = {{testdb::AuxField{4, 2, "A"}, testdb::AuxField{8, 8, "B"}}, {}};
  d.size_classes.push_back(1024);  // room for the longest formula
  return d;
}

// Filling all bytes with one value gives different GUIDs for different arguments, and a non-null
// one for any argument but 0.
GUID Guid(uint8_t b) {
  GUID g;
  g.bytes.fill(b);
  return g;
}

// Holds a database image and the engine working on it, so a test can drop the engine and open a
// new one on the same bytes. What a test reads after Reopen therefore comes from the file and not
// from the old engine's memory.
class Base {
 public:
  explicit Base(const testdb::Description& d) : disk(d) { Open(); }
  ~Base() { Close(); }
  // Builds a new engine for each opening. OpenBase is called directly and not through S, so
  // LeaveCall follows it here before a test makes its first call. Mode 0 opens the base shared,
  // which the log test uses to see exclusive operations refused.
  void Open(int16_t mode = 1) {
    e = testdb::EngineOn(disk);
    EXPECT_EQ(e->OpenBase(mode), 0);
    e->LeaveCall();
  }
  // Accepts an engine that is already gone, so a second Close, such as the one from the
  // destructor, does nothing.
  void Close() {
    if (e) e->CloseBase();
    e.reset();
  }
  // Destroys the engine and makes another, so a reference taken earlier with *b.e dangles
  // afterwards. Tests that keep such a reference must go back to b.e after this call.
  void Reopen(int16_t mode = 1) {
    Close();
    Open(mode);
  }
  // Takes the record by value because WriteRecord is handed a writable pointer to its bytes. The
  // last argument, 7, is the creator that GetLog later reports for a record without a log entry. A
  // failed insert is reported but does not stop the test.
  uint32_t Add(int16_t file, std::vector<uint8_t> r) {
    RECORDPOS pos;
    EXPECT_EQ(S([&] { return e->WriteRecord(file, r.data(), &pos, nullptr, 7); }), 0);
    return pos.record;
  }
  // The identifier is stored big-endian in bytes 0 to 3 and the other 28 bytes stay zero. Lookups
  // must build their key in the same byte order.
  uint32_t AddIdentified(uint32_t id) {
    std::vector<uint8_t> r(32, 0);
    StoreU32BE(r.data(), id);
    return Add(kIdentified, r);
  }
  // Declared before the engine so that it is destroyed after it; the engine works on this image
  // until it is closed.
  testdb::DiskDatabase disk;
  std::unique_ptr<CZVLOCAL> e;
};

TEST(Links, TheTableByItsRules) {
  Base b(Replicated());
  CZVLOCAL& e = *b.e;
  EXPECT_EQ(S([&] { e.SetBaseLink(5, "/data/other.zv"); }), 0);
  char path[kPathSize];
  EXPECT_EQ(e.GetBaseLink(5, path), 0);
  EXPECT_STREQ(path, "/data/other.zv");
  // Setting a known number replaces its path and takes no new entry, so after number 9 is added
  // the count is 2, not 3.
  EXPECT_EQ(S([&] { e.SetBaseLink(5, "/data/moved.zv"); }), 0);
  EXPECT_EQ(S([&] { e.SetBaseLink(9, "/nine"); }), 0);
  EXPECT_EQ(e.GetBaseLinkNb(), 2);
  uint32_t number = 0;
  // Entries are listed from 0, so index 1 is the second link, and index 2 is past the end and
  // answers 1 instead of raising an error.
  EXPECT_EQ(e.GetBaseLinkInd(1, &number, path), 0);
  EXPECT_EQ(number, 9u);
  EXPECT_EQ(e.GetBaseLinkInd(2, &number, path), 1);
  // A null path for an unknown number changes nothing.
  const auto before = b.disk.Bytes();
  EXPECT_EQ(S([&] { e.SetBaseLink(77, nullptr); }), 0);
  EXPECT_EQ(b.disk.Bytes(), before);
  // Number 0 names the free entries.
  EXPECT_EQ(S([&] { e.SetBaseLink(0, "/zero"); }), kErrUnavailable);
  EXPECT_EQ(e.GetBaseLink(0, path), 1);
  // The limit is 259 characters: one more is refused and not cut short, unlike a formula that is
  // too long.
  const std::string longest(259, 'p'), too_long(260, 'p');
  EXPECT_EQ(S([&] { e.SetBaseLink(6, longest.c_str()); }), 0);
  EXPECT_EQ(S([&] { e.SetBaseLink(7, too_long.c_str()); }), kErrStringTooLong);
  // A null path for a number that is in the table removes its entry, which the reopened base
  // confirms by answering 1 for number 6.
  EXPECT_EQ(S([&] { e.SetBaseLink(6, nullptr); }), 0);
  // Links 5 and 9 remain, so the 30 numbers from 100 to 129 bring the table to 32 entries and the
  // next new number is refused.
  for (uint32_t n = 100; n < 130; ++n) ASSERT_EQ(S([&] { e.SetBaseLink(n, "/x"); }), 0);
  EXPECT_EQ(S([&] { e.SetBaseLink(200, "/full"); }), kErrLinkTableFull);
  b.Reopen();
  EXPECT_EQ(b.e->GetBaseLinkNb(), 32);
  EXPECT_EQ(b.e->GetBaseLink(5, path), 0);
  EXPECT_STREQ(path, "/data/moved.zv");
  EXPECT_EQ(b.e->GetBaseLink(6, path), 1);
}

// A base of this version refuses to set or read a link, but still answers a count of 0, so callers
// can ask for the number of links whatever the version.
TEST(Links, RefusedByVersion) {
  Base b(Replicated(0x30004));
  char path[kPathSize];
  EXPECT_EQ(S([&] { b.e->SetBaseLink(5, "/a"); }), kErrUnavailable);
  EXPECT_EQ(S([&] { return b.e->GetBaseLink(5, path); }), kErrUnavailable);
  EXPECT_EQ(b.e->GetBaseLinkNb(), 0);
}

TEST(Replication, TheNumberAndTheIdentifierByVersion) {
  for (const uint32_t v : {0x30004u, 0x40000u, 0x50000u, 0x60000u}) {
    SCOPED_TRACE(v);
    Base b(Replicated(v));
    // The replication number is kept from 0x40000 on and the identifier from 0x60000 on. Below
    // those versions the setters still succeed without effect, and the getters answer 1 and the
    // null GUID.
    const bool number = v >= 0x40000, guid = v >= 0x60000;
    const uint32_t first = b.e->GetBaseReplication();
    if (!number) {
      EXPECT_EQ(first, 1u);
    }
    EXPECT_EQ(S([&] { b.e->BaseReplicate(); }), 0);
    // With a stored number each BaseReplicate adds one to it. The starting value is read and not
    // assumed, so the test holds whatever number the description gives the base.
    EXPECT_EQ(b.e->GetBaseReplication(), number ? first + 1 : 1u);
    EXPECT_EQ(S([&] { b.e->SetBaseReplication(40); }), 0);
    const GUID g = Guid(0x5A);
    EXPECT_EQ(S([&] { b.e->SetBaseGUID(&g); }), 0);
    EXPECT_EQ(b.e->GetDatabaseGuid(), guid ? g : GUID{});
    b.Reopen();
    EXPECT_EQ(b.e->GetBaseReplication(), number ? 40u : 1u);
    EXPECT_EQ(b.e->GetDatabaseGuid(), guid ? g : GUID{});
  }
}

TEST(Formulas, ByVersionAndAfterAReopen) {
  {
    // The inner block closes the older base before the current one is opened. Both setting and
    // reading a formula are refused there, so the caller gets an error and not an empty text.
    Base old(Replicated(0x50000));
    char out[1100];
    EXPECT_EQ(S([&] { old.e->SetAuxFieldFormule(0, 1, "A+1"); }), kErrUnavailable);
    EXPECT_EQ(S([&] { old.e->GetAuxFieldFormule(0, 1, out); }), kErrUnavailable);
  }
  Base b(Replicated());
  CZVLOCAL& e = *b.e;
  char out[1100] = {};
  // A field without a formula is not an error: the call succeeds and gives an empty string.
  EXPECT_EQ(S([&] { e.GetAuxFieldFormule(0, 2, out); }), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(S([&] { e.SetAuxFieldFormule(0, 2, "A*2"); }), 0);
  EXPECT_EQ(S([&] { e.GetAuxFieldFormule(0, 2, out); }), 0);
  EXPECT_STREQ(out, "A*2");
  // 2000 characters do not fit the 1024-byte cell, so 1023 are kept and one byte is left for the
  // terminator. The call still succeeds, and a caller learns of the cut only by reading the
  // formula back.
  const std::string longer(2000, 'f');
  EXPECT_EQ(S([&] { e.SetAuxFieldFormule(0, 2, longer.c_str()); }), 0);
  EXPECT_EQ(S([&] { e.GetAuxFieldFormule(0, 2, out); }), 0);
  EXPECT_EQ(std::string(out), longer.substr(0, 1023)) << "cut to what a string cell holds";
  EXPECT_EQ(S([&] { e.SetAuxFieldFormule(0, 3, "x"); }), kErrUnavailable) << "no third field";
  EXPECT_EQ(S([&] { e.SetAuxFieldFormule(1, 1, "x"); }), kErrUnavailable) << "file 1 has none";
  int16_t temp = 0;
  // A temporary file has auxiliary calls refused by its number, with a different error from the
  // one for a permanent file that lacks the field.
  ASSERT_EQ(S([&] { return e.NewFile(8, 0, nullptr, nullptr, &temp); }), 0);
  EXPECT_EQ(S([&] { e.SetAuxFieldFormule(temp, 1, "x"); }), kErrBadFileNumber);
  EXPECT_EQ(S([&] { e.SetAuxFieldCreator(temp, 1, 5); }), kErrBadFileNumber);
  EXPECT_EQ(S([&] { e.SetAuxFieldCreator(0, 1, 0x51525354); }), 0);
  EXPECT_EQ(S([&] { e.SetAuxFieldCreator(0, 9, 1); }), kErrUnavailable);
  b.Reopen();
  EXPECT_EQ(S([&] { b.e->GetAuxFieldFormule(0, 2, out); }), 0);
  EXPECT_EQ(std::string(out), longer.substr(0, 1023));
  uint8_t def[AuxDefLayout::kSize];
  // GetAuxDataFStruct counts fields from 0 while the formula and creator calls count from 1, so
  // index 0 here is the field whose creator was set as number 1.
  ASSERT_EQ(b.e->GetAuxDataFStruct(0, 0, def), 0);
  EXPECT_EQ(LoadU32LE(def + AuxDefLayout::kCreator), 0x51525354u);
  // Removed: the flag goes, the text reads empty.
  EXPECT_EQ(S([&] { b.e->SetAuxFieldFormule(0, 2, nullptr); }), 0);
  b.Reopen();
  EXPECT_EQ(S([&] { b.e->GetAuxFieldFormule(0, 2, out); }), 0);
  EXPECT_STREQ(out, "");
}

TEST(Sites, AndSubscriptionsAfterAReopen) {
  Base b(Replicated());
  const GUID a = Guid(0xA1);
  // SetSite and SetAbonnement answer 1 when they changed the table and 0 when the values were
  // already there.
  EXPECT_EQ(b.e->SetSite(&a, "Site A"), 1);
  EXPECT_EQ(b.e->SetSite(&a, "Site A"), 0);
  EXPECT_EQ(b.e->SetAbonnement(kIdentified, &a, 5), 1);
  b.Reopen();
  EXPECT_EQ(b.e->GetSiteNb(), 1);
  EXPECT_EQ(b.e->GetAbonnementNb(), 1);
  EXPECT_EQ(b.e->GetAbonnementLastReplication(kIdentified, &a), 5);
  b.e->RmvAbonnement(kIdentified, &a);
  b.Reopen();
  EXPECT_EQ(b.e->GetAbonnementNb(), 0);
  // The subscription is made again so that removing the site has one to take with it; after the
  // reopen both counts are 0.
  EXPECT_EQ(b.e->SetAbonnement(kIdentified, &a, 6), 1);
  b.e->RmvSite(&a);
  b.Reopen();
  EXPECT_EQ(b.e->GetSiteNb(), 0);
  EXPECT_EQ(b.e->GetAbonnementNb(), 0);
  // A refused change leaves the tables as the file has them.
  const GUID unknown = Guid(0x77);
  EXPECT_EQ(S([&] { return b.e->SetAbonnement(kIdentified, &unknown, 1); }), kErrUnknownSite);
  EXPECT_EQ(b.e->GetAbonnementNb(), 0);
}

TEST(Log, EntriesCallersAdd) {
  Base b(Replicated());
  CZVLOCAL& e = *b.e;
  Record r = MakeRecord(1, 0, 0, "", 0);
  const uint32_t p = b.Add(0, r);
  uint16_t op = 0;
  CDATE date;
  uint32_t creator = 0, replication = 0;
  GUID site;
  uint8_t key[kLogKeySize];
  // No entry: the record's own stamp, as an insert here.
  EXPECT_EQ(e.GetLog(0, p, &op, &date, &creator, &site, &replication, key), 0);
  // GetLog answers 0 here but still fills its outputs: the creator is the 7 that Add passed, and
  // the site is the base's own identifier.
  EXPECT_EQ(op, kLogInsert);
  EXPECT_EQ(date.ToSDate(), GetTodaySDate());
  EXPECT_EQ(creator, 7u);
  EXPECT_EQ(site, e.GetDatabaseGuid());
  EXPECT_EQ(e.IsSynchronize(0, p), 0);
  const CDATE when(MakeSDate(2020, 5, 6));
  // The caller's key is 16 bytes long. AddLog copies those and the rest of the stored key reads as
  // zero, so byte 15 is 0x42 and byte 16 is 0.
  uint8_t given[16];
  std::memset(given, 0x42, sizeof given);
  EXPECT_EQ(S([&] { e.AddLog(0, p, kLogModify, &when, 9, nullptr, 33, given); }), 0);
  EXPECT_EQ(S([&] { e.AddLog(0, p, kLogModify, &when, 9, nullptr, 33, given); }), kErrUnavailable)
      << "a second entry";
  // An answer of 1 means the values come from a log entry, so they are now the ones given to
  // AddLog and no longer the record's own stamp.
  EXPECT_EQ(e.GetLog(0, p, &op, &date, &creator, &site, &replication, key), 1);
  EXPECT_EQ(op, kLogModify);
  EXPECT_EQ(date.ToSDate(), when.ToSDate());
  EXPECT_EQ(creator, 9u);
  EXPECT_EQ(replication, 33u);
  EXPECT_EQ(key[15], 0x42);
  EXPECT_EQ(key[16], 0);
  EXPECT_EQ(e.IsSynchronize(0, p), 1);
  // The removed-records log takes deletions only.
  LOGENTRY removed;
  removed.operation = kLogModify;
  EXPECT_EQ(S([&] { e.AddRmvLog(0, &removed); }), kErrUnavailable);
  removed.operation = kLogDelete;
  // The site is checked as well as the operation: 40 names no known site, while kLogSiteHere is
  // accepted without any site having been added.
  removed.site = 40;
  EXPECT_EQ(S([&] { e.AddRmvLog(0, &removed); }), kErrUnknownSite);
  removed.site = kLogSiteHere;
  removed.date = MakeSDate(2020, 1, 1);
  removed.key.fill(3);
  EXPECT_EQ(S([&] { e.AddRmvLog(0, &removed); }), 0);
  // Walks: the change log holds both, the removed-records log the deletion.
  int16_t file = -1;
  uint32_t record = 1;
  // The walk functions return a handle to pass to the next call, and 0 at the end. Outputs that
  // are not wanted may be null.
  const uint32_t first = e.GetFirstLog(&file, &record, &op, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(record, p);
  const uint32_t second = e.GetNextLog(first, &file, &record, &op, nullptr, nullptr, nullptr, nullptr, key);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(op, kLogDelete);
  EXPECT_EQ(key[31], 3);
  EXPECT_EQ(e.GetNextLog(second, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  // The deletion has the same handle in both walks: it is one entry reachable from either, not two
  // copies.
  EXPECT_EQ(e.GetFirstRmvLog(&file, nullptr, &op, nullptr, nullptr, nullptr, nullptr, nullptr), second);
  EXPECT_EQ(e.GetNextRmvLog(second, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  // A purge with no date: every removed-records entry, and the change-log
  // entries of files with an external-identifier index (file 0 has none).
  EXPECT_EQ(S([&] { e.PurgeLog(nullptr); }), 0);
  EXPECT_EQ(e.GetFirstRmvLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  // The entry of file 0 survives the purge under the same handle, so a handle kept from before
  // still names it.
  EXPECT_EQ(e.GetFirstLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), first);
  b.Reopen(0);
  EXPECT_EQ(S([&] { b.e->PurgeLog(nullptr); }), kErrSharedBase);
  EXPECT_EQ(S([&] { b.e->UnSynchronize(); }), kErrSharedBase);
}

// Version 0x50000 has no log. The record is added before the image is copied, so the comparison
// covers the two refused calls alone and shows that they wrote nothing.
TEST(Log, RefusedWithoutALog) {
  Base b(Replicated(0x50000));
  Record r = MakeRecord(1, 0, 0, "", 0);
  const uint32_t p = b.Add(0, r);
  const auto before = b.disk.Bytes();
  const CDATE when(MakeSDate(2020, 5, 6));
  LOGENTRY removed;
  removed.operation = kLogDelete;
  EXPECT_EQ(S([&] { b.e->AddLog(0, p, kLogModify, &when, 9, nullptr, 33, nullptr); }), kErrUnavailable);
  EXPECT_EQ(S([&] { b.e->AddRmvLog(0, &removed); }), kErrUnavailable);
  EXPECT_EQ(b.disk.Bytes(), before);
}

TEST(Log, IdentifiedRecordsAreFoundAndPurged) {
  Base b(Replicated());
  CZVLOCAL& e = *b.e;
  const uint32_t p100 = b.AddIdentified(100), p200 = b.AddIdentified(200);
  // The returned array is a temporary that lasts until the end of the full expression. Passing its
  // data() straight to a call is valid; keeping the pointer for later is not.
  const auto id = [](uint32_t n) {
    std::array<uint8_t, 4> key{};
    StoreU32BE(key.data(), n);
    return key;
  };
  EXPECT_EQ(e.ReadExternalIdentifiant(kIdentified, id(200).data()), p200);
  EXPECT_EQ(e.ReadExternalIdentifiant(kIdentified, id(100).data()), p100);
  // An identifier that is not found gives position 0, whereas a file without such an index gives
  // an error.
  EXPECT_EQ(e.ReadExternalIdentifiant(kIdentified, id(300).data()), 0u);
  EXPECT_EQ(S([&] { return e.ReadExternalIdentifiant(0, id(1).data()); }), kErrNoExternalIdIndex);
  // Its key is the identifier, whatever the caller gives.
  const CDATE when(MakeSDate(2020, 5, 6));
  EXPECT_EQ(S([&] { e.AddLog(kIdentified, p100, kLogInsert, &when, 1, nullptr, 2, nullptr); }), 0);
  uint8_t key[kLogKeySize] = {};
  EXPECT_EQ(e.GetLog(kIdentified, p100, nullptr, nullptr, nullptr, nullptr, nullptr, key), 1);
  EXPECT_EQ(LoadU32BE(key), 100u);
  // Even without a log entry, the key is taken from the record's identifier: the answer is 0 and
  // the key still holds 200.
  EXPECT_EQ(e.GetLog(kIdentified, p200, nullptr, nullptr, nullptr, nullptr, nullptr, key), 0);
  EXPECT_EQ(LoadU32BE(key), 200u);
  // Dated after the limit: kept; on or before: purged.
  const CDATE earlier(MakeSDate(2020, 5, 5));
  // The entry is dated 6 May, so a limit of 5 May keeps it and a limit of 6 May removes it: the
  // limit day itself is included.
  EXPECT_EQ(S([&] { e.PurgeLog(&earlier); }), 0);
  EXPECT_EQ(e.GetLog(kIdentified, p100, nullptr, nullptr, nullptr, nullptr, nullptr, key), 1);
  EXPECT_EQ(S([&] { e.PurgeLog(&when); }), 0);
  EXPECT_EQ(e.GetLog(kIdentified, p100, nullptr, nullptr, nullptr, nullptr, nullptr, key), 0);
  EXPECT_EQ(e.GetFirstLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

TEST(Synchronisation, ExtractionMarksAndTheReset) {
  Base b(Replicated());
  CZVLOCAL& e = *b.e;
  const GUID site = Guid(0xB2);
  ASSERT_EQ(e.SetSite(&site, "B"), 1);
  // The value -1 records a subscription that has received nothing yet, and it reads back as -1.
  ASSERT_EQ(e.SetAbonnement(kIdentified, &site, -1), 1);
  Record r = MakeRecord(1, 0, 0, "", 0);
  const uint32_t p = b.Add(0, r);
  const uint8_t key[16] = {9};
  EXPECT_EQ(S([&] { e.Synchronize(0, p, key); }), kErrNotIntegrating) << "outside an extraction";
  int16_t temp = 0;
  ASSERT_EQ(S([&] { return e.NewFile(8, 0, nullptr, nullptr, &temp); }), 0);
  // Marking a record of a temporary file is refused, but asking whether it is marked simply
  // answers 0.
  EXPECT_EQ(S([&] { e.Synchronize(temp, 600, key); }), kErrUnavailable);
  EXPECT_EQ(e.IsSynchronize(temp, 600), 0);
  const uint16_t files[1] = {static_cast<uint16_t>(kIdentified)};
  // Cancelled: the number and the subscriptions stay.
  e.SynchroBeginExtraction(&site, 1, files);
  EXPECT_EQ(S([&] { e.Synchronize(0, p, key); }), 0);
  EXPECT_EQ(e.IsSynchronize(0, p), 1);
  const uint32_t number = e.GetBaseReplication();
  // The argument 1 cancels the extraction. The mark made on the record inside it stays, as the
  // check after the reopen shows.
  e.SynchroEndExtraction(1);
  EXPECT_FALSE(e.IsExtracting());
  EXPECT_EQ(e.GetBaseReplication(), number);
  EXPECT_EQ(e.GetAbonnementLastReplication(kIdentified, &site), -1);
  // Ended: the subscription has what the base had before the increment.
  e.SynchroBeginExtraction(&site, 1, files);
  // The argument 0 completes the extraction. With a number of 10, the base would go to 11 and the
  // subscription would record 10, so changes made from then on carry a higher number than the site
  // has received.
  e.SynchroEndExtraction(0);
  EXPECT_EQ(e.GetBaseReplication(), number + 1);
  EXPECT_EQ(e.GetAbonnementLastReplication(kIdentified, &site), static_cast<int32_t>(number));
  b.Reopen();
  EXPECT_EQ(b.e->GetBaseReplication(), number + 1);
  EXPECT_EQ(b.e->GetAbonnementLastReplication(kIdentified, &site), static_cast<int32_t>(number));
  EXPECT_EQ(b.e->IsSynchronize(0, p), 1);
  // The reset: no mark, no entry, no site.
  const uint32_t other = b.AddIdentified(5);
  // The position is built by hand from the record alone, with kNoIndexPos in place of an index, as
  // no read came before the delete.
  RECORDPOS pos{0, other, kNoIndexPos, 1};
  ASSERT_EQ(S([&] { return b.e->DeleteRecord(kIdentified, &pos, 0); }), 0);
  // The reset needs an exclusive opening, which Reopen gives by default. It is checked both at
  // once in memory and again after another reopen.
  EXPECT_EQ(S([&] { b.e->UnSynchronize(); }), 0);
  EXPECT_EQ(b.e->IsSynchronize(0, p), 0);
  EXPECT_EQ(b.e->GetSiteNb(), 0);
  EXPECT_EQ(b.e->GetFirstLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(b.e->GetFirstRmvLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  b.Reopen();
  EXPECT_EQ(b.e->GetSiteNb(), 0);
  EXPECT_EQ(b.e->IsSynchronize(0, p), 0);
}

}  // namespace
