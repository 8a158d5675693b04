// Client paths and settings from arbitrary bytes through the mapping of a
// client path: whatever the tables and the path say, the answer is a
// refusal or the canonical path of a regular file under a data root.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "server/client_path.h"

namespace {

namespace fs = std::filesystem;

// A tree made once: two data roots and their files, folders and links, a
// file and a folder beside them, a pipe.
struct Tree {
  std::string top;
  std::vector<std::string> roots;    // canonical
  std::vector<std::string> folders;  // what a share or volume may name
  std::vector<std::string> names;    // what a path may start with
  Tree() {
    char pattern[] = "/tmp/zvpathfuzz.XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    char* canonical = ::realpath(pattern, nullptr);
    top = canonical;
    std::free(canonical);
    for (const char* f : {"r0/a.zv", "r0/sub/b.zv", "r0/Data/Base", "r1/c.zv", "out/x.zv", "r00/y.zv"}) {
      fs::create_directories(fs::path(top + "/" + f).parent_path());
      std::ofstream(top + "/" + f) << "z";
    }
    ::mkfifo((top + "/r0/fifo").c_str(), 0600);
    fs::create_symlink(top + "/out/x.zv", top + "/r0/out_link");
    fs::create_symlink(top + "/r0/a.zv", top + "/r1/in_link");
    fs::create_directory_symlink("/", top + "/r0/top");
    fs::create_directory_symlink(top + "/out", top + "/r1/out_dir");
    roots = {top + "/r0", top + "/r1"};
    names = {"", "a.zv", "sub/b.zv", "sub\\b.zv", "Data:Base", "in_link", "out_link", "top/", "fifo",
             "../", top + "/r0/", top + "/r1/", top + "/out/x.zv", top + "/r00/y.zv", "rel\\"};
    folders = {top + "/r0", top + "/r0/", top + "/r0/sub", top + "/r1", top + "/out", "/", "",
               "rel", top + "/r0/top", top + "/r00"};
  }
  // Links are removed, never followed.
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
};

const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

bool UnderRoot(const std::string& path, const std::string& root) {
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// Takes bytes from the front of the input.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::string Name() {
    std::string s;
    for (size_t len = Byte() % 8; len > 0; --len) s.push_back(static_cast<char>(Byte()));
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& tree = TheTree();
  Reader in{data, size};
  platform::SERVERSETTINGS settings;
  const uint8_t choice = in.Byte();
  // The roots as a settings file may spell them: none, one, both, in
  // either order, with a trailing separator.
  if (choice & 1) settings.data_roots.push_back(tree.roots[0] + ((choice & 8) ? "/" : ""));
  if (choice & 2) settings.data_roots.push_back(tree.roots[1]);
  if ((choice & 4) && settings.data_roots.size() == 2) std::swap(settings.data_roots[0], settings.data_roots[1]);
  for (size_t n = in.Byte() % 4; n > 0; --n) {
    std::string name = in.Name();
    settings.shares.emplace_back(name, tree.folders[in.Byte() % tree.folders.size()]);
  }
  for (size_t n = in.Byte() % 4; n > 0; --n) {
    std::string name = in.Name();
    settings.mac_volumes.emplace_back(name, tree.folders[in.Byte() % tree.folders.size()]);
  }
  // The rest is the path field of an open request, maybe after a name of
  // the tree; one without its zero is refused before it is mapped.
  const size_t width = 260;
  const std::string& prefix = tree.names[in.Byte() % tree.names.size()];
  std::string field = prefix + std::string(reinterpret_cast<const char*>(in.p), in.n);
  field.resize(std::min(field.size(), width));
  if (field.find('\0') == std::string::npos) {
    if (field.size() == width) return 0;
    field.push_back('\0');
  }
  std::string server = "not set";
  const int16_t code = ZorvikCore::ZorvikServer::MapClientPath(settings, field.c_str(), &server);
  if (code != 0) {
    if (!server.empty()) std::abort();
    return 0;
  }
  // Served: canonical, short enough, a regular file, under a root named.
  struct stat st {};
  char* canonical = ::realpath(server.c_str(), nullptr);
  if (!canonical || server != canonical) std::abort();
  std::free(canonical);
  if (server.size() >= width || ::lstat(server.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
  bool under = false;
  for (const std::string& root : settings.data_roots) {
    std::string r = root;
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    under = under || UnderRoot(server, r);
  }
  if (!under) std::abort();
  return 0;
}
