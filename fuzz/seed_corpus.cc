// Writes the seed corpus of the open fuzzer: a database file of every
// version made by the test builder, with records in each file and their
// entries in every index, put there by the engine itself.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cell_layouts.h"
#include "engine/descriptors.h"
#include "engine/czvlocal.h"
#include "engine/key_compare.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "tests/engine/test_builder.h"

namespace {

using namespace ZorvikCore;
using ZorvikFile::CZVLOCAL;

// Enough records that the indexes of the first file split their roots.
constexpr int kRecordsPerFile = 60;

void AddRecords(CZVLOCAL& e, int16_t file) {
  const uint16_t length = e.GetRecordLen(file);
  const uint16_t indexes = static_cast<uint16_t>(e.GetIndexNb(file));
  const KeyContext ctx{e.Header().version, static_cast<int16_t>(e.GetPlatform())};
  for (int k = 0; k < kRecordsPerFile; ++k) {
    std::vector<uint8_t> data(length);
    // Short texts, so that every long field fits its declared length.
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = i % 8 == 7 ? 0 : static_cast<uint8_t>('A' + (k * 7 + i) % 26);
    StoreU32BE(data.data(), static_cast<uint32_t>(k + 1));
    // A three-character text in each long field.
    for (const LONGFIELD& field : e.FileDesc(file).long_fields) {
      if (field.max_length == 0) continue;
      data[field.offset] = 0;
      data[field.offset + (field.max_length + 1 < 256 ? 0 : 1)] = 3;
    }
    const std::vector<uint8_t> cell = e.Records()->MoveLongFieldsOut(file, data.data());
    const CellRef c = e.Cells()->AllocCell(e.Records()->HeaderSize(file) + static_cast<uint32_t>(cell.size()));
    RECORDHEADER header;
    header.cell = {c.capacity, CellLayout::kRecord, OwnerByte(file), static_cast<uint16_t>(cell.size())};
    header.creator = 1;
    header.leaves.assign(indexes, 0);
    e.Records()->WriteRecordCell(c.position, file, header, cell.data());
    for (uint16_t rank = 0; rank < indexes; ++rank) {
      const int16_t index = e.GetFileIndexNumber(file, static_cast<int16_t>(rank));
      uint8_t key[kKeyBufferSize] = {};
      ExtractKey(data.data(), data.size(), *e.GetIndexDesc(index), ctx, key);
      const uint32_t leaf = e.Tree()->InsertIndexKey(index, c.position, key);
      e.Records()->SetRecordLeaf(c.position, file, rank, leaf);
    }
  }
}

// The builder's file with records added, or the bare file when the engine
// refuses to add them.
std::vector<uint8_t> Seed(uint32_t version) {
  testdb::Description d = testdb::SampleDescription(version);
  d.min_size = 64 * 1024;
  testdb::Database db(d);
  const std::string path = (std::filesystem::temp_directory_path() / "zvseed.zv").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
  }
  CZVLOCAL e(0, nullptr);
  PATHREF ref;
  path.copy(ref.path, sizeof ref.path - 1);
  e.SetBasePath(&ref);
  short status = e.OpenBase(kOpenShared);
  if (status == 0) {
    e.LeaveCall();
    status = GuardedStatus([&] {
      for (int16_t f = 0; f < e.Header().file_count; ++f) AddRecords(e, f);
    });
    e.CloseBase();
  }
  std::vector<uint8_t> bytes = db.bytes();
  if (status == 0) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::fprintf(stderr, "version %x: records not added (%d)\n", version, status);
  }
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (uint32_t version : testdb::kAllVersions) {
    char name[32];
    std::snprintf(name, sizeof name, "v%05x.zv", version);
    const std::vector<uint8_t> bytes = Seed(version);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
