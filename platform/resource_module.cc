/*
 * Opens a module file, picks a parser by its leading bytes and keeps the resulting index in memory
 * for lookup and enumeration. Parsers signal damage by throwing; Open turns that into a status, so
 * a module is constructed only from a completely parsed index. The constructor sorts that index
 * and removes duplicates, and Find and the two enumerations depend on this order. Constructor and
 * destructor also keep a process-wide set of open modules, guarded by a mutex, which IsLive
 * consults.
 */
#include "platform/resource_module.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/resource_parse.h"

namespace platform {
namespace {

constexpr char kRunningProgram[] = "/proc/self/exe";

// A module file read by position, opened as any reader opens a file (shared)
// and closed when the object goes.
class FileSource : public ByteSource {
 public:
  // 0, or the Windows error of the failure.
  uint32_t Open(const char* path) {
    // The size is taken once here, and Read checks its ranges against it.
    file_ = FileObject::Open(path, FileAccess::kRead, FileShare::kShared, FileDisposition::kOpenExisting);
    if (!file_ || !file_->GetSize(&size_)) return GetLastSystemError();
    return 0;
  }

  uint64_t Size() const override { return size_; }

  std::vector<uint8_t> Read(uint64_t offset, uint64_t length, uint32_t damage_error) const override {
    // Comparing length with the remainder avoids offset + length, which could wrap.
    if (offset > size_ || length > size_ - offset) throw ModuleDamaged{damage_error};
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // ReadAt takes a 32-bit count, so long reads go in pieces of at most 1 GiB; the loop also
    // carries on after a short read.
    constexpr uint64_t kChunk = uint64_t{1} << 30;
    uint64_t done = 0;
    while (done < length) {
      uint32_t got = 0;
      const auto n = static_cast<uint32_t>(std::min(length - done, kChunk));
      if (!file_->ReadAt(offset + done, bytes.data() + done, n, &got)) throw ModuleDamaged{GetLastSystemError()};
      if (got == 0) throw ModuleDamaged{damage_error};  // the file shrank under us
      done += got;
    }
    return bytes;
  }

 private:
  std::unique_ptr<FileObject> file_;
  uint64_t size_ = 0;
};

// Must order types and names by CompareResIds, as the binary searches in Find use that same
// comparison.
bool EntryLess(const ResourceEntry& a, const ResourceEntry& b) {
  if (int c = CompareResIds(a.type, b.type)) return c < 0;
  if (int c = CompareResIds(a.name, b.name)) return c < 0;
  return a.language < b.language;
}

// Names equal but for ASCII case count as one resource here, just as they compare equal in the
// sort and so end up adjacent.
bool SameResource(const ResourceEntry& a, const ResourceEntry& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language;
}

// Lets a caller set the last error and return the same number in one statement.
uint32_t Failed(uint32_t error) {
  SetLastSystemError(error);
  return error;
}

// The modules open now, by address; never destroyed, so that a module of a
// static's lifetime may still leave it at the process's end.
struct LiveModules {
  std::mutex mutex;
  std::unordered_set<const void*> modules;
};

LiveModules& Live() {
  static auto* live = new LiveModules;
  return *live;
}

// Relaxed order is enough: the counter only has to give distinct values, and it orders no other
// memory.
uint64_t NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

ResourceModule::ResourceModule(ModuleKind kind, std::vector<std::vector<uint8_t>> blobs,
                               std::vector<ResourceEntry> entries)
    : kind_(kind), serial_(NextSerial()), blobs_(std::move(blobs)), entries_(std::move(entries)) {
  // One order for every kind; of two records of one resource and language
  // the first stored wins.
  std::stable_sort(entries_.begin(), entries_.end(), EntryLess);
  entries_.erase(std::unique(entries_.begin(), entries_.end(), SameResource), entries_.end());
  // Registered last, once the index is in its final order.
  LiveModules& live = Live();
  std::lock_guard lock(live.mutex);
  live.modules.insert(this);
}

ResourceModule::~ResourceModule() {
  LiveModules& live = Live();
  std::lock_guard lock(live.mutex);
  live.modules.erase(this);
}

// The pointer is only looked up, never dereferenced, so any value may be passed. The answer holds
// for the moment of the call; the lock is released on return, so the caller must keep the module
// from being closed while using it.
bool ResourceModule::IsLive(const void* handle) {
  LiveModules& live = Live();
  std::lock_guard lock(live.mutex);
  return live.modules.count(handle) != 0;
}

uint32_t ResourceModule::Open(const char* path, std::unique_ptr<ResourceModule>* out) {
  // Cleared first, so that a failure leaves the caller with null and not with an earlier module.
  out->reset();
  try {
    FileSource src;
    if (uint32_t err = src.Open(path != nullptr ? path : kRunningProgram)) return Failed(err);
    // 32 bytes are enough to tell the formats apart; a shorter file gives what it has, and each
    // test below checks or receives that length.
    const std::vector<uint8_t> head = src.Read(0, std::min<uint64_t>(src.Size(), 32), kErrBadExeFormat);
    ParsedResources parsed;
    ModuleKind kind;
    if (head.size() >= 4 && std::memcmp(head.data(), "\x7F" "ELF", 4) == 0) {
      kind = ModuleKind::kElf;
      ParseElf(src, parsed);
    } else if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') {
      kind = ModuleKind::kPe;
      ParsePe(src, parsed);
    } else if (LooksLikeResFile(head)) {
      kind = ModuleKind::kResFile;
      // Entries hold 32-bit offsets and sizes, so a larger file could not be indexed.
      if (src.Size() > UINT32_MAX) return Failed(kErrInvalidData);
      parsed.blobs.push_back(src.Read(0, src.Size(), kErrInvalidData));
      ParseResBytes(parsed, 0);
    } else {
      return Failed(kErrBadExeFormat);
    }
    // The constructor is private, which rules out std::make_unique. The blobs are moved, not
    // copied, and entries name them by index, so they remain valid.
    out->reset(new ResourceModule(kind, std::move(parsed.blobs), std::move(parsed.entries)));
    return 0;
  } catch (const ModuleDamaged& e) {
    return Failed(e.error);
  } catch (const std::bad_alloc&) {
    return Failed(kErrNotEnoughMemory);
  }
}

uint32_t ResourceModule::RunningProgram(const ResourceModule** out) {
  static std::once_flag once;
  static std::unique_ptr<ResourceModule> module;
  static uint32_t error = 0;
  // A failure is remembered as well: later calls do not try again but report the same error, set
  // anew as the last error on each call.
  std::call_once(once, [] { error = Open(nullptr, &module); });
  *out = module.get();
  return error != 0 ? Failed(error) : 0;
}

uint32_t ResourceModule::Find(const ResId& type, const ResId& name, std::span<const uint8_t>* out) const {
  *out = {};
  if (entries_.empty()) return Failed(kErrResourceDataNotFound);
  // First binary search: the first entry whose type is not below the wanted one. It may belong to
  // a higher type, or be the end, so equality is tested next.
  auto it = std::partition_point(entries_.begin(), entries_.end(),
                                 [&](const ResourceEntry& e) { return CompareResIds(e.type, type) < 0; });
  if (it == entries_.end() || !(it->type == type)) return Failed(kErrResourceTypeNotFound);
  // The second search starts at that type's first entry. Entries of later types make the predicate
  // false, which keeps the range partitioned and stops the search at the type's end at the latest.
  it = std::partition_point(it, entries_.end(), [&](const ResourceEntry& e) {
    return e.type == type && CompareResIds(e.name, name) < 0;
  });
  // The type is tested again because, when every name of this type is lower, the search lands on
  // the next type, which may hold the same name.
  if (it == entries_.end() || !(it->type == type) || !(it->name == name)) return Failed(kErrResourceNameNotFound);
  // Sorted by language, so the first is the lowest.
  *out = std::span<const uint8_t>(blobs_[it->blob]).subspan(it->offset, it->size);
  return 0;
}

uint32_t ResourceModule::EnumTypes(std::vector<ResId>* out) const {
  out->clear();
  if (entries_.empty()) return Failed(kErrResourceDataNotFound);
  for (const ResourceEntry& e : entries_) {
    // Equal types are adjacent in the sorted index, so comparing with the last one added is enough
    // to list each once.
    if (out->empty() || !(out->back() == e.type)) out->push_back(e.type);
  }
  return 0;
}

uint32_t ResourceModule::EnumNames(const ResId& type, std::vector<ResId>* out) const {
  out->clear();
  if (entries_.empty()) return Failed(kErrResourceDataNotFound);
  for (const ResourceEntry& e : entries_) {
    // A name stored in three languages has three adjacent entries and is added once.
    if (e.type == type && (out->empty() || !(out->back() == e.name))) out->push_back(e.name);
  }
  // Each entry of the type would have left a name, so an empty list means the type is absent.
  return out->empty() ? Failed(kErrResourceTypeNotFound) : 0;
}

}  // namespace platform
