// The peer benchmark's workloads on our library alone, through ZV_Acces as
// an application calls it: a database created by ZV_Create from a compiled
// description and opened by ZV_Ouvre, one record a call. For profiling the
// CPU cost of a call without the peers or the adapter around it.
//
// Usage: acces_bench [--records N] [--folder DIR] [--cache BUFFERS] [--only WORKLOAD]
// --only runs the fill and five rounds of one read workload.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/acces_workload.h"
#include "bench/peers_description.h"
#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_settings.h"
#include "engine/access_modes.h"
#include "engine/cache_modes.h"
#include "engine/open_modes.h"
#include "tools/builders/description_module.h"

namespace {

using zvbench::kFile;
using zvbench::kKeySize;
using zvbench::kRecordLength;
using zvbench::kValueSize;
constexpr int16_t kResource = 7;
using enum ZorvikCore::AccessMode;
constexpr int16_t kIndex = zvbench::kByKey;
constexpr uint32_t kType = 0x44415441, kCreator = 0x5A565443;

using zvbench::Check;
using zvbench::KeyOf;

double UserMicros() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec) * 1e6 + static_cast<double>(u.ru_utime.tv_usec);
}

// Wall and user-mode CPU microseconds per operation: the second leaves out
// the time spent in system calls.
template <class Body>
std::pair<double, double> MicrosPerOp(size_t ops, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  const double user = UserMicros();
  body();
  const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  return {wall / static_cast<double>(ops), (UserMicros() - user) / static_cast<double>(ops)};
}

}  // namespace

int main(int argc, char** argv) {
  size_t records = 100000;
  std::string folder = "/dev/shm", only;
  int16_t cache = 150;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--records") records = std::strtoul(argv[i + 1], nullptr, 10);
    else if (arg == "--folder") folder = argv[i + 1];
    else if (arg == "--only") only = argv[i + 1];
    else if (arg == "--cache") cache = static_cast<int16_t>(std::atoi(argv[i + 1]));
  }
  const std::string path = folder + "/acces-bench-" + std::to_string(::getpid()) + ".zv";
  const std::string module_path = path + ".res";
  const auto module = descbuild::WriteModule(module_path, descbuild::Build(zvbench::RecordsDescription()), kResource);
  Check(ZV_Init(nullptr, 1, cache, "bench", 0x30001), "init");
  const uint32_t size = zvbench::DatabaseSize(records);
  Check(ZV_Create(module.get(), path.c_str(), 0, 6, kType, kCreator, size, kResource), "create");
  int16_t handle = -1;
  Check(ZV_Ouvre(module.get(), path.c_str(), 0, ZorvikCore::kAppOpenExclusive, kResource, &handle), "open");
  // Deferred writes, as in the peer benchmark's memory set.
  Check(ZV_ICache(handle, ZorvikCore::kCacheDeferred), "cache mode");

  const zvbench::KeyOrders keys(records);
  const std::vector<uint32_t>& order = keys.order;
  const std::vector<uint32_t>& lookups = keys.lookups;

  uint8_t record[kRecordLength] = {};
  const auto run = [&](const char* name, auto&& body) {
    if (!only.empty() && only != name && std::string(name) != "fillrandom") {
      return;
    }
    const auto [wall, user] = MicrosPerOp(records, body);
    std::printf("%-13s %8.3f us/op  %8.3f us/op in user mode\n", name, wall, user);
    std::fflush(stdout);
  };
  run("fillrandom", [&] {
    for (uint32_t k : order) {
      KeyOf(k, record);
      std::memset(record + kKeySize, static_cast<int>(k), kValueSize);
      Check(ZV_Acces(handle, kAccessWrite, kFile, record), "write");
    }
  });
  const int rounds = only.empty() ? 1 : 5;
  for (int r = 0; r < rounds; ++r) {
    run("readrandom", [&] {
      for (uint32_t k : lookups) {
        KeyOf(k, record);
        Check(ZV_Acces(handle, kAccessEqual, kIndex, record), "read");
      }
    });
    run("exist", [&] {
      for (uint32_t k : lookups) {
        KeyOf(k, record);
        Check(ZV_Acces(handle, kAccessExist, kIndex, record), "exist");
      }
    });
    run("readseq", [&] {
      size_t n = 0;
      for (int16_t s = ZV_Acces(handle, kAccessFirst, kIndex, record); s == 0; s = ZV_Acces(handle, kAccessNext, kIndex, record))
        ++n;
      if (n != records) Check(-1, "readseq count");
    });
  }
  run("overwrite", [&] {
    for (uint32_t k : lookups) {
      KeyOf(k, record);
      Check(ZV_Acces(handle, kAccessEqual, kIndex, record), "read before update");
      record[kKeySize] ^= 1;
      Check(ZV_Acces(handle, kAccessUpdate, kFile, record), "update");
    }
  });
  run("deleterandom", [&] {
    for (uint32_t k : order) {
      KeyOf(k, record);
      Check(ZV_Acces(handle, kAccessEqual, kIndex, record), "read before delete");
      Check(ZV_Acces(handle, kAccessDelete, kFile, record), "delete");
    }
  });
  Check(ZV_Ferme(handle), "close");
  ZV_End();
  std::remove(path.c_str());
  std::remove(module_path.c_str());
  return 0;
}
