// Where a seed program writes its corpus: the folder of its one argument,
// each seed a file "seedN" in the order written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzseeds {

class SeedFolder {
 public:
  // Not Ok() when the program was not given exactly one folder.
  SeedFolder(int argc, char** argv) {
    if (argc == 2) {
      folder_ = argv[1];
    } else {
      std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    }
  }
  bool Ok() const { return !folder_.empty(); }
  // False, with a message, when the seed could not be written whole.
  [[nodiscard]] bool Write(const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ + "/seed" + std::to_string(n_++);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    std::fprintf(stderr, "%s: cannot write\n", path.c_str());
    return false;
  }

 private:
  std::string folder_;
  int n_ = 0;
};

}  // namespace fuzzseeds
