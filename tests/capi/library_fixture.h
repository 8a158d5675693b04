// A library in the state of a fresh load for every test, and engine objects
// for its table that record their closes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capi/init_context.h"
#include "capi/open_table.h"
#include "capi/zv_api.h"
#include "tests/engine/test_engine.h"
#include "tests/fault_storage.h"
#include "tools/builders/database_builder.h"

namespace testlib {

inline std::vector<std::string> events;

// The test engine with a close that is recorded and can be told to fail:
// `close_status` is returned, `close_raise` raised with the database kept.
class TableEngine : public testdb::TestEngine {
 public:
  TableEngine(uint16_t slot, ZorvikCore::ZORVIKNOTIFMANAGERINTF* notify)
      : TestEngine(slot, notify) {}
  // Over the sample description, for checks of file and index numbers.
  TableEngine(uint16_t slot, ZorvikCore::ZORVIKNOTIFMANAGERINTF* notify, uint32_t version)
      : TestEngine(slot, notify),
        db(std::make_unique<testdb::Database>(testdb::SampleDescription(version))),
        storage(std::make_unique<testdb::FaultPlanStorage>(db->bytes())) {
    AdoptTables(ZorvikCore::ReadDossierTables(*storage));
  }

  int16_t CloseBase() override {
    events.push_back("close " + std::to_string(GetBaseSlot()));
    if (on_close) on_close();
    if (close_raise != 0) Raise(close_raise);
    return close_status;
  }

  int16_t close_status = 0;
  int16_t close_raise = 0;
  std::function<void()> on_close;
  std::unique_ptr<testdb::Database> db;
  std::unique_ptr<testdb::FaultPlanStorage> storage;
};

inline TableEngine& Engine(int16_t handle) {
  return static_cast<TableEngine&>(GetBaseObject(handle));
}

// Puts a test engine under `handle`.
template <class... Args>
TableEngine& OpenAt(int16_t handle, Args&&... args) {
  GetOpenBaseTable().Place(handle,
                           MakeBaseEntry<TableEngine>(handle, std::forward<Args>(args)...));
  return Engine(handle);
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reload(); }
  void TearDown() override { Reload(); }

  static void Reload() {
    CINITCONTEXT& context = GetInitContext();
    ResetOpenBaseTable();
    context.cache.FreePageCache();
    context.callback = nullptr;
    context.callsUnderWay = 0;
    context.endStatus = 0;
    context.userName[0] = 0;
    events.clear();
  }
};

// The library set up as an application does (150 cache buffers, interface
// 0x30001), and ended after each test.
class StartedLibraryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(ZV_Init(nullptr, 1, 150, "lib", 0x30001), 0);
  }
  void TearDown() override {
    ZV_End();
    LibraryTest::TearDown();
  }
};

}  // namespace testlib
