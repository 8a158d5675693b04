// Byte streams of up to four clients against the whole server, started once
// per process as the program starts it, on settings in a scratch folder. An
// input is a list of pieces {byte: session in its low two bits; u16 length,
// big-endian; that many bytes}, each written as it is (lying lengths too) on
// that session's local-socket connection; the replies are read for a few
// milliseconds, and a session that waits (for a lock, for the rest of a
// frame) is left waiting. Each input starts on a fresh copy of a small
// database. When every connection has closed, the server must be back where
// it started within a bound: only the listening slots taken, no database
// open, every admission back, no file left in its folders, no descriptor
// left; a new client then opens the database and reads, and the file's
// every index passes the tree check. A failed check aborts.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stream_database.h"

#include "engine/base_manager.h"
#include "engine/czvlocal.h"
#include "engine/tree_report.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "platform/settings.h"
#include "server/event_log.h"
#include "server/ntserv_module.h"
#include "server/server_impl_manager.h"
#include "server/server_start.h"
#include "server/server_state.h"
#include "server/session_table.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
namespace fs = std::filesystem;

constexpr size_t kSessions = 4;
constexpr size_t kMaxPieces = 64;
constexpr int kReplyMs = 3;         // the quiet that ends a piece's replies
constexpr int kSettleSeconds = 10;  // for the server to end every session
constexpr int kTablesQuietMs = 30;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "stream fuzzer: %s\n", what);
  std::abort();
}

// The log's entries go nowhere: the system log would open a descriptor of
// its own on first use.
class Discard : public EVENTSINK {
 public:
  void Write(const EVENTENTRY&) override {}
};

// The descriptors a session or a database could leave: sockets, events,
// files (libFuzzer's own pipes and /dev/null come and go).
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(e.path(), ignored).string();
    n += target.rfind("socket:", 0) == 0 || target.rfind("anon_inode:", 0) == 0 || target.rfind("/dev/shm", 0) == 0 ||
         target.rfind("/tmp", 0) == 0;
  }
  return n;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Server {
  std::string folder, data, run, pipe, database;
  std::vector<uint8_t> image;  // the database every input starts from
  size_t listening = 0;
  size_t descriptors = 0;
  std::vector<std::string> run_entries;
};

int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(fd >= 0, "no socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  Require(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "no connection");
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// Reads whatever comes until the connection is quiet for `quiet_ms`;
// false once the server has closed it.
bool DrainReplies(int fd, int quiet_ms) {
  uint8_t buffer[65536];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) return true;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
  }
}

// Writes what the server takes within a few milliseconds: a session that
// does not read (it waits) leaves the rest unsent.
void Write(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      p += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd q{fd, POLLOUT, 0};
    if (::poll(&q, 1, kReplyMs) <= 0) return;
  }
}

size_t UsedSlots() {
  SESSIONTABLE& table = GetServerState()->Sessions();
  platform::CSYNCWAITER hold(table.Mutex(), 1);
  size_t used = 0;
  for (uint16_t slot = 0; slot < kSessionSlots; ++slot) used += table.State(slot) != kSlotFree;
  return used;
}

// What ends every session: only the listeners' slots, no database open,
// every admission back, no descriptor more than at the start.
bool Settled(const Server& s) {
  return UsedSlots() == s.listening && ZorvikCore::GetBaseManager()->GetOpenBaseNb() == 0 &&
         GetServerState()->Admissions().Free() == kSessionAdmissions && OpenDescriptors() <= s.descriptors;
}

void WaitSettled(const Server& s) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
  while (!Settled(s)) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "stream fuzzer: %zu slots of %zu, %d databases open, %d admissions, %zu descriptors of %zu\n",
                   UsedSlots(), s.listening, ZorvikCore::GetBaseManager()->GetOpenBaseNb(),
                   GetServerState()->Admissions().Free(), OpenDescriptors(), s.descriptors);
      Require(false, "sessions, databases, admissions or descriptors left");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Require(Entries(s.data) == std::vector<std::string>{streamfuzz::kDatabaseName}, "a file left beside the database");
  Require(Entries(s.run) == s.run_entries, "a file left in the runtime folder");
}

// One request and its reply: the reply's status, or none when no whole
// reply came in time. With `quiet_ms`, bytes after the reply (an open's
// tables, which come with it) are read until the connection is quiet.
std::optional<int16_t> Ask(int fd, const std::vector<uint8_t>& frame, int quiet_ms = 0) {
  Write(fd, frame.data(), frame.size());
  std::vector<uint8_t> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
  while (std::chrono::steady_clock::now() < end) {
    if (got.size() >= 6 && got.size() >= 4u + LoadU16BE(got.data() + 2)) {
      Require(quiet_ms == 0 || DrainReplies(fd, quiet_ms), "the connection closed after a reply");
      return static_cast<int16_t>(LoadU16BE(got.data() + 4));
    }
    uint8_t buffer[4096];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return std::nullopt;
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  return std::nullopt;
}

Server& TheServer() {
  static Server* s = [] {
    auto* server = new Server;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    server->folder = (base / ("zvstreamfuzz-" + std::to_string(getpid()))).string();
    server->data = server->folder + "/data";
    server->run = server->folder + "/run";
    server->database = server->data + "/" + streamfuzz::kDatabaseName;
    fs::create_directories(server->data);
    server->image = streamfuzz::MakeDatabase(server->folder + "/image.zv");
    SetEventSink(new Discard);
    platform::SERVERSETTINGS settings = platform::DefaultSettings();
    settings.data_roots = {server->data};
    settings.runtime_dir = server->run;
    settings.tcp_address = "127.0.0.1";
    settings.tcp_port = 0;
    settings.source = "fuzz";
    SetServerSettings(settings);
    RegisterServerImplementation();
    ZorvikCore::ZORVIKMANAGER* manager = ZorvikCore::CreateBaseManager();
    manager->RegisterImplManagers();
    manager->Init(kServerInterfaceVersion, "zorvik", 0, nullptr);
    server->pipe = ServerPipePath();
    Require(!server->pipe.empty(), "no local socket");
    server->listening = UsedSlots();
    {
      std::ofstream out(server->database, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(server->image.data()), static_cast<std::streamsize>(server->image.size()));
    }
    {
      const int fd = Connect(server->pipe);
      Require(Ask(fd, streamfuzz::ConnectFrame()) == 0, "the first client cannot connect");
      Require(Ask(fd, streamfuzz::OpenFrame(), kTablesQuietMs) == 0, "the first client cannot open");
      ::close(fd);
    }
    // The first client's session ends: then nothing is left but the server.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
    while (UsedSlots() != server->listening || ZorvikCore::GetBaseManager()->GetOpenBaseNb() != 0) {
      Require(std::chrono::steady_clock::now() < end, "the first client's session does not end");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server->descriptors = OpenDescriptors();
    server->run_entries = Entries(server->run);
    return server;
  }();
  return *s;
}

// A new client connects, opens the database, reads its first record and
// closes it.
void CheckServed(const Server& s) {
  const int fd = Connect(s.pipe);
  Require(Ask(fd, streamfuzz::ConnectFrame()) == 0, "a new client cannot connect");
  Require(Ask(fd, streamfuzz::OpenFrame(), kTablesQuietMs) == 0, "a new client cannot open");
  // A stream may have deleted every record: any answer is a read.
  Require(Ask(fd, streamfuzz::Frame(9, {0, 0, 0, 1})).has_value(), "a new client cannot read");
  Require(Ask(fd, streamfuzz::Frame(4, {})) == 0, "a new client cannot close");
  ::close(fd);
  WaitSettled(s);
}

void CheckTrees(const Server& s) {
  ZorvikCore::ZorvikFile::CZVLOCAL engine(3, nullptr);
  ZorvikCore::PATHREF ref;
  s.database.copy(ref.path, sizeof ref.path - 1);
  engine.SetBasePath(&ref);
  Require(GuardedStatus([&] { engine.OpenBase(1); }) == 0, "the file does not open");
  engine.LeaveCall();
  for (int16_t index = 0; index < streamfuzz::kIndexCount; ++index) {
    ZorvikCore::TreeReport report;
    Require(GuardedStatus([&] { engine.CheckIndexTree(index, report); }) == 0 && report.Clean(),
            "an index fails the tree check");
  }
  Require(GuardedStatus([&] { engine.CloseBase(); }) == 0, "the file does not close");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server& s = TheServer();
  fs::remove(s.database + "-wal");
  {
    std::ofstream out(s.database, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.image.data()), static_cast<std::streamsize>(s.image.size()));
  }
  std::array<int, kSessions> fds;
  fds.fill(-1);
  size_t at = 0;
  for (size_t piece = 0; piece < kMaxPieces && at + 3 <= size; ++piece) {
    const size_t session = data[at] & (kSessions - 1);
    const size_t length = std::min<size_t>(LoadU16BE(data + at + 1), size - at - 3);
    const uint8_t* bytes = data + at + 3;
    at += 3 + length;
    if (fds[session] < 0) fds[session] = Connect(s.pipe);
    Write(fds[session], bytes, length);
    for (int& fd : fds)
      if (fd >= 0 && !DrainReplies(fd, fd == fds[session] ? kReplyMs : 0)) {
        ::close(fd);
        fd = -1;
      }
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  WaitSettled(s);
  CheckServed(s);
  CheckTrees(s);
  return 0;
}
