/*
 * Runs a server inside the test process. The constructor writes and loads the settings, makes the
 * server state and, if needed, a base manager, then opens the endpoints and starts a Listen thread
 * for each one in endpoints_. Listen gives an accepted client a session and a slot and starts a
 * Serve thread, which takes requests until ReceiveRequest raises. What these threads share with
 * the test, such as clients_, statuses_ and ends_, is guarded by mutex_. Stop ends the listeners
 * before the sessions, so that no new session can appear while it joins them.
 */
#include "test_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "engine/base_manager.h"
#include "foundation/failinfo.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/receive_request.h"
#include "server/server_impl_manager.h"
#include "server/server_state.h"
#include "server/session_teardown.h"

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
  // Each temporary stream closes at the end of its statement, so the file is complete on disk when
  // LoadSettings reads it.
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
  // These come last because they may open new sections, and a key written after them would no
  // longer belong to [server].
  std::ofstream(conf, std::ios::app) << options_.more_settings;
  std::string error;
  if (!platform::LoadSettings(conf, &settings_, &error)) throw std::runtime_error(error);
  state_ = std::make_unique<SERVERSTATE>(settings_);
  // A manager that already exists is used as it is, and own_base_manager_ stays false so that Stop
  // does not destroy it.
  if (!ZorvikCore::GetBaseManager()) {
    ZorvikCore::SetImplManagerSource([]() -> ZorvikCore::ZORVIKIMPLMANAGER* { return new TestImplManager; });
    ZorvikCore::ZORVIKMANAGER* manager = ZorvikCore::CreateBaseManager();
    manager->RegisterImplManagers();
    manager->Init(ZorvikCore::kMaxInterfaceVersion, "zorvik", 0, nullptr);
    if (GetServerImplManager()->Capacity() == 0) GetServerImplManager()->SetCapacity(100);
    own_base_manager_ = true;
  }

  CCONNECTION* pipe = nullptr;
  ENDPOINTADDRESS address{kServerPipeName, settings_.runtime_dir, settings_.tcp_address,
                          settings_.tcp_port};
  if (int16_t status = CreateEndpoint(&pipe, address, kPipeConnection))
    throw std::runtime_error("pipe endpoint: " + std::to_string(status));
  pipe_path_ = pipe->SocketPath();
  endpoints_.push_back(pipe);
  CCONNECTION* adsp = nullptr;
  // A failure is recorded and not raised, and this endpoint never enters endpoints_, so no thread
  // listens on it.
  adsp_status_ = CreateEndpoint(&adsp, address, kAdspConnection);
  CCONNECTION* tcp = nullptr;
  if (int16_t status = CreateEndpoint(&tcp, address, kTcpConnection)) {
    // An exception that leaves the constructor keeps the destructor from running, so the pipe
    // endpoint is closed here.
    CloseEndpoint(pipe);
    throw std::runtime_error("tcp endpoint: " + std::to_string(status));
  }
  port_ = tcp->Port();
  endpoints_.push_back(tcp);
  for (CCONNECTION* endpoint : endpoints_) {
    uint16_t slot = 0;
    // Only slots really obtained are remembered, since Stop frees every one in the list.
    if (AllocSlot(endpoint, &slot) == 0) endpoint_slots_.push_back(slot);
  }
  // The listeners start last because they use the state, settings and slots prepared above.
  for (CCONNECTION* endpoint : endpoints_) listeners_.emplace_back([this, endpoint] { Listen(endpoint); });
}

TestServer::~TestServer() { Stop(); }

void TestServer::Listen(CCONNECTION* listening) {
  while (WaitForClient(*listening) == 0) {
    CCONNECTION* connection = nullptr;
    if (NewConnection(&connection, listening->Kind())) continue;
    if (AcceptClient(*listening, *connection)) {
      FreeConnection(connection);
      continue;
    }
    auto* session = new CSESSION;
    SetConnectionSession(*connection, session);
    if (AllocSlot(connection, &session->slot) != 0) {
      {
        // The inner block releases the mutex before the teardown, which needs no lock here.
        std::lock_guard<std::mutex> lock(mutex_);
        ++refused_;
      }
      TeardownSession(connection);
      continue;
    }
    if (options_.prepare) options_.prepare(*session);
    std::lock_guard<std::mutex> lock(mutex_);
    // Stop may have begun while this client was being accepted. Check and insertion share one
    // lock, so either the client is in clients_ for Stop to disconnect, or it is torn down here
    // and gets no thread.
    if (stopped_) {
      TeardownSession(connection);
      break;
    }
    clients_.push_back(connection);
    sessions_.emplace_back([this, connection, session] { Serve(connection, session); });
  }
}

void TestServer::Serve(CCONNECTION* connection, CSESSION* session) {
  const REQUESTTABLE& table = options_.table ? *options_.table : RequestTable();
  // The Signal after the teardown gives this back, so a session holds its admission from before
  // its first request until it is gone.
  state_->Admissions().Wait(-1);
  state_->Sessions().StoreCurrentThreadId(session->slot);
  End end{0, 0};
  while (true) {
    int16_t code = 0, kind = 0;
    try {
      // A status that is returned, zero or not, is only recorded and the loop goes on; an
      // exception is the one way out.
      int16_t status = ReceiveRequest(*connection, *session, &code, &kind, table);
      std::lock_guard<std::mutex> lock(mutex_);
      statuses_.push_back(status);
    } catch (const FAILINFO& e) {
      // A zero message falls back to the error code. The kind is what ReceiveRequest had set
      // before it raised, or 0.
      end = {e.GetMsg() ? e.GetMsg() : e.GetErreur(), kind};
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The connection leaves the list before it is torn down, as Stop disconnects everything in
    // clients_ under the same mutex and must not meet one already freed.
    clients_.erase(std::find(clients_.begin(), clients_.end(), connection));
  }
  TeardownSession(connection);
  state_->Admissions().Signal();
  std::lock_guard<std::mutex> lock(mutex_);
  // The end is recorded after the teardown, so once WaitForEnds has counted a session, its
  // teardown is complete.
  ends_.push_back(end);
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
  // The ends are copied on a timeout too, so a failing test can show how far it came.
  if (ends) *ends = ends_;
  return done;
}

void TestServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call returns at once, as when the destructor follows an explicit Stop.
    if (stopped_) return;
    stopped_ = true;
  }
  for (CCONNECTION* endpoint : endpoints_) DisconnectConnection(*endpoint);
  // After these joins nothing can add to clients_ or sessions_.
  for (std::thread& t : listeners_) t.join();
  std::vector<std::thread> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (CCONNECTION* client : clients_) DisconnectConnection(*client);
    // The threads are moved out so that they are joined without the mutex, which Serve needs in
    // order to finish.
    sessions.swap(sessions_);
  }
  for (std::thread& t : sessions) t.join();
  for (CCONNECTION* endpoint : endpoints_) CloseEndpoint(endpoint);
  endpoints_.clear();
  for (uint16_t slot : endpoint_slots_) FreeSlot(slot);
  endpoint_slots_.clear();
  if (own_base_manager_) {
    ZorvikCore::DestroyBaseManager();
    ZorvikCore::SetImplManagerSource(nullptr);
    own_base_manager_ = false;
  }
}

}  // namespace zvtest
