// The program zorvik as a child process: its settings file in a scratch
// folder, standard error on a pseudo-terminal (where its log shows), the
// service manager's notification socket set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "status_client.h"
#include "test_client.h"

namespace {

using zvtest::StatusClient;
using zvtest::TestClient;

using Clock = std::chrono::steady_clock;

std::string UserName() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "nobody";
}

// One run of the program; killed at the end if it still runs.
class Program {
 public:
  // `max_files`: the child's limit of open descriptors, 0 for the default.
  Program(const std::vector<std::string>& args, const std::string& notify_path, rlim_t max_files = 0) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    // ptsname returns a static buffer, so the name is copied at once, and before the fork, for the
    // child to open.
    const std::string slave = ptsname(master_);
    if (!notify_path.empty()) {
      // The socket is bound before the fork, so the child's first message already has a receiver.
      notify_ = socket(AF_UNIX, SOCK_DGRAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      // The path must be shorter than sun_path: it is cut here to leave the terminating zero,
      // while the child gets the full string in its environment.
      notify_path.copy(a.sun_path, sizeof a.sun_path - 1);
      // bind fails on a path that exists, so a socket file left by an earlier Program in the same
      // folder goes first.
      unlink(notify_path.c_str());
      EXPECT_EQ(bind(notify_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    std::vector<char*> argv;
    std::vector<std::string> all = {ZORVIK_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into the strings of `all`, so this loop runs after the last insertion;
    // growing the vector later would leave them dangling.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int err = open(slave.c_str(), O_RDWR | O_NOCTTY);
      dup2(err, STDERR_FILENO);
      // Set in the child, so the test process keeps its own limit. The limit survives execv and
      // thus holds for the program.
      if (max_files) {
        const rlimit limit{max_files, max_files};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      if (notify_path.empty()) {
        unsetenv("NOTIFY_SOCKET");
      } else {
        setenv("NOTIFY_SOCKET", notify_path.c_str(), 1);
      }
      execv(argv[0], argv.data());
      // Reached just when execv fails. _exit leaves without running the test process's exit
      // handlers in the forked copy, and Exit then reports 127.
      _exit(127);
    }
  }
  ~Program() {
    // The check on pid_ matters after a failed fork: kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (notify_ >= 0) close(notify_);
  }

  // The exit status within the time, or none.
  std::optional<int> Exit(int seconds = 5) {
    // Polls instead of blocking, for two reasons: the deadline can be kept, and the terminal is
    // emptied meanwhile. A child with much to log would otherwise block on a full terminal buffer
    // and not reach its exit.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // Takes what the child wrote between the last read and its end, so Log() is complete
        // enough to check after a status is returned.
        ReadLog(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadLog(20);
    }
    return std::nullopt;
  }
  // Call it before Exit has returned a status; after that the pid is reaped and may belong to
  // another process.
  void Signal(int signal) { kill(pid_, signal); }
  // The next message to the service manager, or empty.
  std::string Notification(int seconds = 10) {
    // Without a notify path the descriptor is -1, which poll ignores, so the call waits out its
    // time and returns empty.
    pollfd p{notify_, POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (poll(&p, 1, 20) == 1) {
        char buffer[256];
        const ssize_t n = recv(notify_, buffer, sizeof buffer, 0);
        // One datagram is one message, so READY=1 and STOPPING=1 arrive in separate calls even if
        // both are already queued.
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
      }
      ReadLog(0);
    }
    return {};
  }
  // Waits until the log holds a line matching `pattern`; its first group.
  std::optional<std::string> WaitForLine(const std::string& pattern, int seconds = 10) {
    const std::regex re(pattern);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The search comes before the read, so a line collected earlier, for example by Notification,
    // is found at once. It covers the whole log from its start: a pattern that already matched
    // will match again and cannot show that a second such entry came.
    do {
      std::smatch m;
      if (std::regex_search(log_, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
      ReadLog(20);
    } while (Clock::now() < end);
    return std::nullopt;
  }
  const std::string& Log() const { return log_; }

 private:
  // Waits up to the timeout for the first piece, then takes just what is already there, since
  // timeout_ms drops to 0. A steady writer can therefore hold the loop longer than the timeout.
  void ReadLog(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) == 1) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      // On Linux the read fails once the last descriptor of the slave side is closed, while poll
      // keeps reporting the hang-up. Without this return the loop would spin.
      if (n <= 0) return;
      log_.append(buffer, static_cast<size_t>(n));
      timeout_ms = 0;
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int notify_ = -1;
  bool exited_ = false;
  std::string log_;
};

class ProgramRun : public zvtest::ScratchDir {
 protected:
  // Rewrites the same file on each call, so one test has one current configuration. Port 0 lets
  // the system choose, which is why ConnectBoth reads the port from the log. `extra` follows the
  // [server] keys and belongs to that section unless it opens another.
  std::string Conf(const std::string& extra = "", const std::string& runtime = "") {
    const std::string path = Root() + "/zorvik.conf";
    std::ofstream(path) << "; a test's settings\n[server]\n"
                        << "data_roots = " << Root() << "/data\n"
                        << "runtime_dir = " << (runtime.empty() ? Root() + "/run" : runtime) << "\n"
                        << "tcp_address = 127.0.0.1\ntcp_port = 0\n"
                        << "guest_user = " << UserName() << "\n"
                        << extra;
    // The result is ignored because the folder may exist already, as when the example application
    // has put a database there.
    mkdir((Root() + "/data").c_str(), 0750);
    return path;
  }
  std::string Notify() const { return Root() + "/notify"; }
  // Waits for the server's start, then connects alice over TCP and bob over
  // the local socket, each one's connection entry written before the next
  // (an entry follows its reply).
  void ConnectBoth(Program& server, std::optional<TestClient>* tcp,
                   std::optional<TestClient>* local) {
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
    // otherwise they would go on to use empty optionals.
    ASSERT_EQ(server.Notification(), "READY=1") << server.Log();
    const std::optional<std::string> port = server.WaitForLine("tcp: listening on 127\\.0\\.0\\.1:([0-9]+)");
    ASSERT_TRUE(port.has_value()) << server.Log();
    tcp->emplace(TestClient::Tcp(static_cast<uint16_t>(std::stoi(*port))));
    ASSERT_TRUE(zvtest::ConnectAs(**tcp, "alice", "poste-tcp").has_value());
    ASSERT_TRUE(server.WaitForLine("Connexion avec 'poste-tcp'").has_value()) << server.Log();
    local->emplace(TestClient::Local(Root() + "/run/Server"));
    ASSERT_TRUE(zvtest::ConnectAs(**local, "bob", "poste-local").has_value());
    ASSERT_TRUE(server.WaitForLine("Connexion avec 'poste-local'").has_value()) << server.Log();
  }
};

// Where each entry stands in the log, in the order given; false when one is
// missing or out of order.
bool InOrder(const std::string& log, const std::vector<std::string>& parts) {
  // Each search starts behind the previous match, so a part listed twice needs two separate
  // entries in the log. Other entries may stand between the parts.
  size_t at = 0;
  for (const std::string& p : parts) {
    at = log.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

class ProgramStops : public ProgramRun, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramStops, ServesUntilItsSignalThenStopsCleanly) {
  Program server({"--config", Conf()}, Notify());
  std::optional<TestClient> tcp_client, local_client;
  ASSERT_NO_FATAL_FAILURE(ConnectBoth(server, &tcp_client, &local_client));
  TestClient& tcp = *tcp_client;
  TestClient& local = *local_client;

  StatusClient monitor(Root() + "/run/Status");
  auto snapshot = monitor.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  // Both clients are connected by now, yet the snapshot is empty: a connection without an open
  // database is not listed.
  EXPECT_TRUE(snapshot->empty());
  // `monitor` is still connected at this point, and the second status client is expected to be
  // closed by the server.
  StatusClient second(Root() + "/run/Status");
  EXPECT_TRUE(second.SeesEnd());

  tcp.Close();
  // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
  // the c of "connexion" is one. This wait also fixes the order checked below: the TCP client's
  // departure is logged before the signal, the local client's during the stop.
  ASSERT_TRUE(server.WaitForLine("40000105 D\xC3\xA9" "connexion 'poste-tcp'").has_value()) << server.Log();
  const auto begin = Clock::now();
  server.Signal(GetParam());
  EXPECT_EQ(server.Notification(), "STOPPING=1");
  EXPECT_EQ(server.Exit(5), 0) << server.Log();
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
  // The local client was left connected on purpose, so the stop has a live connection to end.
  EXPECT_TRUE(local.SeesEnd());
  EXPECT_TRUE(InOrder(server.Log(), {"40000100 D", "40000103 Connexion avec 'poste-tcp'",
                                     "40000103 Connexion avec 'poste-local'. uid=" +
                                         std::to_string(getuid()),
                                     "40000105 D\xC3\xA9" "connexion 'poste-tcp'",
                                     "40000105 D\xC3\xA9" "connexion 'poste-local'",
                                     "40000101 Arr\xC3\xAAt de Serveur Korvel."}))
      << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStops, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

struct BadStart {
  // A plain function pointer, so the lambdas in the table can capture nothing and get the fixture
  // and its folder as arguments.
  const char* name;
  // Writes what the start meets; answers the arguments.
  std::vector<std::string> (*prepare)(ProgramRun& run, const std::string& root);
  const char* logged;  // a part of the line that says why
};

class ProgramBadStarts : public ProgramRun, public ::testing::WithParamInterface<BadStart> {
 public:
  // Makes the protected Conf reachable from the table's lambdas, which are outside the class.
  std::string ConfWith(const std::string& extra, const std::string& runtime = "") {
    return Conf(extra, runtime);
  }
};

const BadStart kBadStarts[] = {
    {"MalformedSettings",
     [](ProgramRun&, const std::string& root) -> std::vector<std::string> {
       // The bad value stands on the second line of the file, hence the 2 in the expected text.
       std::ofstream(root + "/bad.conf") << "[server]\ntcp_port = many\n";
       return {"--config", root + "/bad.conf"};
     },
     "bad.conf:2:"},
    {"MissingSettingsFile",
     [](ProgramRun&, const std::string& root) -> std::vector<std::string> {
       return {"--config", root + "/none.conf"};
     },
     "none.conf"},
    {"UnknownOption",
     [](ProgramRun&, const std::string&) -> std::vector<std::string> { return {"--port", "1"}; },
     "unknown option '--port'"},
    {"OptionWithoutItsValue",
     [](ProgramRun&, const std::string&) -> std::vector<std::string> { return {"--config"}; },
     "option --config needs a value"},
    {"RuntimeFolderCannotBeMade",
     [](ProgramRun& run, const std::string& root) -> std::vector<std::string> {
       // A regular file stands where the runtime path needs a folder, so root/file/run cannot be
       // created. The expected text stops after -30 and leaves the rest of the error number open.
       std::ofstream(root + "/file") << "x";
       return {"--config", static_cast<ProgramBadStarts&>(run).ConfWith("", root + "/file/run")};
     },
     "C0000107 Erreur [-30"},
    {"SocketPathTooLong",
     [](ProgramRun& run, const std::string& root) -> std::vector<std::string> {
       // A folder name of 120 characters already exceeds the 108 bytes Linux gives a local socket
       // path, whatever the length of the root.
       return {"--config",
               static_cast<ProgramBadStarts&>(run).ConfWith("", root + "/" + std::string(120, 'r'))};
     },
     "C0000107 Erreur [-3206]"},
};

TEST_P(ProgramBadStarts, ExitsWithOneAfterSayingWhy) {
  const std::vector<std::string> args = GetParam().prepare(*this, Root());
  Program server(args, Notify());
  EXPECT_EQ(server.Exit(10), 1) << server.Log();
  EXPECT_NE(server.Log().find(GetParam().logged), std::string::npos) << server.Log();
  // Entry 40000100 is the one the successful runs log first among those checked, so its absence
  // shows that the failure came before the server announced itself.
  EXPECT_EQ(server.Log().find("40000100"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramBadStarts, ::testing::ValuesIn(kBadStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramRun, ASecondServerOnTheSameSocketsFailsAndLeavesTheFirstServing) {
  const std::string conf = Conf();
  Program first({"--config", conf}, Notify());
  ASSERT_EQ(first.Notification(), "READY=1");
  // Both processes read the same file and so share the runtime folder; with port 0 their TCP ports
  // do not collide. The second gets no notify path because its constructor would unlink and rebind
  // the socket the first one reports to.
  Program second({"--config", conf}, "");
  EXPECT_EQ(second.Exit(10), 1) << second.Log();
  EXPECT_NE(second.Log().find("C0000107 Erreur [-3231]"), std::string::npos) << second.Log();
  // A new connection through the path, after the second has ended, shows that the failed start did
  // not remove or replace the first server's socket.
  TestClient local = TestClient::Local(Root() + "/run/Server");
  EXPECT_TRUE(zvtest::ConnectAs(local, "u", "s").has_value());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Exit(5), 0) << first.Log();
}

}  // namespace

namespace {

TEST_F(ProgramRun, AnAcceptShortOfDescriptorsPausesAndTheServerGoesOn) {
  // The limit of 40 is below the 60 clients opened further down and also has to cover the server's
  // own files and sockets, so it runs out before the last client.
  Program server({"--config", Conf()}, Notify(), 40);
  ASSERT_EQ(server.Notification(), "READY=1") << server.Log();
  // More clients than descriptors: the accepts that find none fail, are
  // logged, and the listener waits before the next.
  std::vector<TestClient> clients;
  for (int i = 0; i < 60; ++i) clients.push_back(TestClient::Local(Root() + "/run/Server"));
  ASSERT_TRUE(server.WaitForLine("C0000107 Erreur \\[-3004\\]").has_value()) << server.Log();
  clients.clear();
  // Once they are gone, a client is served again.
  bool served = false;
  // Retries because the server needs time to notice the closed clients and to end its pause; a
  // single attempt could fail during recovery.
  for (int i = 0; i < 100 && !served; ++i) {
    TestClient c = TestClient::Local(Root() + "/run/Server");
    served = zvtest::ConnectAs(c, "u", "s").has_value();
  }
  EXPECT_TRUE(served) << server.Log();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Exit(10), 0) << server.Log();
}

}  // namespace

namespace {

// Runs a program to its end with its output dropped; its exit status.
int RunToEnd(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Any death by signal gives plain 128, without the signal number, since the caller just compares
  // the result with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Reads what the server sends until it is quiet: the tables after an
// open's head.
void Drain(TestClient& c) {
  pollfd p{c.Descriptor(), POLLIN, 0};
  char buffer[4096];
  // Ends after 300 ms of silence, at the end of the stream or on an error. Bytes left unread would
  // be taken for the start of the next reply, such as the one to the close request.
  while (poll(&p, 1, 300) == 1 && recv(c.Descriptor(), buffer, sizeof buffer, 0) > 0) {
  }
}

// Opens the database at the client path: the status of the reply.
int16_t OpenOver(TestClient& c, const std::string& path) {
  c.Send(zvtest::EncodeRequest(3, {zvtest::Text(path, 260), zvtest::U16(0)}));
  std::optional<zvtest::WireReply> r = c.Read();
  // A missing reply or one with another code gives 1, so a caller that expects 0 fails without a
  // separate check.
  if (!r || r->code != 3) return 1;
  if (r->status == 0) Drain(c);
  return r->status;
}

TEST_F(ProgramRun, OpensOverBothTransportsAndTheStatusSocketShowsWho) {
  // The example application makes the database, as `make run` does.
  ASSERT_EQ(RunToEnd({ZORVIK_CUSTOMERS, Root() + "/data"}), 0);
  Program server({"--config", Conf()}, Notify());
  std::optional<TestClient> tcp_client, local_client;
  ASSERT_NO_FATAL_FAILURE(ConnectBoth(server, &tcp_client, &local_client));
  TestClient& tcp = *tcp_client;
  TestClient& local = *local_client;

  StatusClient monitor(Root() + "/run/Status");
  auto snapshot = monitor.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->empty());

  // The client names the database relative to the data root. The log shows the full path, while
  // the status entry keeps the name the client sent.
  const std::string full = Root() + "/data/customers.zv";
  ASSERT_EQ(OpenOver(tcp, "customers.zv"), 0);
  ASSERT_TRUE(server.WaitForLine("40000104 Ouverture de '" + full + "'").has_value()) << server.Log();
  snapshot = monitor.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->size(), 1u);
  EXPECT_EQ((*snapshot)[0].state, 1);
  EXPECT_EQ((*snapshot)[0].user, "alice");
  EXPECT_EQ((*snapshot)[0].station, "poste-tcp");
  EXPECT_EQ((*snapshot)[0].database, "customers.zv");

  ASSERT_EQ(OpenOver(local, "customers.zv"), 0);
  snapshot = monitor.Snapshot();
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->size(), 2u);
  // The entries are expected in the order of the opens: alice stays at 0 and bob, who opened
  // second, is at 1.
  EXPECT_EQ((*snapshot)[1].user, "bob");

  // Both close their database; one leaves, the other stays until the stop.
  for (TestClient* c : {&tcp, &local}) {
    std::optional<zvtest::WireReply> closed = c->Call(4, {});
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->status, 0);
  }
  // Waiting for this departure before the signal puts it ahead of the local client's in the log.
  // The opening entry is listed twice below, once for each client.
  tcp.Close();
  ASSERT_TRUE(server.WaitForLine("40000105 D\xC3\xA9" "connexion 'poste-tcp'").has_value()) << server.Log();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Exit(5), 0) << server.Log();
  EXPECT_TRUE(InOrder(server.Log(), {"40000100 D", "40000103 Connexion avec 'poste-tcp'",
                                     "40000103 Connexion avec 'poste-local'",
                                     "40000104 Ouverture de '" + full + "'",
                                     "40000104 Ouverture de '" + full + "'",
                                     "40000105 D\xC3\xA9" "connexion 'poste-tcp'",
                                     "40000105 D\xC3\xA9" "connexion 'poste-local'",
                                     "40000101 Arr\xC3\xAAt de Serveur Korvel."}))
      << server.Log();
}

}  // namespace
