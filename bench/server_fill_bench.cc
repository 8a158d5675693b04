// The index fill served to a client: a temporary index over a file of N
// records filled through codes 25 and 41 (every record offered and
// accepted, one round trip a record) over loopback TCP and the local
// socket, beside the same index built in process with NewIndex and one
// AddIndex per record of a walk of the same index, in one run. Prints µs
// per record and the ratio of each transport to the in-process build.
//
// Usage: server_fill_bench [--records N] [--folder DIR] [--rounds R]
// Each figure is the best of R rounds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/descriptors.h"
#include "foundation/guarded.h"
#include "index_fill_client.h"
#include "record_service.h"

namespace {

using namespace zvtest;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kOnlyCreate = 0xFFFFFFFF;
const std::vector<KeySegment> kSegments = {{8, 8, 20}};  // a key other than the source's

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "server_fill_bench: %s\n", what.c_str());
  std::exit(1);
}

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One fill through the protocol; every record accepted. The index is
// disposed of afterwards.
double FillOverWire(TestClient& client, uint32_t records) {
  FillClient fill(client, 0x30000);
  const auto start = Clock::now();
  std::optional<FillFrame> f = fill.Start(0, 0, 0, 0, false, kSegments);
  uint32_t offered = 0;
  while (f && !f->over) {
    ++offered;
    f = fill.Step(true);
  }
  const double micros = MicrosSince(start);
  if (!f || offered != records) Die("the fill stopped with status " + std::to_string(fill.status()));
  const std::optional<WireReply> r = client.Call(27, {U16(static_cast<uint16_t>(fill.index()))});
  if (!r || r->status != 0) Die("the filled index could not be disposed of");
  return micros;
}

// The same index built in process: NewIndex, then a walk of the source
// with one AddIndex per record, the key built from the record read.
double FillInProcess(LockServer& db, uint32_t records) {
  std::vector<ZorvikCore::DEFSSINDEX> segments;
  for (const KeySegment& s : kSegments) segments.push_back({s.offset, s.length, s.type});
  std::vector<uint8_t> record(kSmallLength);
  int16_t index = 0;
  uint32_t added = 0;
  const auto start = Clock::now();
  const short status = GuardedStatus([&] {
    db.NewIndex(0, 0, static_cast<int16_t>(segments.size() - 1), segments.data(), 0, kOnlyCreate, kOnlyCreate, 0,
                &index);
    ZorvikCore::RECORDPOS pos;
    int32_t end = 0;
    db.ReadFirst(0, record.data(), &pos, &end);
    while (end == 0) {
      db.AddIndex(index, pos.record, record.data(), nullptr);
      ++added;
      db.ReadNext(0, record.data(), &pos, &end);
    }
  });
  const double micros = MicrosSince(start);
  if (status != 0 || added != records) Die("the in-process fill failed with " + std::to_string(status));
  if (GuardedStatus([&] { db.DisposeIndex(index); }) != 0) Die("the in-process index could not be disposed of");
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 100000;
  int rounds = 3;
  std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--records")
      records = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (arg == "--folder")
      folder = argv[i + 1];
    else if (arg == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else
      Die("usage: server_fill_bench [--records N] [--folder DIR] [--rounds R]");
  }
  std::string scratch = folder + "/server-fill-bench.XXXXXX";
  if (!mkdtemp(scratch.data())) Die("cannot make a folder in " + folder);
  setenv("TMPDIR", scratch.c_str(), 1);
  std::filesystem::create_directories(scratch + "/srv");
  {
    RecordService service(scratch + "/srv", RecordService::Options{records * 200 + (8u << 20), 0});
    LockServer& db = service.db();
    for (uint32_t k = 0; k < records; ++k) {
      std::string r = Small(k);
      ZorvikCore::RECORDPOS pos;
      const ZorvikCore::GUID site;
      if (GuardedStatus([&] { db.WriteRecord(0, r.data(), &pos, &site, 0); }) != 0) Die("cannot write the records");
    }
    TestClient tcp = service.Open(Transport::kTcp, 0x30000);
    TestClient local = service.Open(Transport::kLocal, 0x30000);
    if (!tcp.Connected() || !local.Connected()) Die("cannot reach the server");

    double best_tcp = 1e300, best_local = 1e300, best_engine = 1e300;
    for (int round = 0; round < rounds; ++round) {
      best_tcp = std::min(best_tcp, FillOverWire(tcp, records));
      best_local = std::min(best_local, FillOverWire(local, records));
      // The server's sessions wait for their next request meanwhile.
      best_engine = std::min(best_engine, FillInProcess(db, records));
    }
    const double n = records;
    std::printf("index fill of %u records of %u bytes, %s, best of %d\n", records, unsigned{kSmallLength},
                folder.c_str(), rounds);
    std::printf("%-34s %12s %8s\n", "", "us/record", "ratio");
    std::printf("%-34s %12.3f %8.2f\n", "codes 25 and 41, loopback TCP", best_tcp / n, best_tcp / best_engine);
    std::printf("%-34s %12.3f %8.2f\n", "codes 25 and 41, local socket", best_local / n, best_local / best_engine);
    std::printf("%-34s %12.3f %8.2f\n", "in process: NewIndex, AddIndex", best_engine / n, 1.0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
