// Builds the resources of a compiled description (ZORV, ZTDS, ZSTR, ZTID)
// for a chosen version from a description given as data. It takes the
// offsets and the sizes by version from the layout headers, but writes every
// table itself with host-order helpers of its own and uses nothing of the
// description loader, so tests compare the loader against an independent
// writer; tests, the example application and the benchmarks use it to give
// engine objects and applications a description.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/versions.h"

namespace descbuild {

struct Segment {
  uint16_t offset = 0;
  uint8_t length = 0;
  uint8_t type = 0;  // key field type
};

struct Index {
  std::string name;  // "name;SHORT" or "name"
  uint8_t file = 0;
  uint16_t flags = 0;  // stored from 0x30001
  std::vector<Segment> segments;
  uint16_t number = 0;  // the application's number (ZTID)
};

// A field of a layout type; a type of 0 or below is a composite whose
// elements are made of the fields of layout type -type.
struct Field {
  std::string name;
  uint16_t offset = 0;
  uint16_t length = 0;  // of one element
  uint16_t count = 1;
  int16_t type = 0;
  uint16_t number = 0;  // ZTID number; 0 leaves the field out of the map
};

struct LayoutType {
  std::string name;
  uint16_t value = 0;
  std::vector<Field> fields;
};

struct LongField {
  uint16_t max_length = 0;
  uint16_t offset = 0;
};

struct File {
  uint16_t record_length = 0;
  std::vector<LongField> long_fields;  // at most nine
  uint16_t type = 0;                   // its layout type
  uint16_t number = 0;
};

struct Vrac {
  uint16_t type = 0;
  uint16_t number = 0;
};

// Auxiliary fields are engine tables, not description resources; the
// description carries only their count (header +56, from 0x30002).
struct AuxField {
  uint16_t length = 0;
  int16_t type = 0;
  std::string name;
};

struct Description {
  uint32_t version = 0x60000;
  uint32_t creator = 0x5A565443;
  uint32_t file_type = 0x44415441;
  uint32_t file_size = 0;
  uint8_t description_byte = 0;
  uint32_t description_version = 0;  // stored from 0x30000
  std::string base_name = "Base";
  uint32_t base_type = 0x42415345;
  std::vector<File> files;
  std::vector<Index> indexes;
  std::vector<uint16_t> size_classes;
  std::vector<Vrac> vracs;  // the vrac count is their number (7 before 0x30001)
  std::vector<LayoutType> types;
  std::vector<AuxField> aux;  // per base; only counted
  uint32_t stamp = 0x10001;   // of stamped resources (0x50000 on)
  // Values of the header offsets that the loader recomputes or keeps.
  uint32_t stale_offsets[6] = {0xA0A0A0A0, 0xB1B1B1B1, 0xC2C2C2C2, 0xD3D3D3D3, 0x44444444, 0x55555555};
};

struct Resources {
  std::vector<uint8_t> zorv, ztds, zstr, ztid;
};

Resources Build(const Description& d);
// Writes the resources as <folder>/<stem>.zorv, .ztds, .zstr and .ztid, for
// a build to pack into a program; the name of the first file that could not
// be written, or empty.
std::string WriteResourceFiles(const Resources& r, const std::string& folder, const std::string& stem);
// The main of a program that writes one description for a build to pack:
// `program folder`. 0 when written, 2 for a wrong call, 1 when a file cannot
// be written.
int GeneratorMain(int argc, char** argv, const Description& d, const std::string& stem);

// A description with files, vracs, composites, every common field type,
// indexes sharing and overlapping fields, and auxiliary fields.
Description SampleDescription(uint32_t version);

// Host-order helpers of our own.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v);
uint16_t Get16(const std::vector<uint8_t>& b, size_t at);
uint32_t Get32(const std::vector<uint8_t>& b, size_t at);

// Every file version but the newest, which the library does not know.
inline constexpr std::span<const uint32_t> kLibraryVersions(ZorvikCore::kFileVersions,
                                                            std::size(ZorvikCore::kFileVersions) - 1);

}  // namespace descbuild
