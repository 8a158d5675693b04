/*
 * Picks a free loopback port, writes a settings file and runs the program on it as a child
 * process. A caller fills ProgramSettings, calls Write, constructs ProgramChild with the returned
 * path, waits in WaitServing and ends with Stop or Kill. The exited_ flag records that the child
 * was reaped, so that its pid, which the system may reuse, is not signalled or waited for again.
 */
#include "program_child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "test_client.h"

namespace zvtest {

using Clock = std::chrono::steady_clock;

uint16_t FreeLoopbackPort() {
  // Below the ephemeral range: a port that bind(0) or a client's connect
  // hands out could be taken by another test process between this probe and
  // the program's bind.
  unsigned low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  // The lower bound keeps the modulus below at 2000 or more. With 32768, the value kept if the
  // file cannot be opened, ports run from 10000 to 32767.
  low = std::clamp(low, 12000u, 65536u);
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<uint16_t>(10000 + rng() % (low - 10000));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

std::string ProgramSettings::Write() const {
  const passwd* p = ::getpwuid(::getuid());
  const std::string conf = root + "/zorvik.conf";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the path is returned.
  std::ofstream(conf) << "[server]\ndata_roots = " << data_root << "\nruntime_dir = " << root
                      << "/run\ntcp_address = 127.0.0.1\ntcp_port = " << port
                      << "\nguest_user = " << (p ? p->pw_name : "nobody") << "\n";
  return conf;
}

ProgramChild::ProgramChild(const std::string& program, const std::string& conf, const std::string& err) {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::unsetenv("NOTIFY_SOCKET");
    ::execl(program.c_str(), program.c_str(), "--config", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

bool ProgramChild::Exited(int* status) {
  // The status is filled in just by the call that reaps the child; later calls leave it untouched.
  if (exited_) return true;
  if (::waitpid(pid_, status, WNOHANG) != pid_) return false;
  exited_ = true;
  return true;
}

bool ProgramChild::WaitServing(const ProgramSettings& settings, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // An exit noticed here is reaped here, so a later Stop returns none and not the status.
  while (Started() && !Exited(&status) && Clock::now() < end) {
    TestClient local = TestClient::Local(settings.Pipe());
    TestClient tcp = TestClient::Tcp(settings.port);
    if (local.Connected() && tcp.Connected()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<int> ProgramChild::Stop(int seconds) {
  // None has three causes: never started, already reaped, or still running at the deadline. In the
  // last case the child stays alive until Kill.
  if (!Started() || exited_) return std::nullopt;
  ::kill(pid_, SIGTERM);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    int status = 0;
    // A child ended by SIGTERM itself, signal 15, gives 143.
    if (Exited(&status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void ProgramChild::Kill() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
}

}  // namespace zvtest
