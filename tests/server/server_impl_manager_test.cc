/*
 * Checks the server's implementation manager alone and then behind the base manager that selects
 * it. The manager is a process-wide singleton, so tests that need a fresh one destroy it when they
 * finish. Where a test calls Init, a fixture first installs scratch settings. The last test
 * follows the whole path: registration, initialisation, opening and closing a base, then the
 * release that takes both managers down.
 */
#include "server/server_impl_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "server/czvserver.h"
#include "server/server_start.h"
#include "platform/settings.h"
#include "platform/singleton.h"
#include "scratch_dir.h"

namespace {

using namespace ZorvikCore;
using ServerManager = ZorvikServer::ZORVIKIMPLMANAGER;

TEST(ServerImplManager, AnswersWhatItIs) {
  ServerManager* m = ZorvikServer::GetServerImplManager();
  EXPECT_EQ(ZorvikServer::GetServerImplManager(), m);
  EXPECT_STREQ(m->GetDescription(), "Korvel Serveur Windows v 16.01");
  EXPECT_STREQ(m->GetName(), "server");
  EXPECT_EQ(m->GetVersion(), 0x10000u);
  EXPECT_EQ(m->GetType(), kServerImplType);
  EXPECT_EQ(m->GetMaxInterfaceVersion(), 0x80000u);
  EXPECT_EQ(m->IsInterfaceVersionSupported(0x80000), 1);
  // Support is more than an upper bound: 0x70001 lies below the maximum of 0x80000 and is still
  // refused.
  EXPECT_EQ(m->IsInterfaceVersionSupported(0x70001), 0);
  EXPECT_EQ(m->GetCreator(), kNoCreator);
  EXPECT_EQ(m->GetFactory(), ZorvikServer::GetServerFactory());
  EXPECT_EQ(m->GetFactory(), m->GetFactory());
  platform::Singleton<ServerManager>::Destroy();
}

// The manager's Init starts the server: on a socket folder and data folder of
// the test's own, and any TCP port, so that tests running beside it in other
// processes keep theirs.
class ServerOnScratch : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    platform::SERVERSETTINGS settings = platform::DefaultSettings();
    settings.data_roots = {Root() + "/data"};
    settings.runtime_dir = Root() + "/run";
    settings.tcp_port = 0;
    // Has to precede Init, which starts the server on these settings; the paths above need the
    // scratch root that ScratchDir::SetUp prepares.
    ZorvikServer::SetServerSettings(settings);
  }
};

class ServerImplManagerInit : public ServerOnScratch {};

TEST_F(ServerImplManagerInit, SizesItsCacheAtInitOnce) {
  struct Case {
    uint16_t size;
    int16_t capacity;
  };
  // Zero selects the default of 100, 640 is kept, and larger sizes stop at 1950. 60000 does not
  // fit the signed 16-bit capacity (it would wrap to -5536), so it shows the limit is applied to
  // the unsigned value.
  for (const Case c : {Case{0, 100}, Case{640, 640}, Case{5000, 1950}, Case{60000, 1950}}) {
    ServerManager* m = ZorvikServer::GetServerImplManager();
    m->Init(0x80000, 0x80000, "zorvik", c.size, nullptr);
    EXPECT_EQ(m->IsActive(), 1);
    EXPECT_EQ(m->Capacity(), c.capacity) << c.size;
    // The next size needs a manager that has not been initialised yet.
    platform::Singleton<ServerManager>::Destroy();
  }
}

TEST(ServerFactory, MakesServerEngineObjectsForItsSlot) {
  std::unique_ptr<CZORVIK> base(ZorvikServer::GetServerFactory()->CreateBase(12, nullptr));
  // An assertion, because the lines below dereference the pointer; a null base fails here too.
  ASSERT_NE(dynamic_cast<ZorvikServer::CZVSERVER*>(base.get()), nullptr);
  EXPECT_EQ(base->GetBaseSlot(), 12);
  EXPECT_EQ(base->GetImplManager(), ZorvikServer::GetServerImplManager());
}

class ServerRegistration : public ServerOnScratch {
 protected:
  // After a complete run both managers are already gone; these calls matter when an assertion
  // leaves the test early.
  void TearDown() override {
    DestroyBaseManager();
    platform::Singleton<ServerManager>::Destroy();
    SetImplManagerSource(nullptr);
    ScratchDir::TearDown();
  }
};

// The service's start: register the server, initialise, open a base.
TEST_F(ServerRegistration, TheBaseManagerServesThroughTheServersManager) {
  ZorvikServer::RegisterServerImplementation();
  ZORVIKMANAGER* manager = CreateBaseManager();
  manager->RegisterImplManagers();
  // Registering twice must not add a duplicate: the count below stays 1.
  manager->RegisterImplManagers();
  ASSERT_EQ(manager->GetImplManagerNb(), 1);
  EXPECT_STREQ(manager->GetImplName(0), "server");
  manager->Init(0x80000, "zorvik", 0, nullptr);
  ServerManager* server = ZorvikServer::GetServerImplManager();
  EXPECT_EQ(server->IsActive(), 1);
  EXPECT_STREQ(server->GetAppName(), "zorvik");
  // The same object, not merely an equal one: state set through the base manager's Init is visible
  // on the singleton.
  EXPECT_EQ(manager->SelectImplType(kServerImplType), server);
  EXPECT_EQ(server->Capacity(), 100);  // the cache size 0 gives 100

  PATHREF path;
  std::strcpy(path.path, At("a.base").c_str());
  int16_t mode = 0;
  CZORVIK* base = manager->OpenBaseObject(1, &path, &mode);
  EXPECT_EQ(manager->FindBaseByPath(path.path), base);
  manager->CloseBase(0);

  // The last release stops the server and deletes its manager.
  manager->Release();
  EXPECT_EQ(GetBaseManager(), nullptr);
  EXPECT_EQ(platform::Singleton<ServerManager>::Peek(), nullptr);
}

}  // namespace
