// Modules built in memory for the resource tests: PE modules with a resource
// directory, and ELF files with a ".kvres" section, with the offsets of the
// fields that the damaged-module cases change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/res_writer.h"

namespace restest {

struct PeModule {
  std::vector<uint8_t> bytes;
  uint64_t lfanew = 0;       // file offset of "PE\0\0"
  uint64_t optional = 0;     // file offset of the optional header
  uint64_t resource_dir = 0; // file offset of the data directory entry of resources
  uint64_t section = 0;      // file offset of the section header
  uint64_t rsrc = 0;         // file offset of the resource directory
};

// A resource directory tree as linkers lay it out (directories, data
// entries, names, data), placed at `rva`.
std::vector<uint8_t> BuildResourceTree(std::vector<restool::ResItem> items, uint32_t rva);

// A PE32 (or PE32+) module with one section ".rsrc" at RVA 0x1000 holding `tree`.
PeModule BuildPe(std::span<const uint8_t> tree, bool pe32plus);

struct ElfModule {
  std::vector<uint8_t> bytes;
  uint64_t shoff_field = 0;  // file offset of e_shoff
  uint64_t shnum_field = 0;
  uint64_t shstrndx_field = 0;
  uint64_t kvres_header = 0; // file offset of the ".kvres" section header
  uint64_t kvres = 0;        // file offset of its contents
  bool elf64 = true;
  bool big_endian = false;
};

// An ELF file with the sections null, ".shstrtab" and `section_name`
// holding `contents`.
ElfModule BuildElf(std::span<const uint8_t> contents, bool elf64, bool big_endian,
                   const std::string& section_name = ".kvres");

// A version resource as resource compilers write it, without strings: the
// fixed file information with file and product version high, low.
std::vector<uint8_t> BuildVersionInfo(uint32_t high, uint32_t low);

// Writes little- or big-endian integers into a module being damaged.
void Put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v, bool big_endian = false);
void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v, bool big_endian = false);
void Put64(std::vector<uint8_t>& b, uint64_t at, uint64_t v, bool big_endian = false);
uint32_t Get32(const std::vector<uint8_t>& b, uint64_t at);

}  // namespace restest

namespace platform {
class ResourceModule;
}

namespace restest {

// Every type, name and content of a module in its enumeration order, one
// line each ("ZORV DESC 12 bytes: ..."), so that two modules compare whole.
std::string Describe(const platform::ResourceModule& m);

// The standard resources of the tests (the same list the build packs).
std::vector<restool::ResItem> StandardItems(const std::string& source_dir);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace restest
