#include "client_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zvtest {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::vector<uint8_t>& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Canonical(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) throw std::runtime_error("no such folder " + path);
  std::string out = r;
  std::free(r);
  return out;
}

// A folder and a file whose absolute path has `length` bytes.
std::string LongName(const std::string& root, size_t length) {
  const size_t rest = length - root.size() - 1;
  const size_t file = 50 + (length % 2);
  return std::string(rest - file - 1, 'd') + "/" + std::string(file, 'f');
}

}  // namespace

ClientPathTree MakeClientPathTree(const std::string& scratch, const std::vector<uint8_t>& content) {
  ClientPathTree t;
  fs::create_directories(scratch + "/data");
  t.root = Canonical(scratch + "/data");
  t.outside = Canonical(scratch) + "/outside.zv";
  Write(t.outside, content);
  Write(Canonical(scratch) + "/data2/sibling.zv", content);
  for (const char* name : {"base.zv", "sub/inner.zv", "share/f.zv", "mac/Data/Base", "mac/Data/\xE9t\xE9"})
    Write(t.root + "/" + name, content);
  Write(t.root + "/" + LongName(t.root, 259), content);
  Write(t.root + "/" + LongName(t.root, 260), content);
  fs::create_directories(t.root + "/dir");
  if (::mkfifo((t.root + "/fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  fs::create_symlink(t.root + "/sub/inner.zv", t.root + "/link_in");
  fs::create_symlink(t.outside, t.root + "/link_out");
  fs::create_directory_symlink("/", t.root + "/to_top");
  // The root as the settings spell it, not canonical.
  t.settings.data_roots = {scratch + "/data"};
  t.settings.shares = {{"Other", "/nowhere"}, {"Share", t.root + "/share"}};
  t.settings.mac_volumes = {{"MacVol", t.root + "/mac/"}};
  return t;
}

std::vector<ClientPathCase> ClientPathCases(const ClientPathTree& t) {
  const std::string& r = t.root;
  const std::string outside_name = t.outside.substr(t.outside.rfind('/') + 1);
  return {
      {"base.zv", "base.zv", 0},                         // relative: under the first root
      {r + "/base.zv", "base.zv", 0},                    // absolute
      {r + "//sub/./inner.zv", "sub/inner.zv", 0},       // spelt otherwise, one file
      {"sub\\inner.zv", "", -3002},                      // share "sub" unknown: "\inner.zv"
      {"Share\\f.zv", "share/f.zv", 0},                  // a share
      {"sHaRe\\f.zv", "share/f.zv", 0},                  // its name in any case
      {"Nope\\f.zv", "", -3002},                         // unknown share: "/f.zv"
      {"MacVol:Data:Base", "mac/Data/Base", 0},          // a volume with a trailing separator
      {"macvol:Data:\x8Et\x8E", "mac/Data/\xE9t\xE9", 0},  // the Macintosh set translated
      {"Nope:Data:Base", "", -3002},                     // unknown volume: stays relative
      {"MacVol:Data:" + std::string(244, 'x'), "", -2619},  // 256 characters: not cut
      {"../outside.zv", "", -2706},                      // a parent step in each form
      {"sub/../base.zv", "", -2706},
      {r + "/../" + outside_name, "", -2706},
      {"Share\\..\\..\\" + outside_name, "", -2706},
      {"MacVol:..:..:" + outside_name, "", -2706},
      {"sub/..", "", -2706},
      {t.outside, "", -2706},                            // absolute, outside every root
      {r + "2/sibling.zv", "", -2706},                   // a root's name as a mere prefix
      {"link_out", "", -2706},                           // a link out of the root
      {"to_top/etc/passwd", "", -2706},
      {"link_in", "sub/inner.zv", 0},                    // a link within it
      {"dir", "", -2706},                                // a folder
      {r, "", -2706},                                    // the root itself
      {"fifo", "", -2706},                               // a pipe
      {"/dev/null", "", -2706},                          // a device
      {"missing.zv", "", -3002},
      {"", "", -2706},
      {LongName(r, 259).insert(0, r + "/"), LongName(r, 259), 0},
      {LongName(r, 260).insert(0, r + "/"), "", -3206},  // no room for the terminator
  };
}

}  // namespace zvtest
