// Resource modules opened as data and the File functions that read them.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/file_appl_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "foundation/res_modules.h"
#include "platform/folders.h"
#include "platform/global_memory.h"
#include "platform/last_error.h"

using platform::ResId;
using platform::ResourceModule;
using zvfile::FailWin;

namespace {

// The shared pointer lets a reader finish with a module that is closed meanwhile. The path is kept
// for ModuleFileOf.
struct OpenModule {
  std::shared_ptr<const ResourceModule> module;
  std::string path;
};

// Keyed by the address of the module object, which is also the handle callers hold. The mutex
// guards the map only, not reading from a module.
struct ModuleTable {
  std::mutex mutex;
  std::unordered_map<const void*, OpenModule> modules;
};

ModuleTable& Table() {
  static ModuleTable* table = new ModuleTable;  // lives until exit, for late closes
  return *table;
}

// The resource calls return their error code directly, so it goes through FailWin, which also
// makes it the thread's last error.
void FailUnlessDone(uint32_t error) {
  if (error != 0) FailWin(error);
}

// Counts and indexes cross the interface as 16-bit numbers.
int16_t Count16(size_t n) { return static_cast<int16_t>(std::min<size_t>(n, INT16_MAX)); }

std::vector<ResId> Types(const ResourceModule& m) {
  std::vector<ResId> types;
  FailUnlessDone(m.EnumTypes(&types));
  return types;
}

// The numbered resources of a type, in the enumeration order.
std::vector<uint16_t> NumberedNames(const ResourceModule& m, const char* type) {
  std::vector<ResId> names;
  FailUnlessDone(m.EnumNames(ResId::FromIntOrAnsi(type), &names));
  std::vector<uint16_t> numbers;
  for (const ResId& n : names) {
    // Resources named by text are skipped, so counts and indexes built on this list cover numbered
    // ones only.
    if (n.IsNumber()) numbers.push_back(n.GetNumber());
  }
  return numbers;
}

// A pointer in the integer-resource form carries a number, not a buffer.
bool IsIntResource(const void* p) { return reinterpret_cast<uintptr_t>(p) < 0x10000; }

}  // namespace

namespace zvfile {

std::shared_ptr<const ResourceModule> ResModuleOf(FILERESMODULE handle) {
  if (handle == nullptr) {
    const ResourceModule* self = nullptr;
    FailUnlessDone(ResourceModule::RunningProgram(&self));
    // Sharing ownership with an empty pointer gives one that owns nothing, so the running
    // program's module is never deleted through it.
    return std::shared_ptr<const ResourceModule>(std::shared_ptr<void>(), self);
  }
  ModuleTable& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.modules.find(handle);
  if (it == t.modules.end()) FailWin(platform::kErrInvalidHandle);
  // The copy is made under the lock and keeps the module alive if another thread closes the
  // handle.
  return it->second.module;
}

// Handles from FileResOpen are answered from the table; any other value, null included, goes to
// the platform. The inner block ends the lock before that call.
std::string ModuleFileOf(const void* module) {
  {
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.modules.find(module);
    if (it != t.modules.end()) return it->second.path;
  }
  std::string file;
  FailSystemUnless(platform::ModuleFileName(module, &file));
  return file;
}

}  // namespace zvfile

extern "C" {

int16_t FileResOpen(const char* path, FILERESMODULE* module) {
  if (module) *module = nullptr;
  return GuardedStatus([&] {
    if (!path || !module) FailWin(platform::kErrInvalidParameter);
    const std::string full = zvfile::FullPathOf(path);
    std::unique_ptr<ResourceModule> opened;
    FailUnlessDone(ResourceModule::Open(full.c_str(), &opened));
    // The address must be taken before the move below empties the pointer. Each open makes its own
    // object, so opening one file twice gives two handles, and each needs its own FileResClose.
    const void* handle = opened.get();
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.modules.emplace(handle, OpenModule{std::move(opened), full});
    *module = const_cast<void*>(handle);
  });
}

int16_t FileResClose(FILERESMODULE module) {
  return GuardedStatus([&] {
    std::shared_ptr<const ResourceModule> last;  // freed after the table is unlocked
    ModuleTable& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.modules.find(module);
    if (it == t.modules.end()) FailWin(platform::kErrInvalidHandle);
    // Locals are destroyed in reverse order, so the pointer must stay declared before the lock for
    // the module to be freed outside it. A reader still holding the module delays the freeing
    // further.
    last = std::move(it->second.module);
    t.modules.erase(it);
  });
}

int16_t FileResRead(FILERESMODULE module, const char* type, uint16_t id, FILEMEMBLOCK* block, uint32_t* size) {
  if (block) *block = nullptr;
  return GuardedStatus([&] {
    if (!block) FailWin(platform::kErrInvalidParameter);
    // Held in a local until the copy is done, because the span found below owns nothing.
    const auto m = zvfile::ResModuleOf(module);
    std::span<const uint8_t> bytes;
    FailUnlessDone(m->Find(ResId::FromIntOrAnsi(type), ResId::Number(id), &bytes));
    if (bytes.size() > UINT32_MAX) FailWin(platform::kErrInvalidData);
    platform::MemHandle copy = platform::MemAlloc(bytes.size(), false);
    if (!copy) Raise(kErrOutOfMemory);
    // An empty resource still yields a block, but its span may have a null pointer, which memcpy
    // must not get.
    if (!bytes.empty()) std::memcpy(copy->data, bytes.data(), bytes.size());
    *block = copy;
    if (size) *size = static_cast<uint32_t>(bytes.size());
  });
}

int16_t FileResCountType(FILERESMODULE module, int16_t* count) {
  if (count) *count = 0;
  return GuardedStatus([&] {
    // The temporary shared pointer lives to the end of the full expression, so the reference
    // passed to Types stays valid throughout the call.
    const size_t n = Types(*zvfile::ResModuleOf(module)).size();
    if (count) *count = Count16(n);
  });
}

int16_t FileResGetIndType(FILERESMODULE module, int16_t index, char** buffer) {
  return GuardedStatus([&]() -> short {
    // A pointer an earlier call replaced by a number is never written through.
    if (!buffer || IsIntResource(*buffer)) FailWin(platform::kErrInvalidParameter);
    char* out = *buffer;
    out[0] = '\0';
    const std::vector<ResId> types = Types(*zvfile::ResModuleOf(module));
    // An index below 1 yields the first type with status 1. An index past the end yields status 0
    // and the empty string set above: with 2 types, index 3 gives i = 2 and stops.
    const short status = index < 1 ? 1 : 0;
    const size_t i = index < 1 ? 0 : static_cast<size_t>(index - 1);
    if (i >= types.size()) return 0;
    // A numbered type replaces the caller's pointer with the number, so the caller must keep its
    // own pointer to the buffer and restore it before the next call.
    if (types[i].IsNumber()) {
      *buffer = const_cast<char*>(types[i].IntResource());
      return status;
    }
    const std::string name = types[i].AnsiName();
    // The size includes the terminator, so a name must be at least one character shorter.
    if (name.size() >= kFileResNameSize) FailWin(platform::kErrInsufficientBuffer);
    std::memcpy(out, name.c_str(), name.size() + 1);
    return status;
  });
}

int16_t FileResCount(FILERESMODULE module, const char* type, int16_t* count) {
  if (count) *count = 0;
  return GuardedStatus([&] {
    const size_t n = NumberedNames(*zvfile::ResModuleOf(module), type).size();
    if (count) *count = Count16(n);
  });
}

int16_t FileResGetInd(FILERESMODULE module, const char* type, int16_t index, uint16_t* id) {
  if (id) *id = 0;
  return GuardedStatus([&] {
    const std::vector<uint16_t> numbers = NumberedNames(*zvfile::ResModuleOf(module), type);
    // An index out of range is not an error: the id stays 0 and the status is success. The lower
    // test matters, since 0 would pass the size test and read before the first element.
    if (id && index >= 1 && static_cast<size_t>(index) <= numbers.size()) *id = numbers[index - 1];
  });
}

}  // extern "C"
