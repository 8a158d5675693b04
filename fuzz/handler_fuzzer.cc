// Arbitrary requests of the record codes (7 to 24 and 108) and the lock
// codes (30 to 38 and 69) from one client,
// over a real local socket, to a session on a small database that starts
// afresh with each input: each request is read and served as the server
// reads and serves it, its replies drained. Afterwards every index must walk
// from its first entry to its last, meeting as many entries as it counts,
// and every record cell must read.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/cell_layouts.h"
#include "foundation/guarded.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/receive_request.h"
#include "server/server_state.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

constexpr uint32_t kVersions[] = {0x10000, 0x10002, 0x10004, 0x10006, 0x10007, 0x20001, 0x30000};
constexpr int16_t kCodes[] = {7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                              22, 23, 24, 30, 31, 32, 33, 34, 35, 36, 37, 38, 69, 108};
constexpr uint32_t kMaxBaseSize = 4 << 20;  // no input grows the file past it
constexpr int kRequestsPerInput = 64;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Two files: 32-byte records with a unique index and an index with
// duplicates, 48-byte records with a 16-byte unique key.
testdb::Description SmallDescription() {
  testdb::Description d;
  d.files = {{32, {}}, {48, {}}};
  d.indexes = {{0, 0x02, {{0, 4, 20}}}, {0, 0, {{4, 2, 20}}}, {1, 0x02, {{0, 16, 20}}}};
  d.size_classes = {16, 32, 64, 128, 256};
  d.aux.resize(d.files.size());
  d.min_size = 64 * 1024;
  return d;
}

// What lives as long as the process: the server's state, a local socket
// endpoint, one client and its connection on the server's side.
struct World {
  std::string folder;
  std::unique_ptr<SERVERSTATE> state;
  CCONNECTION* endpoint = nullptr;
  CCONNECTION* served = nullptr;
  int client = -1;
};

World& TheWorld() {
  static World* w = [] {
    auto* world = new World;
    // In memory where there is such a folder: every input makes a database.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    world->folder = (base / ("zvhandlerfuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(world->folder);
    platform::SERVERSETTINGS settings;
    settings.max_base_size = kMaxBaseSize;
    settings.runtime_dir = world->folder;
    world->state = std::make_unique<SERVERSTATE>(settings);
    ENDPOINTADDRESS address{kServerPipeName, world->folder, "127.0.0.1", 0};
    Check(CreateEndpoint(&world->endpoint, address, kPipeConnection) == 0);
    world->client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, world->endpoint->SocketPath().c_str(), sizeof addr.sun_path - 1);
    Check(::connect(world->client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    Check(WaitForClient(*world->endpoint) == 0);
    Check(NewConnection(&world->served, kPipeConnection) == 0);
    Check(AcceptClient(*world->endpoint, *world->served) == 0);
    ::fcntl(world->client, F_SETFL, O_NONBLOCK);
    return world;
  }();
  return *w;
}

void Drain(int fd) {
  uint8_t buffer[65536];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

class FuzzServer : public CZVSERVER {
 public:
  using CZVSERVER::CZVSERVER;
};

// Every index from its first entry to its last, as many entries as it
// counts; every record cell read.
void CheckDatabase(FuzzServer& db) {
  const auto& header = db.Header();
  for (int16_t index = 0; index < static_cast<int16_t>(header.index_count); ++index) {
    const int16_t file = db.GetIndexFile(index);
    std::vector<uint8_t> record(db.GetRecordLen(file));
    ZorvikCore::RECORDPOS pos;
    int32_t end = 0;
    uint32_t walked = 0;
    Check(GuardedStatus([&] { db.ReadFirst(index, record.data(), &pos, &end); }) == 0);
    while (end == 0) {
      ++walked;
      Check(walked <= 100000);
      Check(GuardedStatus([&] { db.ReadNext(index, record.data(), &pos, &end); }) == 0);
    }
    uint32_t count = 0;
    db.GetNbElem(file, index, &count);
    Check(walked == count);
  }
  uint32_t at = 0;
  std::vector<uint8_t> cell(16384);
  for (int step = 0; step < 100000; ++step) {
    uint16_t kind = 0, number = 0;
    int16_t size = 0;
    const short status = GuardedStatus([&] { db.GetDirect(&kind, &at, &size, cell.data(), &number); });
    if (status == 1) return;
    Check(status == 0);
  }
  Check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  const std::string path = w.folder + "/fuzz.zv";
  testdb::SaveDatabase(SmallDescription(), path);
  FuzzServer db(3, nullptr, nullptr);
  ZorvikCore::PATHREF ref;
  path.copy(ref.path, sizeof ref.path - 1);
  db.SetBasePath(&ref);
  Check(db.OpenBase(0) == 0);
  db.LeaveCall();
  // A few records for the requests to find.
  for (uint32_t k = 0; k < 8; ++k) {
    std::array<uint8_t, 48> r{};
    StoreU32BE(r.data(), k * 10);
    StoreU16BE(r.data() + 4, static_cast<uint16_t>(k % 3));
    ZorvikCore::RECORDPOS pos;
    const ZorvikCore::GUID site;
    Check(GuardedStatus([&] { db.WriteRecord(static_cast<int16_t>(k % 2), r.data(), &pos, &site, 0); }) == 0);
  }

  auto session = std::make_unique<CSESSION>();
  session->slot = 0;
  session->protocol_version = size ? kVersions[data[0] % std::size(kVersions)] : 0x30000;
  session->growth_size = size > 1 && (data[1] & 1) ? 102400 : 0;
  session->database = &db;
  db.AllocSessionFileLocks(*session);
  db.ResetSessionBaseLocks(*session);
  w.state->GlobalMutex().Wait(-1);
  db.AttachSession(*session);
  w.state->GlobalMutex().Signal();
  SetConnectionSession(*w.served, session.get());

  // Requests: {code selector, payload length, payload}.
  size_t at = 2;
  for (int n = 0; n < kRequestsPerInput && at + 2 <= size; ++n) {
    const int16_t code = kCodes[data[at] % std::size(kCodes)];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::vector<uint8_t> frame(4 + length);
    StoreU16BE(frame.data(), static_cast<uint16_t>(code));
    StoreU16BE(frame.data() + 2, static_cast<uint16_t>(length));
    std::memcpy(frame.data() + 4, data + at + 2, length);
    at += 2 + length;
    Check(::send(w.client, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()));
    int16_t request_code = 0, end_kind = 0;
    // Only a broken connection raises, and this one stays.
    const FAILINFO broken = CatchFailure([&] { ReceiveRequest(*w.served, *session, &request_code, &end_kind); });
    Check(broken.GetErreur() == 0 && end_kind == kEndNone);
    Drain(w.client);
  }
  SetConnectionSession(*w.served, nullptr);
  w.state->GlobalMutex().Wait(-1);
  db.DetachSession(*session);
  w.state->GlobalMutex().Signal();
  db.ReleaseRecordLocks(*session);
  db.ReleaseVracLocks(*session);
  db.ReleaseFileLocks(*session);
  db.ReleaseBaseLocks(*session);
  db.FreeSessionFileLocks(*session);
  CheckDatabase(db);
  Check(db.CloseBase() == 0);
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  return 0;
}
