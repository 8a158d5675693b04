// The block of ZV_Save: word 0 is its form, then one offset per entry of the
// open-database table (0: nothing saved there), then the states. A block
// below 32768 bytes has 16-bit offsets (states from 62); a larger one sets
// word 0 to 1 and has 32-bit offsets (states from 122), which 16 bits would
// wrap.
#include "capi/zv_save.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "capi/library_engine.h"
#include "capi/open_table.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "platform/global_memory.h"

namespace {

namespace SaveBlock {
constexpr int kForm = 0;
constexpr int kOffsets = 2;
constexpr uint16_t kShortForm = 0, kLongForm = 1;
constexpr uint32_t kShortStates = kOffsets + 2 * kOpenBaseSlots;  // 62
constexpr uint32_t kLongStates = kOffsets + 4 * kOpenBaseSlots;   // 122
constexpr uint32_t kMostShort = 32767;
// The open serial and length that begin every state.
constexpr uint32_t kStateHead = 8;
constexpr int kStateLength = 4;
}  // namespace SaveBlock

// The blocks handed out and not yet restored.
struct LiveBlocks {
  std::mutex mutex;
  std::set<platform::MemHandle> blocks;
};
LiveBlocks& Live() {
  static LiveBlocks live;
  return live;
}

uint32_t OffsetAt(const uint8_t* block, int entry, bool long_form) {
  return long_form ? LoadU32LE(block + SaveBlock::kOffsets + 4 * entry)
                   : LoadU16LE(block + SaveBlock::kOffsets + 2 * entry);
}

}  // namespace

extern "C" {

ZV_EXPORT void* ZV_Save(void) {
  OpenBaseTable& table = GetOpenBaseTable();
  std::vector<std::vector<uint8_t>> states(kOpenBaseSlots);
  uint32_t total = 0;
  const short failed = GuardedStatus([&] {
    for (int16_t h = 0; h < kOpenBaseSlots; ++h) {
      if (!table.IsUsed(h)) continue;
      LibraryEngine& engine = AsLibraryEngine(*table.Get(h).engine);
      states[h].resize(engine.GetSaveSize());
      engine.SaveState(states[h].data());
      total += static_cast<uint32_t>(states[h].size());
    }
  });
  if (failed != 0) return nullptr;
  const bool long_form = SaveBlock::kShortStates + total > SaveBlock::kMostShort;
  uint32_t offset = long_form ? SaveBlock::kLongStates : SaveBlock::kShortStates;
  platform::MemHandle block = platform::MemAlloc(offset + total);
  if (!block) return nullptr;
  auto* bytes = static_cast<uint8_t*>(platform::MemLock(block));
  StoreU16LE(bytes + SaveBlock::kForm, long_form ? SaveBlock::kLongForm : SaveBlock::kShortForm);
  for (int h = 0; h < kOpenBaseSlots; ++h) {
    const uint32_t at = states[h].empty() ? 0 : offset;
    if (long_form) StoreU32LE(bytes + SaveBlock::kOffsets + 4 * h, at);
    else StoreU16LE(bytes + SaveBlock::kOffsets + 2 * h, static_cast<uint16_t>(at));
    if (at == 0) continue;
    std::copy(states[h].begin(), states[h].end(), bytes + at);
    offset += static_cast<uint32_t>(states[h].size());
  }
  platform::MemUnlock(block);
  std::lock_guard lock(Live().mutex);
  Live().blocks.insert(block);
  return block;
}

ZV_EXPORT void ZV_Restore(void* handle) {
  auto block = static_cast<platform::MemHandle>(handle);
  {
    std::lock_guard lock(Live().mutex);
    if (!block || Live().blocks.erase(block) == 0) return;
  }
  const size_t size = platform::MemSize(block);
  const auto* bytes = static_cast<const uint8_t*>(platform::MemLock(block));
  const bool long_form = LoadU16LE(bytes + SaveBlock::kForm) == SaveBlock::kLongForm;
  OpenBaseTable& table = GetOpenBaseTable();
  for (int16_t h = 0; h < kOpenBaseSlots; ++h) {
    const uint32_t at = OffsetAt(bytes, h, long_form);
    if (at == 0 || !table.IsUsed(h) || size < SaveBlock::kStateHead || at > size - SaveBlock::kStateHead) continue;
    if (LoadU32LE(bytes + at + SaveBlock::kStateLength) > size - at) continue;
    // A restore that fails leaves that database as it is; the others go on.
    GuardedStatus([&] { AsLibraryEngine(*table.Get(h).engine).RestoreState(bytes + at); });
  }
  platform::MemUnlock(block);
  platform::MemFree(block);
}

}  // extern "C"
