// The server's settings, from the file zorvik.conf, which stands in for the
// registry keys of the service: an INI file with `;` comments and the
// sections [server], [shares] and [mac_volumes].
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr uint16_t kDefaultTcpPort = 4867;
inline constexpr uint32_t kDefaultMaxBaseSize = 0xFFFFFFFFu;  // 4 GiB less 1

struct SERVERSETTINGS {
  std::vector<std::string> data_roots;  // absolute folders
  std::string tcp_address = "127.0.0.1";
  uint16_t tcp_port = kDefaultTcpPort;  // 0 picks a free port
  std::string runtime_dir;              // where the Server and Status sockets live
  std::string guest_user = "nobody";
  uint32_t max_base_size = kDefaultMaxBaseSize;
  // Share and Macintosh volume tables: name, folder; in file order.
  std::vector<std::pair<std::string, std::string>> shares;
  std::vector<std::pair<std::string, std::string>> mac_volumes;
  std::string source;  // the file read, empty for the built-in defaults
};

// The built-in defaults: the folder "data" under the current folder as the
// one data root, and the default runtime folder.
SERVERSETTINGS DefaultSettings();

// /run/zorvik as root, else $XDG_RUNTIME_DIR/zorvik, else a folder of the
// user's own under /tmp.
std::string DefaultRuntimeFolder();

// The settings file to read: `config_option` (from --config) when given,
// else $ZORVIK_CONF, else /etc/zorvik/zorvik.conf as root or
// $XDG_CONFIG_HOME/zorvik/zorvik.conf otherwise. A file named by the option
// or the variable is used whether it exists or not; the standard one only
// when it exists. Empty: none, the defaults hold.
std::string FindSettingsFile(const std::string& config_option);

// Reads one settings file over the defaults. False with `error` set to
// "FILE:LINE: problem" (or "FILE: problem") for a file that cannot be read
// or is malformed; `out` is then left unchanged.
bool ReadSettingsFile(const std::string& path, SERVERSETTINGS* out, std::string* error);

// FindSettingsFile then ReadSettingsFile, or the defaults when no file is
// found.
bool LoadSettings(const std::string& config_option, SERVERSETTINGS* out, std::string* error);

}  // namespace platform
