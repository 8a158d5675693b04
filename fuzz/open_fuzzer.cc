// Opens arbitrary bytes as a database file through the local engine's own
// open and, when the open succeeds, walks and checks every index, checks the
// index area's blocks, reads every record that the entries name with its
// auxiliary data, and walks both logs. A refusal is a status; anything else
// is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/czvlocal.h"
#include "foundation/guarded.h"

namespace {

using namespace ZorvikCore;
using ZorvikFile::CZVLOCAL;

// Steps of one index walk: far more than a seed holds, so only a cycle the
// engine failed to catch stops there.
constexpr int kStepLimit = 1 << 16;

std::string InputPath() {
  const std::filesystem::path shm = "/dev/shm";
  const std::filesystem::path folder =
      std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
  return (folder / ("zvfuzz-" + std::to_string(::getpid()) + ".zv")).string();
}

// The input file of this process, removed when the fuzzer exits.
struct InputFile {
  std::string path = InputPath();
  ~InputFile() { std::remove(path.c_str()); }
};

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void ReadEveryRecord(CZVLOCAL& e, int16_t index) {
  IndexTree& tree = *e.Tree();
  const int16_t file = e.GetIndexFile(index);
  IndexCursor cursor;
  if (!tree.FirstEntry(index, cursor)) return;
  std::vector<uint8_t> record;
  std::vector<uint8_t> aux(uint32_t{e.GetAuxDataLen(file)} + 1);
  for (int step = 0; step < kStepLimit; ++step) {
    CatchFailure([&] {
      RECORDHEADER header;
      e.Records()->ReadRecordCell(cursor.Record(), file, header, &record, true);
    });
    CatchFailure([&] { e.GetAuxData(file, cursor.Record(), aux.data()); });
    if (!tree.NextEntry(index, cursor)) return;
  }
}

// Both logs from their heads, each step on its own.
void WalkLogs(CZVLOCAL& e) {
  for (const bool removed : {false, true}) {
    uint32_t at = 0;
    CatchFailure([&] {
      at = removed ? e.GetFirstRmvLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                   : e.GetFirstLog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    for (int step = 0; at != 0 && step < kStepLimit; ++step) {
      int16_t file = 0;
      uint32_t record = 0;
      uint8_t key[kLogKeySize];
      GUID site;
      const uint32_t from = at;
      at = 0;
      CatchFailure([&] {
        at = removed ? e.GetNextRmvLog(from, &file, &record, nullptr, nullptr, nullptr, &site, nullptr, key)
                     : e.GetNextLog(from, &file, &record, nullptr, nullptr, nullptr, &site, nullptr, key);
      });
    }
  }
}

void Explore(CZVLOCAL& e) {
  for (int16_t index = 0; index < e.Header().index_count; ++index) {
    CatchFailure([&] {
      e.Tree()->WalkIndexTree(index, e.Tree()->RootPosition(index), e.IndexBlockLimit(index));
    });
    CatchFailure([&] {
      TreeReport report;
      e.CheckIndexTree(index, report);
    });
    CatchFailure([&] { ReadEveryRecord(e, index); });
  }
  CatchFailure([&] {
    TreeReport report;
    e.CheckIndexBlocks(report);
  });
  WalkLogs(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  const std::string& path = input.path;
  if (!WriteInput(path, data, size)) return 0;
  CZVLOCAL engine(0, nullptr);
  PATHREF ref;
  path.copy(ref.path, sizeof ref.path - 1);
  engine.SetBasePath(&ref);
  if (engine.OpenBase(kOpenShared) == 0) {
    engine.LeaveCall();
    Explore(engine);
    engine.CloseBase();
  }
  return 0;
}
