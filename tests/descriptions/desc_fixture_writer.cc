// Writes the resources of the sample description of one version as files,
// so that the build can pack them into modules: fixture_writer <folder> <version>.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desc_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s folder version\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const uint32_t version = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  const descbuild::Resources r = descbuild::Build(descbuild::SampleDescription(version));
  for (const auto& [name, bytes] : {std::pair{"sample.zorv", &r.zorv}, std::pair{"sample.ztds", &r.ztds},
                                    std::pair{"sample.zstr", &r.zstr}, std::pair{"sample.ztid", &r.ztid}}) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) return 1;
  }
  return 0;
}
