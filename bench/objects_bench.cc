// A record class of the object API beside ZV_Acces on the peer benchmark's
// layout (16-byte key, 100-byte value): Write against mode 2, ReadEqual
// against 17, First and Next against 5 and 8, a read then Update against 17
// then 3, a read then Delete against 17 then 4. Two twin databases, one for
// each side, in /dev/shm by default; each round runs every step on both
// sides one after the other, the side that goes first alternating. The best
// round of each side is printed, in microseconds per operation, with the
// ratio object / C.
//
// Usage: objects_bench [--records N] [--rounds R] [--folder DIR]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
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
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_factory.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"
#include "tools/builders/description_module.h"

namespace {

using zvbench::kFile;
using zvbench::kKeySize;
using zvbench::kRecordLength;
using zvbench::kValueSize;
using enum ZorvikCore::AccessMode;
constexpr int16_t kResource = 7;
constexpr int16_t kIndex = zvbench::kByKey;
constexpr uint32_t kType = 0x44415441, kCreator = 0x5A565443;

using zvbench::Check;
using zvbench::KeyOf;

// The record is its own buffer: the steps write key and value straight into bytes, and the base
// class reaches the same array through GetBuffer, so nothing has to be copied between them.
class Row : public CZVRECORD {
 public:
  Row(int16_t file, CZVDATABASE* database) : CZVRECORD(file, database) {}
  const void* GetBuffer() const override { return bytes.data(); }
  void* GetBuffer() override { return bytes.data(); }
  int16_t GetBufferLen() const override { return kRecordLength; }
  std::array<uint8_t, kRecordLength> bytes{};
};

class RowFactory : public CZVFACTORY {
 public:
  CZVRECORD* CreateRecord(CZVDATABASE& database, int16_t file) const override { return new Row(file, &database); }
  // None of the steps uses a CZVVRAC, so there is nothing to create.
  CZVVRAC* CreateVrac(CZVDATABASE&, int16_t) const override { return nullptr; }
  CZVINDEX* CreateIndex(CZVDATABASE& database, int16_t index) const override { return new Key(index, database); }

 private:
  // Adds nothing to the base class but a constructor that the factory can call.
  class Key : public CZVINDEX {
   public:
    Key(int16_t index, CZVDATABASE& database) : CZVINDEX(index, database) {}
  };
};

// Times one whole pass and divides by the record count, so the loop and the key building are part
// of each figure on both sides.
double MicrosPerOp(size_t ops, const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(ops);
}

// One operation in two forms: object and c do the same work, each on its own database, and each
// keeps its own best time. The starting value is above any real timing, so the first round
// replaces it.
struct Step {
  const char* name;
  std::function<void()> object, c;
  double best_object = 1e300, best_c = 1e300;
};

}  // namespace

int main(int argc, char** argv) {
  size_t records = 100000;
  int rounds = 3;
  std::string folder = "/dev/shm";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--records") records = std::strtoul(argv[i + 1], nullptr, 10);
    else if (arg == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (arg == "--folder") folder = argv[i + 1];
  }
  const std::string stem = folder + "/objects-bench-" + std::to_string(::getpid());
  const std::string module_path = stem + ".res", object_path = stem + "-object.zv", c_path = stem + "-c.zv";
  // Must exist before the databases are created and opened, since both calls take the module. It
  // is held until main ends.
  const auto module = descbuild::WriteModule(module_path, descbuild::Build(zvbench::RecordsDescription()), kResource);
  Check(ZV_Init(nullptr, 1, 150, "bench", 0x30001), "init");
  const uint32_t size = zvbench::DatabaseSize(records);
  for (const std::string* path : {&object_path, &c_path})
    Check(ZV_Create(module.get(), path->c_str(), 0, 6, kType, kCreator, size, kResource), "create");

  // Declared before the database, which keeps working with its address; destruction in reverse
  // order lets the factory outlive it.
  RowFactory factory;
  CZVDATABASE db(&factory);
  PATHREF ref{};
  // The reference is zeroed and the copy stops one byte short, so the path always ends with a
  // terminator, even when it is cut.
  std::strncpy(ref.path, object_path.c_str(), sizeof ref.path - 1);
  db.Open(module.get(), kResource, &ref, ZorvikCore::kAppOpenExclusive, nullptr);
  int16_t handle = -1;
  Check(ZV_Ouvre(module.get(), c_path.c_str(), 0, ZorvikCore::kAppOpenExclusive, kResource, &handle), "open");
  // Deferred writes on both, as in the peer benchmark's memory set.
  Check(ZV_ICache(db.GetRef(), ZorvikCore::kCacheDeferred), "cache mode");
  // Both databases need the same cache mode, or the ratio would compare write policies instead of
  // the two interfaces.
  Check(ZV_ICache(handle, ZorvikCore::kCacheDeferred), "cache mode");

  // One set of key orders serves both sides, so they touch the same records in the same sequence.
  const zvbench::KeyOrders keys(records);
  const std::vector<uint32_t>& order = keys.order;
  const std::vector<uint32_t>& lookups = keys.lookups;

  Row row(kFile, &db);
  CZVINDEX& by_key = db.GetIndex(kIndex);
  uint8_t record[kRecordLength] = {};
  // A walk ends at the first status other than 0, whatever its reason. Comparing the count with
  // the number of records tells a complete walk from one that broke off early.
  const auto count_walk = [&](size_t n) {
    if (n != records) Check(-1, "walk count");
  };
  // The order of the steps matters. Write fills the databases, the next three steps need the
  // records there, and Delete removes each key again, so the following round can write the same
  // unique keys into empty databases.
  std::vector<Step> steps = {
      {"Write / 2",
       [&] {
         for (uint32_t k : order) {
           KeyOf(k, row.bytes.data());
           // Fills the value with the low byte of the key number: for k = 300 every byte is 300 -
           // 256 = 44. The C side does the same, so both databases hold equal records.
           std::memset(row.bytes.data() + kKeySize, static_cast<int>(k), kValueSize);
           row.Write();
         }
       },
       [&] {
         for (uint32_t k : order) {
           KeyOf(k, record);
           std::memset(record + kKeySize, static_cast<int>(k), kValueSize);
           Check(ZV_Acces(handle, kAccessWrite, kFile, record), "write");
         }
       }},
      {"ReadEqual / 17",
       [&] {
         for (uint32_t k : lookups) {
           KeyOf(k, row.bytes.data());
           row.ReadEqual(by_key);
         }
       },
       [&] {
         for (uint32_t k : lookups) {
           KeyOf(k, record);
           Check(ZV_Acces(handle, kAccessEqual, kIndex, record), "read");
         }
       }},
      {"Next / 8",
       [&] {
         size_t n = 0;
         // A full walk makes one call more than there are records, the one that reports the end;
         // the time is still divided by the records.
         for (int16_t s = row.First(by_key); s == 0; s = row.Next(by_key)) ++n;
         count_walk(n);
       },
       [&] {
         size_t n = 0;
         for (int16_t s = ZV_Acces(handle, kAccessFirst, kIndex, record); s == 0;
              s = ZV_Acces(handle, kAccessNext, kIndex, record))
           ++n;
         count_walk(n);
       }},
      {"Update / 3 (after a read)",
       [&] {
         for (uint32_t k : lookups) {
           KeyOf(k, row.bytes.data());
           // The read fetches the stored record into the row's buffer and makes it the one Update
           // works on. The figure therefore covers a read and an update together, as it does on
           // the C side.
           row.ReadEqual(by_key);
           // Flips the lowest bit of the first value byte, 44 to 45 for example, so the update has
           // a real change to store while the key stays as it was.
           row.bytes[kKeySize] ^= 1;
           row.Update();
         }
       },
       [&] {
         for (uint32_t k : lookups) {
           KeyOf(k, record);
           Check(ZV_Acces(handle, kAccessEqual, kIndex, record), "read before update");
           record[kKeySize] ^= 1;
           Check(ZV_Acces(handle, kAccessUpdate, kFile, record), "update");
         }
       }},
      {"Delete / 4 (after a read)",
       [&] {
         for (uint32_t k : order) {
           KeyOf(k, row.bytes.data());
           // Delete also acts on the record just read, so the key alone is not enough. Going
           // through order once removes each record exactly once.
           row.ReadEqual(by_key);
           row.Delete();
         }
       },
       [&] {
         for (uint32_t k : order) {
           KeyOf(k, record);
           Check(ZV_Acces(handle, kAccessEqual, kIndex, record), "read before delete");
           Check(ZV_Acces(handle, kAccessDelete, kFile, record), "delete");
         }
       }},
  };
  try {
    for (int r = 0; r < rounds; ++r) {
      for (Step& step : steps) {
        // Even rounds run the object side first and odd rounds the C side, so an advantage of
        // going second does not always fall to the same one. With 3 rounds the object side starts
        // twice.
        if (r % 2 == 0) {
          step.best_object = std::min(step.best_object, MicrosPerOp(records, step.object));
          step.best_c = std::min(step.best_c, MicrosPerOp(records, step.c));
        } else {
          step.best_c = std::min(step.best_c, MicrosPerOp(records, step.c));
          step.best_object = std::min(step.best_object, MicrosPerOp(records, step.object));
        }
      }
    }
  } catch (const FAILINFO& failure) {
    // The object API reports a failure by raising FAILINFO, while the C side hands its status to
    // Check after each call.
    std::fprintf(stderr, "object API: status %d\n", failure.GetErreur());
    return 1;
  }
  std::printf("%zu records, best of %d rounds, us/op\n", records, rounds);
  std::printf("%-28s %10s %10s %8s\n", "operation / ZV_Acces mode", "object", "C", "ratio");
  // The ratio is taken between the two best times, which may come from different rounds. Above 1
  // it shows what the object layer adds to the plain call.
  for (const Step& step : steps)
    std::printf("%-28s %10.3f %10.3f %8.3f\n", step.name, step.best_object, step.best_c,
                step.best_object / step.best_c);
  // Both databases are closed before the library ends, and the files are removed only after that.
  db.Close();
  Check(ZV_Ferme(handle), "close");
  ZV_End();
  for (const std::string* path : {&object_path, &c_path, &module_path}) std::remove(path->c_str());
  return 0;
}
