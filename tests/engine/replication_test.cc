// Sites, subscriptions and base links in memory and in the file, and the
// synchronisation brackets.
#include <gtest/gtest.h>

#include <cstring>

#include "page_harness.h"
#include "test_builder.h"
#include "test_engine.h"

namespace {

using namespace ZorvikCore;
using testdb::StatusOf;
using testdb::TestEngine;

// The first byte is fixed and the last one varies, so these GUIDs differ from one another by
// argument and none equals the placeholder, whose first byte is 0.
GUID G(uint8_t n) {
  GUID g;
  g.bytes[0] = 0x5A;
  g.bytes[15] = n;
  return g;
}

// This is the value the engine stores when it is given a null GUID: all zero but for a last byte
// of 1.
GUID Placeholder() {
  GUID g;
  g.bytes[15] = 1;
  return g;
}

// The sample base of a version opened as far as its side tables.
struct ReplicatedBase {
  // Adopts the table positions before the loaders read through the page layer; a test that builds
  // its own engine follows the same order. Changes then stay in the engine's memory until a test
  // calls one of the Write methods.
  explicit ReplicatedBase(uint32_t version = 0x60000)
      : db(testdb::SampleDescription(version)), harness(db.bytes()) {
    engine.AdoptTables(ReadDossierTables(harness.storage));
    engine.LoadBaseLinks(*harness.page);
    engine.LoadSites(*harness.page);
    engine.LoadSubscriptions(*harness.page);
  }
  // The harness is built from the bytes of db, so db must stay declared first: members are
  // initialised in the order of declaration.
  testdb::Database db;
  testdb::PageHarness harness;
  TestEngine engine;
};

TEST(Sites, OnlyBasesWithTheTableHaveSites) {
  ReplicatedBase old(0x50000);
  EXPECT_FALSE(old.engine.HasSites());
  EXPECT_FALSE(old.engine.HasSyncCounters());
  EXPECT_TRUE(old.engine.HasBaseLinks());
  // Asking for the count answers 0 on a base without the table, while the calls that would use or
  // change sites are refused with -2430.
  EXPECT_EQ(old.engine.GetSiteNb(), 0);
  const GUID a = G(1);
  EXPECT_EQ(StatusOf([&] { return old.engine.SetSite(&a, "A"); }), -2430);
  EXPECT_EQ(StatusOf([&] { old.engine.SynchroBeginIntegration(&a); }), -2430);
  EXPECT_EQ(StatusOf([&] { old.engine.FileSynchroBegin(1); }), -2430);
  ReplicatedBase oldest(0x30004);
  EXPECT_FALSE(oldest.engine.HasBaseLinks());
}

TEST(Sites, AddFindRenameRemove) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1), c = G(2);
  EXPECT_EQ(e.SetSite(&a, "Paris"), 1);
  EXPECT_EQ(e.SetSite(&c, "Lyon"), 1);
  EXPECT_EQ(e.SetSite(&a, "Paris"), 0);
  // A null name means no change of name, so the site stays as it is and the answer is 0; a
  // different name updates the same slot and answers 1.
  EXPECT_EQ(e.SetSite(&a, nullptr), 0);
  EXPECT_EQ(e.SetSite(&a, "Lille"), 1);
  EXPECT_EQ(e.FindSite(&a), 0);
  EXPECT_EQ(e.FindSite(&c), 1);
  EXPECT_EQ(e.GetSiteNb(), 2);
  GUID got;
  char name[256];
  EXPECT_EQ(e.GetSiteInd(1, &got, name), 0);
  EXPECT_EQ(got, c);
  EXPECT_STREQ(name, "Lyon");
  EXPECT_EQ(e.GetSiteInd(2, &got, name), 1);
  EXPECT_EQ(e.GetSiteGuid(0), a);
  // Slot -1 stands for the database itself and gives the null GUID. Slot 32 is past the table and
  // is an error.
  EXPECT_TRUE(e.GetSiteGuid(-1).IsNull());
  EXPECT_EQ(StatusOf([&] { e.GetSiteGuid(32); }), -2623);

  // Removing a site leaves a hole and does not move the others, so slot numbers held elsewhere
  // stay valid.
  e.RmvSite(&a);
  EXPECT_EQ(StatusOf([&] { return e.FindSite(&a); }), -2623);
  EXPECT_EQ(StatusOf([&] { e.RmvSite(&a); }), -2623);
  EXPECT_EQ(e.GetSiteNb(), 1);
  // The freed slot is the first free one again.
  EXPECT_EQ(e.SetSite(&a, "Paris"), 1);
  EXPECT_EQ(e.FindSite(&a), 0);
}

TEST(Sites, TheNullGuidStandsForThePlaceholder) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID null{}, placeholder = Placeholder(), a = G(1);
  EXPECT_EQ(e.SetSite(&null, "Anonyme"), 1);
  EXPECT_EQ(e.GetSiteGuid(0), placeholder);
  // The null GUID is stored as the placeholder but is not looked up as one: the search answers -1,
  // and slot 0 is found only through the placeholder's own value.
  EXPECT_EQ(e.FindSite(&null), -1);
  EXPECT_EQ(e.FindSite(nullptr), -1);
  EXPECT_EQ(e.FindSite(&placeholder), 0);
  EXPECT_EQ(e.SetSite(nullptr, "Anonyme"), 0);
  // A real site takes over the placeholder's slot.
  EXPECT_EQ(e.SetSite(&a, "Paris"), 1);
  // The placeholder was in slot 0 and the new site is now there. The placeholder is gone, and no
  // second slot was used.
  EXPECT_EQ(e.FindSite(&a), 0);
  EXPECT_EQ(StatusOf([&] { return e.FindSite(&placeholder); }), -2623);
  // The database's own identity is the database itself.
  b.engine.SetDatabaseGuid(a);
  // The same GUID was found in slot 0 a moment ago. The comparison with the database's own
  // identity comes before the table.
  EXPECT_EQ(e.FindSite(&a), -1);
}

TEST(Sites, TheTableHolds32) {
  ReplicatedBase b;
  for (uint8_t i = 0; i < kSiteSlots; ++i) {
    // The arguments run from 10 to 41, so all 32 GUIDs are different and G(200) is a new site that
    // needs a slot of its own.
    const GUID g = G(static_cast<uint8_t>(10 + i));
    ASSERT_EQ(b.engine.SetSite(&g, "s"), 1);
  }
  const GUID one_more = G(200);
  EXPECT_EQ(StatusOf([&] { return b.engine.SetSite(&one_more, "s"); }), -2625);
}

TEST(Subscriptions, AddFindChangeRemove) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1), c = G(2);
  e.SetSite(&a, "A");
  e.SetSite(&c, "C");
  EXPECT_EQ(e.SetAbonnement(1, &a, -1), 1);
  EXPECT_EQ(e.GetAbonnementLastReplication(1, &a), -1);  // none yet
  EXPECT_EQ(e.SetAbonnement(1, &a, 7), 1);
  EXPECT_EQ(e.SetAbonnement(1, &a, 7), 0);
  // On an existing subscription -1 changes nothing, so the 7 already recorded is not lost.
  EXPECT_EQ(e.SetAbonnement(1, &a, -1), 0);
  EXPECT_EQ(e.GetAbonnementLastReplication(1, &a), 7);
  EXPECT_EQ(e.SetAbonnement(1, &c, 3), 1);
  EXPECT_EQ(e.GetAbonnementNb(), 2);
  uint32_t min = 0;
  // The minimum is taken over both subscriptions, 7 and 3.
  EXPECT_TRUE(e.MinSubscribedReplication(&min));
  EXPECT_EQ(min, 3u);

  int16_t file = 0;
  GUID site;
  uint32_t last = 0;
  EXPECT_EQ(e.GetAbonnementInd(1, &file, &site, &last), 0);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(site, c);
  EXPECT_EQ(last, 3u);
  EXPECT_EQ(e.GetAbonnementInd(2, &file, &site, &last), 1);

  e.RmvAbonnement(1, &c);
  // A missing subscription of a known site and an unknown site give different errors, -2624 and
  // -2623.
  EXPECT_EQ(StatusOf([&] { return e.GetAbonnementLastReplication(1, &c); }), -2624);
  EXPECT_EQ(StatusOf([&] { e.RmvAbonnement(1, &c); }), -2624);
  const GUID unknown = G(99);
  EXPECT_EQ(StatusOf([&] { return e.SetAbonnement(1, &unknown, 1); }), -2623);
}

TEST(Subscriptions, FileZeroCannotBeStored) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1);
  e.SetSite(&a, "A");
  // File 0 is the mark of a free entry: refused, not answered as stored.
  EXPECT_EQ(StatusOf([&] { return e.SetAbonnement(0, &a, 1); }), -2426);
  EXPECT_EQ(StatusOf([&] { return e.SetAbonnement(2, &a, 1); }), -2426);
  EXPECT_EQ(e.GetAbonnementNb(), 0);
}

TEST(Subscriptions, TheTableHolds255) {
  // Nine files, so that eight of them times 32 sites exceed the table.
  testdb::Description d = testdb::SampleDescription(0x60000);
  // File 0 cannot be subscribed, so nine files leave eight usable ones, and 8 times 32 sites is
  // 256 pairs, one more than the table takes. The indexes are rebuilt to give each of these files
  // one.
  d.files.assign(9, testdb::File{8, {}});
  d.indexes.clear();
  for (uint8_t f = 0; f < 9; ++f) d.indexes.push_back(testdb::Index{f, 0, {testdb::Segment{0, 4, 2}}});
  d.aux.clear();
  testdb::Database db(d);
  testdb::PageHarness harness(db.bytes());
  TestEngine e;
  e.AdoptTables(ReadDossierTables(harness.storage));
  e.LoadSites(*harness.page);
  e.LoadSubscriptions(*harness.page);
  for (uint8_t i = 0; i < kSiteSlots; ++i) {
    const GUID g = G(static_cast<uint8_t>(10 + i));
    ASSERT_EQ(e.SetSite(&g, "s"), 1);
  }
  int made = 0;
  for (int16_t file = 1; file < 9; ++file) {
    for (uint8_t i = 0; i < kSiteSlots; ++i) {
      const GUID g = G(static_cast<uint8_t>(10 + i));
      // After seven files of 32 sites and 31 sites of the eighth, 255 entries are made, so the
      // very last pair is the one refused. The test ends there; running out of pairs first is a
      // failure.
      if (made == kSubscriptionSlots) {
        EXPECT_EQ(StatusOf([&] { return e.SetAbonnement(file, &g, 1); }), -2626);
        return;
      }
      ASSERT_EQ(e.SetAbonnement(file, &g, 1), 1);
      ++made;
    }
  }
  FAIL() << "the table never filled";
}

TEST(Subscriptions, RemovingASiteClearsItsSubscriptions) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1), c = G(2);
  e.SetSite(&a, "A");
  e.SetSite(&c, "C");
  e.SetAbonnement(1, &a, 4);
  e.SetAbonnement(1, &c, 5);
  e.RmvSite(&a);  // slot 0
  // The remaining subscription belongs to the site in slot 1, which keeps its slot, so it is still
  // found by that site's GUID.
  EXPECT_EQ(e.GetAbonnementNb(), 1);
  EXPECT_EQ(e.GetAbonnementLastReplication(1, &c), 5);
  // A null GUID names no site.
  EXPECT_EQ(StatusOf([&] { e.RmvSite(nullptr); }), -2623);
}

TEST(SideTables, SitesSubscriptionsAndLinksGoToTheFileAndBack) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1);
  e.SetSite(&a, "Paris");
  // The four bytes of the value all differ, so a wrong byte order shows when the file is read.
  e.SetAbonnement(1, &a, 0x01020304);
  b.engine.WriteSites(*b.harness.page);
  b.engine.WriteSubscriptions(*b.harness.page);
  const auto& layout = b.db.layout();
  const auto& bytes = b.harness.storage.bytes;
  EXPECT_EQ(bytes[layout.site], 0x5A);
  // The name follows the 16 bytes of the GUID and ends with a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[layout.site + 16])), "Paris");
  // Subscriptions are big-endian in the file.
  EXPECT_EQ(testdb::Get16(bytes, layout.subscription + 0), 0);
  EXPECT_EQ(testdb::Get32(bytes, layout.subscription + 2), 0x01020304u);
  EXPECT_EQ(testdb::Get16(bytes, layout.subscription + 6), 1);

  // A second engine on the same storage has no memory of the first, so what it finds was read from
  // the written tables.
  TestEngine reopened;
  reopened.AdoptTables(ReadDossierTables(b.harness.storage));
  reopened.LoadSites(*b.harness.page);
  reopened.LoadSubscriptions(*b.harness.page);
  EXPECT_EQ(reopened.FindSite(&a), 0);
  EXPECT_EQ(reopened.GetAbonnementLastReplication(1, &a), 0x01020304);
}

TEST(SideTables, LinkNumbersStayInHostOrder) {
  ReplicatedBase b;
  auto& bytes = b.harness.storage.bytes;
  // An entry is 264 bytes: 4 for the number and 260 for the path. The second one is used, so an
  // error in the entry size would show as well.
  const uint32_t at = b.db.layout().base_link + 264;  // entry 1
  bytes[at] = 0x07, bytes[at + 1] = 0x01;              // 0x107 little-endian
  std::strcpy(reinterpret_cast<char*>(&bytes[at + 4]), "C:\\BASES\\AUTRE.ZV");
  b.engine.LoadBaseLinks(*b.harness.page);
  // Copied after the load and before the write, so the comparison fails if a number is swapped on
  // one way and not on the other.
  std::vector<uint8_t> before = bytes;
  b.engine.WriteBaseLinks(*b.harness.page);
  EXPECT_EQ(bytes, before);
}

TEST(SideTables, AuxiliaryTablesRewriteAsTheyWereRead) {
  for (uint32_t version : {0x30002u, 0x50000u, 0x60000u}) {
    ReplicatedBase b(version);
    const std::vector<uint8_t> before = b.harness.storage.bytes;
    b.engine.WriteAuxFieldTables(*b.harness.page);
    EXPECT_EQ(b.harness.storage.bytes, before) << std::hex << version;
  }
  // A fresh base is used to show that a change does reach the file, which the unchanged rewrites
  // above could not tell.
  ReplicatedBase b;
  b.engine.SetAuxFieldCreator(1, 1, 0x43524541);
  b.engine.WriteAuxFieldTables(*b.harness.page);
  EXPECT_EQ(testdb::Get32(b.harness.storage.bytes, b.db.layout().aux_def + 48 + 40), 0x43524541u);
}

TEST(SynchroBrackets, IntegrationSelectsFilesAndEndClearsThem) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1);
  e.SetSite(&a, "A");
  // Files can be selected only inside a bracket, so this call fails before the integration begins.
  // A known site is not enough.
  EXPECT_EQ(StatusOf([&] { e.FileSynchroBegin(1); }), -2628);
  const GUID null{};
  EXPECT_EQ(StatusOf([&] { e.SynchroBeginIntegration(&null); }), -2630);
  e.SynchroBeginIntegration(&a);
  EXPECT_TRUE(e.IsIntegrating());
  EXPECT_EQ(e.CurrentSite(), 0);
  // Brackets do not nest: while an integration is open, neither another one nor an extraction can
  // begin.
  EXPECT_EQ(StatusOf([&] { e.SynchroBeginIntegration(&a); }), -2430);
  EXPECT_EQ(StatusOf([&] { e.SynchroBeginExtraction(&a, 0, nullptr); }), -2430);
  e.FileSynchroBegin(1);
  e.FileSynchroBegin(1);
  e.FileSynchroBegin(-1);  // temporary: ignored
  EXPECT_TRUE(e.IsFileReplicated(1));
  EXPECT_FALSE(e.IsFileReplicated(0));
  e.FileSynchroEnd(1);
  // The counter went to 2 with the two calls above, and one end brings it back to 1, so the file
  // is still selected.
  EXPECT_EQ(e.GetSyncCounter(1), 1);
  EXPECT_EQ(StatusOf([&] { e.FileSynchroEnd(0); }), -2430);
  e.SynchroEndIntegration();
  // The counter of file 1 was still 1, so it is the end of the integration that clears it, without
  // a matching FileSynchroEnd.
  EXPECT_FALSE(e.IsFileReplicated(1));
  EXPECT_EQ(e.CurrentSite(), -1);
  EXPECT_EQ(StatusOf([&] { e.SynchroEndIntegration(); }), -2430);
}

TEST(SynchroBrackets, ExtractionKeepsItsFileFilter) {
  ReplicatedBase b;
  CZORVIK& e = b.engine;
  const GUID a = G(1);
  e.SetSite(&a, "A");
  e.SetSite(nullptr, "Anonyme");
  // The flags are read back by their position in this array: position 2 gives the last value, and
  // position 3 is past the end and refused.
  const uint16_t files[] = {1, 0, 1};
  e.SynchroBeginExtraction(&a, 3, files);
  EXPECT_TRUE(e.IsExtracting());
  EXPECT_EQ(e.CurrentSite(), 0);
  EXPECT_EQ(e.SyncFileFlagCount(), 3);
  EXPECT_EQ(e.GetSyncFileFlag(2), 1);
  EXPECT_EQ(StatusOf([&] { e.GetSyncFileFlag(3); }), -2430);
  e.SynchroEndExtraction(0);
  // Ending drops the flags, so the next extraction starts without them.
  EXPECT_EQ(e.SyncFileFlagCount(), 0);
  // A null GUID extracts for the placeholder site.
  e.SynchroBeginExtraction(nullptr, 0, nullptr);
  // The placeholder was added second and so has slot 1. A null GUID is accepted here, although an
  // integration refuses it.
  EXPECT_EQ(e.CurrentSite(), 1);
  e.SynchroEndExtraction(1);
  EXPECT_EQ(StatusOf([&] { e.SynchroEndExtraction(0); }), -2430);
}

}  // namespace
