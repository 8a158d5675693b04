// A base manager with an implementation manager of the tests' own, whose
// factory makes local engine objects: the engine's tests link no server code.
#pragma once

#include <gtest/gtest.h>

#include "engine/base_manager.h"
#include "engine/czvlocal.h"
#include "foundation/failinfo.h"
#include "scratch_dir.h"

namespace testdb {

using namespace ZorvikCore;

// A local engine object that refuses every base.
class RefusingEngine : public ZorvikFile::CZVLOCAL {
 public:
  using CZVLOCAL::CZVLOCAL;
  int16_t IsUnavailable() override { return 1; }
};

class TestFactory : public ZORVIKIMPLFACTORY {
 public:
  CZORVIK* CreateBase(uint16_t slot, ZORVIKNOTIFMANAGERINTF* notify) override {
    if (fail) Raise(kErrOutOfMemory);
    if (refuse) return new RefusingEngine(slot, notify, cache);
    return new ZorvikFile::CZVLOCAL(slot, notify, cache);
  }
  bool refuse = false;
  bool fail = false;
  IBlockCache* cache = nullptr;  // given to every object made
};

class TestImplManager : public ZORVIKIMPLMANAGER {
 public:
  // The one the source made last, or null once it is deleted.
  static inline TestImplManager* made = nullptr;
  static inline int terms = 0;

  TestImplManager() { made = this; }
  ~TestImplManager() override {
    if (made == this) made = nullptr;
  }
  static ZORVIKIMPLMANAGER* Make() { return new TestImplManager; }

  void Init(uint32_t interface_version, uint32_t manager_version, const char* app_name,
            uint16_t size, CSTANDARDPATHREGISTRY* registry) override {
    ++init_calls;
    if (fail_init != 0) Raise(fail_init);
    ZORVIKIMPLMANAGER::Init(interface_version, manager_version, app_name, size, registry);
  }
  void Term() override { ++terms; }
  const char* GetDescription() override { return "test implementation"; }
  const char* GetName() override { return "tests"; }
  uint32_t GetVersion() override { return 0x20003; }
  uint16_t GetType() override { return kServerImplType; }
  ZORVIKIMPLFACTORY* GetFactory() override { return &factory; }
  void SetCacheSize(uint16_t size) override { cache_size = size; }
  int16_t IsInterfaceVersionSupported(uint32_t version) override {
    return version == supported ? 1 : 0;
  }

  TestFactory factory;
  int init_calls = 0;
  short fail_init = 0;
  uint16_t cache_size = 0;
  uint32_t supported = kMaxInterfaceVersion;
};

class BaseManagerTest : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    TestImplManager::terms = 0;
    SetImplManagerSource(&TestImplManager::Make);
    manager = CreateBaseManager();
    manager->RegisterImplManagers();
  }
  void TearDown() override {
    DestroyBaseManager();
    delete TestImplManager::made;  // one that was never active is not the manager's to delete
    SetImplManagerSource(nullptr);
    ScratchDir::TearDown();
  }
  void Init(uint32_t version = kMaxInterfaceVersion, uint16_t cache_size = 100) {
    manager->Init(version, "tests", cache_size, nullptr);
  }
  TestImplManager* Made() { return TestImplManager::made; }

  ZORVIKMANAGER* manager = nullptr;
};

}  // namespace testdb
