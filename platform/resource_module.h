// Resource modules, opened only to read their resources: nothing in them is
// executed or loaded as code. A module is a resource file (".res", as
// resource compilers write it), an ELF program or library that carries such a
// file in its section ".kvres", or a Windows PE module (its resource section),
// so that the resources of existing application modules can be read.
//
// Every status is a Windows error number (0 success), also left as the
// thread's last system error on failure, so that callers report -3000-n.
// Opening reads and checks the whole resource index: a truncated or hostile
// module fails to open with a status, it never gets as far as a lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/resource_id.h"

namespace platform {

enum : uint32_t {
  kErrInvalidData = 13,              // a damaged resource file, section or directory
  kErrBadExeFormat = 193,            // not a module, or damaged ELF or PE headers
  kErrResourceDataNotFound = 1812,   // the module has no resources at all
  kErrResourceTypeNotFound = 1813,
  kErrResourceNameNotFound = 1814,
};

enum class ModuleKind { kResFile, kElf, kPe };

// One resource as the module stores it; `offset` is inside blob `blob`.
struct ResourceEntry {
  ResId type;
  ResId name;
  uint16_t language = 0;
  uint32_t blob = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

class ResourceModule {
 public:
  // Opens the module at `path`; a null path opens the running program. The
  // module is read into memory and the file closed before this returns.
  static uint32_t Open(const char* path, std::unique_ptr<ResourceModule>* out);

  // The running program, opened once for the life of the process and shared
  // by every thread: what a null module handle stands for.
  static uint32_t RunningProgram(const ResourceModule** out);

  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  ~ResourceModule();

  // Whether `handle` is the address of a module that is open now: a module
  // handle given from outside is checked before it is used.
  static bool IsLive(const void* handle);

  ModuleKind Kind() const { return kind_; }
  // Unique to this module among all opened by the process, so that what is
  // known of a module is never taken for a later one at the same address.
  uint64_t Serial() const { return serial_; }

  // The bytes of the resource of that type and name, valid while the module
  // lives. When a resource exists in several languages, the lowest language
  // number is taken (the neutral language when present). 1812 when the
  // module has no resources, 1813 for a missing type, 1814 for a missing name.
  uint32_t Find(const ResId& type, const ResId& name, std::span<const uint8_t>* out) const;

  // Types, and the names of one type, in the enumeration order (named ones
  // sorted, then numbers ascending), each once. 1812 when the module has no
  // resources; EnumNames gives 1813 for a missing type.
  uint32_t EnumTypes(std::vector<ResId>* out) const;
  uint32_t EnumNames(const ResId& type, std::vector<ResId>* out) const;

 private:
  ResourceModule(ModuleKind kind, std::vector<std::vector<uint8_t>> blobs, std::vector<ResourceEntry> entries);

  ModuleKind kind_;
  uint64_t serial_;
  std::vector<std::vector<uint8_t>> blobs_;
  std::vector<ResourceEntry> entries_;  // sorted by type, name, language; unique
};

}  // namespace platform
