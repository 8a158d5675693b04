// Packs files into a resource file:
//   respack out.res TYPE ID file [TYPE ID file ...]
// TYPE and ID are each a number (1 to 65535) or a name. The output is
// written beside the target and renamed over it, so a failed run leaves no
// half-written file for a build to pick up.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/res_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: respack out.res TYPE ID file [TYPE ID file ...]\n"
                       "  TYPE, ID: a number from 1 to 65535 or an ASCII name\n");
  return 2;
}

bool ReadWhole(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) return Usage();
  std::vector<restool::ResItem> items;
  for (int i = 2; i < argc; i += 3) {
    const auto type = restool::ParseResIdArg(argv[i]);
    const auto name = restool::ParseResIdArg(argv[i + 1]);
    if (!type || !name) {
      std::fprintf(stderr, "respack: bad identifier in \"%s %s\"\n", argv[i], argv[i + 1]);
      return Usage();
    }
    restool::ResItem item{*type, *name, {}};
    if (!ReadWhole(argv[i + 2], &item.data)) {
      std::fprintf(stderr, "respack: cannot read %s\n", argv[i + 2]);
      return 1;
    }
    items.push_back(std::move(item));
  }
  std::vector<uint8_t> res;
  try {
    res = restool::BuildResFile(std::move(items));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "respack: %s\n", e.what());
    return 1;
  }
  const std::string out = argv[1];
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(res.data()), static_cast<std::streamsize>(res.size()));
    f.close();
    if (!f) {
      std::fprintf(stderr, "respack: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "respack: cannot replace %s\n", out.c_str());
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
