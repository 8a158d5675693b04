// The program zorvik started as a child process on a settings file of its
// own (one data root, a runtime folder, loopback TCP on a free port), for
// the load test and the server benchmark.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zvtest {

// A loopback port nobody listens on at the moment of asking; 0 if none.
uint16_t FreeLoopbackPort();

// The settings of one run under `root`: databases in `data_root`, the
// local sockets in root/run (pipe root/run/Server, status root/run/Status),
// TCP on 127.0.0.1:port, clients let in as the current user.
struct ProgramSettings {
  std::string root, data_root;
  uint16_t port = 0;
  std::string Pipe() const { return root + "/run/Server"; }
  std::string StatusPipe() const { return root + "/run/Status"; }
  // Writes root/zorvik.conf; its path.
  std::string Write() const;
};

// The program on a settings file, its standard output and error in `err`
// (no terminal: the log goes to the system log alone, the file keeps what a
// sanitizer says). Killed by the destructor if it still runs.
class ProgramChild {
 public:
  ProgramChild(const std::string& program, const std::string& conf, const std::string& err);
  ~ProgramChild() { Kill(); }
  ProgramChild(const ProgramChild&) = delete;
  ProgramChild& operator=(const ProgramChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // True once both transports of `settings` take a connection, within
  // `seconds`; false also when the program ended.
  bool WaitServing(const ProgramSettings& settings, int seconds);
  // SIGTERM, then its exit status within `seconds` (128 + the signal that
  // ended it), or none.
  std::optional<int> Stop(int seconds);
  // SIGKILL, if it still runs, and the wait for it.
  void Kill();

 private:
  bool Exited(int* status);
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace zvtest
