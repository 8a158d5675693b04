/*
 * Builds the server's settings in layers: built-in defaults first, then the values of one INI file
 * over them. LoadSettings picks the file and hands a filled SERVERSETTINGS to ReadSettingsFile,
 * which feeds a Parser line by line. The Parser remembers the current section and the [server]
 * keys already seen, and answers each line with a problem text, empty when the line is sound. The
 * first problem ends the reading, and since parsing works on a copy, the caller's settings change
 * only after the whole file has passed.
 */
#include "platform/settings.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace platform {
namespace {

// A variable that is set but empty counts as unset, so the callers fall through to their next
// choice.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A decimal number no larger than `max`; no sign, no spaces.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
  // 20 digits are as many as the largest 64-bit number has; leading zeros count towards them.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the value stops growing as soon as it passes `max`. With 65535
    // as the limit, "65536" reaches 6553, then 65536, and is refused. The limits used here fit in
    // 32 bits, so the multiplication by 10 cannot overflow.
    if (v > max) return false;
  }
  *out = v;
  return true;
}

bool IsAbsoluteFolder(const std::string& path) { return !path.empty() && path[0] == '/'; }

class Parser {
 public:
  Parser(const std::string& path, SERVERSETTINGS* s) : path_(path), s_(s) {}

  // The problem of one line, empty when the line is sound.
  std::string Line(const std::string& raw) {
    std::string line = raw;
    // The file is opened in binary mode and getline removes just the "\n", so a file with CRLF
    // line ends still has the "\r" here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == ';') return {};
    if (line[0] == '[') {
      if (line.back() != ']') return "section header without its closing ']'";
      section_ = Trim(line.substr(1, line.size() - 2));
      if (section_ != "server" && section_ != "shares" && section_ != "mac_volumes")
        return "unknown section [" + section_ + "]";
      return {};
    }
    // The first '=' splits the line, so a value may itself contain '='.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return "expected 'key = value'";
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key.empty()) return "empty key";
    if (section_.empty()) return "'" + key + "' outside any section";
    if (section_ == "server") return ServerKey(key, value);
    // Keys of the two tables are free names, so there is no unknown key here; each table is
    // checked for duplicates on its own, and one name may stand in both.
    return TableEntry(section_ == "shares" ? s_->shares : s_->mac_volumes, key, value);
  }

 private:
  std::string ServerKey(const std::string& key, const std::string& value) {
    // The set lasts for the whole file, so a key repeated under a second [server] header is
    // refused too.
    if (!seen_.insert(key).second) return "'" + key + "' given twice";
    if (key == "data_roots") {
      // The file's list replaces the default root instead of adding to it.
      s_->data_roots.clear();
      size_t start = 0;
      while (true) {
        size_t colon = value.find(':', start);
        // With "/a:/b" the first colon is at 2, giving "/a"; the search goes on at 3, finds no
        // colon and takes the rest, "/b". An empty piece, as in "/a:" or an empty value, fails the
        // check for an absolute folder.
        std::string root = value.substr(start, colon == std::string::npos ? colon : colon - start);
        if (!IsAbsoluteFolder(root)) return "data_roots: '" + root + "' is not an absolute folder";
        s_->data_roots.push_back(root);
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
      return {};
    }
    if (key == "tcp_address") {
      in_addr a;
      if (inet_pton(AF_INET, value.c_str(), &a) != 1)
        return "tcp_address: '" + value + "' is not an IPv4 address";
      s_->tcp_address = value;
      return {};
    }
    if (key == "tcp_port") {
      uint64_t port;
      if (!ParseUnsigned(value, 65535, &port))
        return "tcp_port: '" + value + "' is not a port number (0 to 65535)";
      s_->tcp_port = static_cast<uint16_t>(port);
      return {};
    }
    if (key == "runtime_dir") {
      if (!IsAbsoluteFolder(value)) return "runtime_dir: '" + value + "' is not an absolute folder";
      s_->runtime_dir = value;
      return {};
    }
    if (key == "guest_user") {
      if (value.empty()) return "guest_user: empty name";
      s_->guest_user = value;
      return {};
    }
    if (key == "max_base_size") {
      uint64_t size;
      if (!ParseUnsigned(value, kDefaultMaxBaseSize, &size))
        return "max_base_size: '" + value + "' is not a size in bytes (at most 4294967295)";
      s_->max_base_size = static_cast<uint32_t>(size);
      return {};
    }
    return "unknown key '" + key + "' in [server]";
  }

  // Names are looked up ignoring case, so two that differ only in case clash.
  std::string TableEntry(std::vector<std::pair<std::string, std::string>>& table,
                         const std::string& name, const std::string& folder) {
    // A linear search, which keeps the table in file order.
    for (const auto& entry : table)
      if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
        return "'" + name + "' given twice in [" + section_ + "]";
    if (!IsAbsoluteFolder(folder))
      return name + ": '" + folder + "' is not an absolute folder";
    table.emplace_back(name, folder);
    return {};
  }

  std::string path_;
  SERVERSETTINGS* s_;
  std::string section_;
  std::set<std::string> seen_;
};

}  // namespace

std::string DefaultRuntimeFolder() {
  if (::geteuid() == 0) return "/run/zorvik";
  std::string xdg = Env("XDG_RUNTIME_DIR");
  if (!xdg.empty()) return xdg + "/zorvik";
  return "/tmp/zorvik-" + std::to_string(::geteuid());
}

SERVERSETTINGS DefaultSettings() {
  SERVERSETTINGS s;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // When the current folder cannot be determined, "/" takes its place; the error code overload
  // reports that without throwing.
  s.data_roots.push_back((ec ? std::filesystem::path("/") : cwd).string() + "/data");
  s.runtime_dir = DefaultRuntimeFolder();
  return s;
}

std::string FindSettingsFile(const std::string& config_option) {
  if (!config_option.empty()) return config_option;
  std::string env = Env("ZORVIK_CONF");
  if (!env.empty()) return env;
  std::string standard;
  if (::geteuid() == 0) {
    standard = "/etc/zorvik/zorvik.conf";
  } else {
    std::string config = Env("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME falls back to .config in the home folder. With neither variable set there is
    // no standard path, and the result is empty.
    if (config.empty() && !Env("HOME").empty()) config = Env("HOME") + "/.config";
    if (!config.empty()) standard = config + "/zorvik/zorvik.conf";
  }
  return !standard.empty() && IsFile(standard) ? standard : std::string();
}

bool ReadSettingsFile(const std::string& path, SERVERSETTINGS* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  // Starts from the caller's values, so keys absent from the file keep them.
  SERVERSETTINGS s = *out;
  Parser parser(path, &s);
  std::string line;
  // Lines are counted from 1, blank and comment lines included, to match what an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string problem = parser.Line(line);
    if (!problem.empty()) {
      *error = path + ":" + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  // getline ends the loop both at the end of the file and on a read error; only bad() tells the
  // second, which would otherwise pass for a shorter file.
  if (in.bad()) {
    *error = path + ": read failed";
    return false;
  }
  s.source = path;
  *out = std::move(s);
  return true;
}

bool LoadSettings(const std::string& config_option, SERVERSETTINGS* out, std::string* error) {
  SERVERSETTINGS s = DefaultSettings();
  std::string path = FindSettingsFile(config_option);
  // An empty path skips the reading and leaves the defaults. A file that was named but cannot be
  // opened is an error, not a reason to fall back to them.
  if (!path.empty() && !ReadSettingsFile(path, &s, error)) return false;
  *out = std::move(s);
  return true;
}

}  // namespace platform
