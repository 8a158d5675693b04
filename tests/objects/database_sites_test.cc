// The database object's identity, sites and subscriptions, the brackets of a
// synchronisation, the own user's description and the base mode.
#include <gtest/gtest.h>

#include <cstring>

#include "capi/init_context.h"
#include "objects_fixture.h"

namespace {

using namespace objtest;

// Sixteen consecutive bytes from seed, so 0x40 gives 0x40 to 0x4F. Seeds at least 0x10 apart share
// no byte, which keeps the sites of a test distinct.
GUID GuidOf(uint8_t seed) {
  GUID g;
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(seed + i);
  return g;
}

using SitesTest = OpenedShopTest;

TEST_F(SitesTest, TheDatabaseGuidGoesInAndComesBack) {
  const GUID g = GuidOf(0x40);
  db.SetGUID(&g);
  // The setter leaves its operation number behind, whereas reading the GUID back leaves 0.
  EXPECT_EQ(Engine().GetCurrentOperation(), 205);
  const GUID back = db.GetGUID();
  EXPECT_EQ(std::memcmp(back.bytes, g.bytes, 16), 0);
  EXPECT_EQ(Engine().GetCurrentOperation(), 0);
  EXPECT_EQ(CodeOf([&] { db.SetGUID(nullptr); }), -2430);
}

TEST_F(SitesTest, SitesAndSubscriptionsWithTheirCodes) {
  const GUID site = GuidOf(0x10);
  db.SetSite(site, "north");
  EXPECT_EQ(Engine().GetCurrentOperation(), 209);
  char name[256] = {};  // a site name takes 256 bytes
  db.GetSite(site, name);
  EXPECT_STREQ(name, "north");
  EXPECT_EQ(CodeOf([&] { db.GetSite(GuidOf(0x90), name); }), -2623);
  EXPECT_EQ(db.GetSiteNb(), 1);
  GUID found{};
  // The Ind getters take a position from 0 and return 1 when an entry is there, 0 past the last
  // one. That lets a caller walk the list without asking for the count.
  EXPECT_EQ(db.GetSiteInd(0, &found, name), 1);
  EXPECT_EQ(std::memcmp(found.bytes, site.bytes, 16), 0);
  EXPECT_EQ(db.GetSiteInd(1, &found, name), 0);

  db.SetAbonnement(1, site, 44);
  EXPECT_EQ(Engine().GetCurrentOperation(), 207);
  EXPECT_EQ(db.GetAbonnementNb(), 1);
  EXPECT_EQ(db.GetAbonnementLastReplication(1, site), 44);
  uint16_t file = 0;
  int32_t last = 0;
  EXPECT_EQ(db.GetAbonnementInd(0, &file, &found, &last), 1);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(last, 44);
  EXPECT_EQ(db.GetAbonnementInd(1, &file, &found, &last), 0);
  db.RmvAbonnement(1, site);
  EXPECT_EQ(Engine().GetCurrentOperation(), 206);
  EXPECT_EQ(db.GetAbonnementNb(), 0);
  db.RmvSite(site);
  EXPECT_EQ(Engine().GetCurrentOperation(), 208);
  EXPECT_EQ(db.GetSiteNb(), 0);
  // Each call has to give back its hold on the engine, including the GetSite that failed with
  // -2623.
  EXPECT_EQ(Engine().BusyCount(), 0);
}

TEST_F(SitesTest, AnExtractionForAnotherSiteRegistersItWithASubscriptionPerFile) {
  const GUID site = GuidOf(0x20);
  // The engine keeps no subscription of file 0 (0 marks a free entry).
  const uint16_t files[] = {1};
  db.SynchroBeginExtraction(site, 1, files);
  EXPECT_EQ(Engine().GetCurrentOperation(), 216);
  EXPECT_EQ(db.IsInSynchroExtraction(), 1);
  EXPECT_EQ(db.GetSiteNb(), 1);
  EXPECT_EQ(db.GetAbonnementNb(), 1);
  // A subscription made by the extraction starts at -1, as no replication number has been given
  // for it yet.
  EXPECT_EQ(db.GetAbonnementLastReplication(1, site), -1);
  db.SynchroEndExtraction(0);
  EXPECT_EQ(Engine().GetCurrentOperation(), 217);
  EXPECT_EQ(db.IsInSynchroExtraction(), 0);
}

TEST_F(SitesTest, AnExtractionForTheDatabasesOwnGuidRegistersNothing) {
  const GUID own = GuidOf(0x60);
  // Set before the extraction, which compares the site it is given with this GUID and registers
  // only a foreign one.
  db.SetGUID(&own);
  const uint16_t files[] = {1};
  db.SynchroBeginExtraction(own, 1, files);
  EXPECT_EQ(db.GetSiteNb(), 0);
  EXPECT_EQ(db.GetAbonnementNb(), 0);
  db.SynchroEndExtraction(1);
}

TEST_F(SitesTest, ABadFileListIsRefusedBeforeAnySiteIsWritten) {
  const GUID site = GuidOf(0x30);
  const uint16_t files[] = {1};
  EXPECT_EQ(CodeOf([&] { db.SynchroBeginExtraction(site, -1, files); }), -2430);
  EXPECT_EQ(CodeOf([&] { db.SynchroBeginExtraction(site, 1, nullptr); }), -2430);
  EXPECT_EQ(db.GetSiteNb(), 0);
  EXPECT_EQ(db.IsInSynchroExtraction(), 0);
  // A null list is accepted when the count is 0: the site is still registered, without a
  // subscription.
  db.SynchroBeginExtraction(site, 0, nullptr);
  EXPECT_EQ(db.GetSiteNb(), 1);
  db.SynchroEndExtraction(1);
}

TEST_F(SitesTest, AnIntegrationRegistersItsSite) {
  const GUID site = GuidOf(0x50);
  // An integration takes no file list, so it is the site alone that is checked here.
  db.SynchroBeginIntegration(site);
  EXPECT_EQ(Engine().GetCurrentOperation(), 218);
  EXPECT_EQ(db.IsInSynchroIntegration(), 1);
  EXPECT_EQ(db.GetSiteNb(), 1);
  db.SynchroEndIntegration();
  EXPECT_EQ(Engine().GetCurrentOperation(), 219);
  EXPECT_EQ(db.IsInSynchroIntegration(), 0);
}

TEST_F(SitesTest, TheOwnUserIsDescribedFromTheLibrarysUserName) {
  // Longer than a description can show: of the 40 letters the first 33 come back, terminated.
  const std::string long_name(40, 'u');
  std::strncpy(GetInitContext().userName, long_name.c_str(), sizeof GetInitContext().userName - 1);
  USERDESC desc;
  // Filled with a pattern so that the zero value and the end of the name can only come from the
  // call.
  std::memset(&desc, 0x5A, sizeof desc);
  db.GetUserDesc(0, &desc);
  EXPECT_EQ(Engine().GetCurrentOperation(), 182);
  EXPECT_EQ(std::string(desc.name), std::string(33, 'u'));
  EXPECT_EQ(desc.value, 0);
  EXPECT_EQ(CodeOf([&] { db.GetUserDesc(1, &desc); }), -2710);
  // One entry for each of the shop's two files. The second must turn from the pattern to 0, so a
  // shorter array would be overrun.
  FILELOCKDESC locks[2];
  std::memset(locks, 0x5A, sizeof locks);
  db.GetFileLockDesc(0, locks);
  EXPECT_EQ(Engine().GetCurrentOperation(), 189);
  EXPECT_EQ(locks[1].recordLocks, 0);
  EXPECT_EQ(Engine().BusyCount(), 0);
}

// The library's engine keeps the mode of its open: a change is recorded and
// mapped as the C API maps it, and changes nothing.
TEST_F(SitesTest, AModeChangeIsRecordedAndTheOpenModeStays) {
  for (int16_t given : {3, 6, 7, 9}) {
    SCOPED_TRACE(given);
    // A marker, so that the 110 found below comes from this round's SetMode and not from the round
    // before.
    Engine().SetCurrentOperation(999, 7);
    db.SetMode(given);
    EXPECT_EQ(Engine().GetCurrentOperation(), 110);
    // Stays 1 for each of the four modes given, as the exclusive or shared choice was settled at
    // the open.
    EXPECT_EQ(db.GetMode(), 1);
  }
}

}  // namespace
