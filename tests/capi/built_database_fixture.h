// A database that the engine test builder writes (with auxiliary-field
// tables, sites and stored values a creation would not give), opened through
// ZV_Ouvre with the matching description.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "capi/open_table.h"
#include "database_fixture.h"
#include "tests/engine/disk_database.h"

namespace dbtest {

class BuiltDatabaseTest : public DatabaseTest {
 protected:
  // Writes the database and opens it under `handle`; `patch` changes the
  // builder's bytes first.
  template <class Patch>
  void OpenBuilt(const testdb::Description& d, Patch&& patch) {
    OpenBuilt(d, AsResource(d), patch);
  }
  // The same with the description as given to the module, which may add
  // the record layouts the builder's description has none of.
  template <class Patch>
  void OpenBuilt(const testdb::Description& d, const descbuild::Description& resource, Patch&& patch) {
    UseDescription(resource);
    disk = std::make_unique<testdb::DiskDatabase>(d);
    patch(*disk);
    disk->Save();
    ASSERT_EQ(Open(disk->path(), &handle), 0);
  }
  void OpenBuilt(const testdb::Description& d) {
    OpenBuilt(d, [](testdb::DiskDatabase&) {});
  }
  void TearDown() override {
    if (handle >= 0) {
      EXPECT_EQ(ZV_Ferme(handle), 0);
    }
    handle = -1;
    DatabaseTest::TearDown();
    disk.reset();
  }
  ZorvikCore::CZORVIK& Engine() { return GetBaseObject(handle); }

  std::unique_ptr<testdb::DiskDatabase> disk;
  int16_t handle = -1;
};

}  // namespace dbtest
