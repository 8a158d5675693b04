// Damaged database files: each mutation of a valid file gives its error code
// when the file is read as far as the page layer, and never a read outside a
// buffer (the sanitizer build runs the same table).
#include <gtest/gtest.h>

#include "engine/engine_errors.h"
#include "foundation/guarded.h"
#include "tests/engine/damaged_files.h"
#include "tests/engine/page_harness.h"
#include "tests/engine/test_builder.h"

namespace {

using namespace ZorvikCore;
using testdb::Database;

TEST(DamagedFiles, EachGivesItsCode) {
  for (const testdb::DamagedFile& c : testdb::kDamagedFiles) {
    SCOPED_TRACE(c.name);
    Database db(testdb::SampleDescription(c.version));
    {
      // The undamaged file opens.
      testdb::PageHarness h(db.bytes());
    }
    c.damage(db);
    const short code = GuardedStatus([&] { testdb::PageHarness h(db.bytes()); });
    EXPECT_EQ(code, c.code);
  }
}

TEST(DamagedFiles, ATruncatedTableReadsAsABadVersion) {
  // The header and its tables check out, but the file ends inside a table.
  Database db(testdb::SampleDescription(0x60000));
  testdb::FaultPlanStorage s(db.bytes());
  s.bytes.resize(db.layout().index_desc + 10);
  DOSSIERHEADER h = ReadDossierHeader(s);
  EXPECT_EQ(GuardedStatus([&] { CheckDossierHeader(h, db.layout().file_size); }), 0);
  // Size checked against what the header says, so only the read finds it.
  struct Lying : testdb::FaultPlanStorage {
    using FaultPlanStorage::FaultPlanStorage;
    uint32_t Size() override { return 1u << 20; }
  } lying(s.bytes);
  EXPECT_EQ(GuardedStatus([&] { ReadDossierTables(lying); }), kErrBadVersion);
}

}  // namespace
