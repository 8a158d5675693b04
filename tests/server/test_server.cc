#include "test_server.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "engine/base_manager.h"
#include "server/server_impl_manager.h"
#include "server/server_start.h"
#include "server/server_state.h"

namespace zvtest {

using namespace ZorvikCore::ZorvikServer;

namespace {

// The server's engine objects without the server's start.
class TestImplManager : public ZorvikCore::ZORVIKIMPLMANAGER {
 public:
  const char* GetDescription() override { return "test server"; }
  const char* GetName() override { return "server"; }
  uint32_t GetVersion() override { return ZorvikCore::ZorvikServer::ZORVIKIMPLMANAGER::kServerVersion; }
  uint16_t GetType() override { return ZorvikCore::kServerImplType; }
  ZorvikCore::ZORVIKIMPLFACTORY* GetFactory() override { return GetServerFactory(); }
};

}  // namespace

TestServer::TestServer(const std::string& scratch) : TestServer(scratch, Options()) {}

TestServer::TestServer(const std::string& scratch, Options options) : options_(std::move(options)) {
  const std::string conf = scratch + "/zorvik.conf";
  std::ofstream(conf) << "; written by the test server\n"
                      << "[server]\n"
                      << "data_roots = "
                      << (options_.data_roots.empty() ? scratch + "/data" : options_.data_roots) << "\n"
                      << "runtime_dir = " << scratch << "/run\n"
                      << "tcp_address = 127.0.0.1\n"
                      << "tcp_port = 0\n";
  if (!options_.guest_user.empty())
    std::ofstream(conf, std::ios::app) << "guest_user = " << options_.guest_user << "\n";
  if (options_.max_base_size)
    std::ofstream(conf, std::ios::app) << "max_base_size = " << options_.max_base_size << "\n";
  std::ofstream(conf, std::ios::app) << options_.more_settings;
  std::string error;
  if (!platform::LoadSettings(conf, &settings_, &error)) throw std::runtime_error(error);
  if (!ZorvikCore::GetBaseManager()) {
    ZorvikCore::SetImplManagerSource([]() -> ZorvikCore::ZORVIKIMPLMANAGER* { return new TestImplManager; });
    ZorvikCore::ZORVIKMANAGER* manager = ZorvikCore::CreateBaseManager();
    manager->RegisterImplManagers();
    manager->Init(ZorvikCore::kMaxInterfaceVersion, "zorvik", 0, nullptr);
    if (GetServerImplManager()->Capacity() == 0) GetServerImplManager()->SetCapacity(100);
    own_base_manager_ = true;
  }
  previous_sink_ = SetEventSink(&log_);
  sink_installed_ = true;
  SetServerSettings(settings_);
  SetServerRequestTable(options_.table);
  SetServerObserver(this);
  if (int16_t status = ServerStart("tests")) {
    Stop();
    throw std::runtime_error("server start: " + std::to_string(status));
  }
  running_ = true;
  pipe_path_ = ServerPipePath();
  status_path_ = ServerStatusPath();
  port_ = ServerTcpPort();
  adsp_status_ = ServerAdspStatus();
  if (port_ == 0) {
    Stop();
    throw std::runtime_error("no tcp endpoint");
  }
}

TestServer::~TestServer() { Stop(); }

SERVERSTATE& TestServer::State() { return *GetServerState(); }

void TestServer::SessionCreated(CSESSION& session) {
  if (options_.prepare) options_.prepare(session);
}

void TestServer::ClientRefused() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++refused_;
}

void TestServer::RequestServed(int16_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_.push_back(status);
}

void TestServer::SessionEnded(int16_t code, int16_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  ends_.push_back({code, kind});
  changed_.notify_all();
}

size_t TestServer::Refused() {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

std::vector<int16_t> TestServer::Statuses() {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

bool TestServer::WaitForEnds(size_t count, std::vector<End>* ends, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool done = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [&] { return ends_.size() >= count; });
  if (ends) *ends = ends_;
  return done;
}

void TestServer::Stop() {
  if (running_) ServerStop();
  running_ = false;
  if (own_base_manager_) {
    ZorvikCore::DestroyBaseManager();
    ZorvikCore::SetImplManagerSource(nullptr);
    own_base_manager_ = false;
  }
  SetServerObserver(nullptr);
  SetServerRequestTable(nullptr);
  if (sink_installed_) SetEventSink(previous_sink_);
  sink_installed_ = false;
}

}  // namespace zvtest
