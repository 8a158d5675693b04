// Writes the resources of the sample description of one version as files,
// so that the build can pack them into modules: fixture_writer <folder> <version>.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/builders/description_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s folder version\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const uint32_t version = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  const descbuild::Resources r = descbuild::Build(descbuild::SampleDescription(version));
  return descbuild::WriteResourceFiles(r, folder, "sample").empty() ? 0 : 1;
}
