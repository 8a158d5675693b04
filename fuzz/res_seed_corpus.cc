// Writes the seed corpus of the resource fuzzer: a resource file with named
// and numbered types and a version resource, and an ELF module carrying it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/resource_builders.h"
#include "tools/res_writer.h"

namespace {


// A failed open or write leaves the stream in a failed state, so the single test at the end covers
// both.
bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  using platform::ResId;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  // Three items share one named type, so counting and indexing within a type have more than one
  // entry to step through. Type 16 is the Windows version resource.
  const std::vector<restool::ResItem> items = {
      {ResId::FromAnsi("ZORV"), ResId::Number(1), {1, 2, 3, 4}},
      {ResId::FromAnsi("ZORV"), ResId::Number(2), {5}},
      {ResId::FromAnsi("ZORV"), ResId::FromAnsi("DESC"), {6, 7}},
      {ResId::Number(10), ResId::Number(7), {8, 9, 10}},
      {ResId::Number(16), ResId::Number(1), restest::BuildVersionInfo(0x10002, 0x30004)},
  };
  // The ELF modules embed these flat resource-file bytes, while the PE module takes the same items
  // as a directory tree.
  const std::vector<uint8_t> res = restool::BuildResFile(items);
  const std::vector<uint8_t> tree = restest::BuildResourceTree(items, 0x1000);
  // The first failed write skips the rest and gives exit code 1. version.bin holds a bare version
  // block because the fuzzer also hands its raw input straight to the version reader.
  const bool ok = Write(folder / "module.res", res) && Write(folder / "module.so", restest::BuildElf(res, true, false).bytes) &&
                  Write(folder / "module32be.so", restest::BuildElf(res, false, true).bytes) &&
                  Write(folder / "module.dll", restest::BuildPe(tree, true).bytes) &&
                  Write(folder / "version.bin", restest::BuildVersionInfo(0x10002, 0x30004));
  return ok ? 0 : 1;
}
