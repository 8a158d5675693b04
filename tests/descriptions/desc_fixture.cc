/*
 * Stands in for the engine side of a conversion, using a description alone, and wraps resource
 * bytes in a loadable module. FromDescription fills the maps of files and indexes, and the getters
 * here answer from them; the conversion settings keep their defaults until a test sets them. An
 * unknown file or index number raises the engine's error code, except when auxiliary fields are
 * asked for.
 */
#include "desc_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace desctest {

FakeHost FakeHost::FromDescription(const descbuild::Description& d, ZorvikDesc::DescriptionSource source) {
  FakeHost h;
  h.source = source;
  h.version = d.version;
  for (size_t f = 0; f < d.files.size(); ++f) h.files[static_cast<int16_t>(f)].record_length = d.files[f].record_length;
  for (size_t i = 0; i < d.indexes.size(); ++i) {
    const int16_t file = d.indexes[i].file;
    h.indexes[static_cast<int16_t>(i)] = MakeIndex(file, d.indexes[i].segments);
    // Indexes are visited in ascending order, so a file's list comes out in the order BuildZorv
    // gives it.
    h.files[file].indexes.push_back(static_cast<int16_t>(i));
  }
  for (const descbuild::AuxField& a : d.aux) h.files[0].aux.push_back({a.length, a.type});
  return h;
}

uint16_t FakeHost::GetRecordLen(int16_t file) const {
  auto it = files.find(file);
  if (it == files.end()) Raise(ZorvikCore::kErrBadFileNumber);
  return it->second.record_length;
}

std::vector<int16_t> FakeHost::GetFileIndexes(int16_t file) const {
  auto it = files.find(file);
  if (it == files.end()) Raise(ZorvikCore::kErrBadFileNumber);
  return it->second.indexes;
}

ZorvikCore::INDEXDESC FakeHost::GetIndexDesc(int16_t index) const {
  auto it = indexes.find(index);
  if (it == indexes.end()) Raise(ZorvikCore::kErrBadIndexNumber);
  return it->second;
}

std::vector<ZorvikDesc::AuxFieldShape> FakeHost::GetAuxFields(int16_t file) const {
  auto it = files.find(file);
  // An unknown or negative file gives an empty list here, where the getters above raise.
  return it == files.end() || file < 0 ? std::vector<ZorvikDesc::AuxFieldShape>{} : it->second.aux;
}

ZorvikCore::INDEXDESC MakeIndex(int16_t file, const std::vector<descbuild::Segment>& segments) {
  ZorvikCore::INDEXDESC d;
  d.file = file;
  // The stored number is the count less one: two segments give 1, and none gives -1.
  d.last_segment = static_cast<int16_t>(segments.size() - 1);
  for (size_t s = 0; s < segments.size(); ++s)
    d.segments[s] = {segments[s].offset, segments[s].length, segments[s].type};
  return d;
}

std::unique_ptr<platform::ResourceModule> TempModule(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items, uint16_t id) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvdesc.XXXXXX";
  // mkstemp replaces the X's in path itself, so it needs the string's own buffer. The descriptor
  // is closed at once because WriteModule works from the path.
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("no temporary file");
  close(fd);
  auto module = descbuild::WriteModule(path, items, id);
  std::remove(path.c_str());
  return module;
}

}  // namespace desctest
