// Writes the seed corpus of the description query fuzzer: the hand-written
// descriptions of the query tests, each with its version and numbers it
// knows, and the SQL texts.
#include <string>
#include <vector>

#include "desc_query_input.h"
#include "seed_folder.h"
#include "tests/descriptions/query_golden.h"
#include "tools/res_writer.h"

namespace {

std::vector<uint8_t> Seed(uint32_t version, uint16_t id, const std::vector<uint16_t>& numbers,
                          const querygolden::Items& items) {
  // The head starts as zeros, so a version missing from the list stays at index 0 and numbers not
  // given stay 0.
  std::vector<uint8_t> out(descfuzz::kHeadSize, 0);
  for (size_t k = 0; k < std::size(descfuzz::kVersions); ++k)
    if (descfuzz::kVersions[k] == version) out[0] = static_cast<uint8_t>(k);
  out[1] = static_cast<uint8_t>(id);
  out[2] = static_cast<uint8_t>(id >> 8);
  // Low byte first, as the fuzzer reads them: a fourth number of 301 (0x012D) puts 0x2D in byte 9
  // and 0x01 in byte 10.
  for (size_t k = 0; k < 4 && k < numbers.size(); ++k) {
    out[3 + 2 * k] = static_cast<uint8_t>(numbers[k]);
    out[4 + 2 * k] = static_cast<uint8_t>(numbers[k] >> 8);
  }
  std::vector<restool::ResItem> res;
  // Every item gets the same identifier, the one in the head, so the queries find them all under
  // it.
  for (const auto& [type, bytes] : items)
    res.push_back({platform::ResId::FromAnsi(type.c_str()), platform::ResId::Number(id), bytes});
  const std::vector<uint8_t> file = restool::BuildResFile(std::move(res));
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::SeedFolder seeds(argc, argv);
  if (!seeds.Ok()) return 2;
  bool written = true;
  // The write stands before the && so that one failure does not keep the later seeds from being
  // written, while the failure itself is remembered for the exit code.
  const auto write = [&](const std::vector<uint8_t>& bytes) { written = seeds.Write(bytes) && written; };
  for (uint32_t v : querygolden::kVersions) {
    write(Seed(v, querygolden::kId, {100, 12, 1, 301}, querygolden::Description(v)));
    write(Seed(v, querygolden::kId, {0, 2, 15, 200}, querygolden::Description(v)));
  }
  for (uint32_t stamp : {0x10001u, 0x10000u}) {
    write(Seed(0x60000, querygolden::kId, {0, 1, 0, 2}, querygolden::SqlDescription(stamp)));
  }
  return written ? 0 : 1;
}
