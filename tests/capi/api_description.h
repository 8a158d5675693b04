// The small database of the API tests: file 0 (24 bytes) with three
// auxiliary fields MY_FIELD (long), NOM (text of 8) and C (short) and room
// for three more, file 1 (16 bytes) without; index 0 unique and index 1
// (identifier flag) on file 0, index 2 on file 1; three vracs.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "capi/zv_acces.h"
#include "capi/zv_cursor.h"
#include "engine/descriptors.h"
#include "tests/capi/built_database_fixture.h"
#include "tools/builders/database_builder.h"

namespace apitest {

inline testdb::Description ApiDescription(uint32_t version = 0x60000) {
  testdb::Description d;
  d.version = version;
  d.files = {testdb::File{24, {}}, testdb::File{16, {}}};
  d.indexes = {
      testdb::Index{0, 0x02, {testdb::Segment{0, 4, 24}}},
      testdb::Index{0, ZorvikCore::kIndexIdentifier, {testdb::Segment{4, 4, 24}}},
      testdb::Index{1, 0x00, {testdb::Segment{0, 4, 24}}},
  };
  d.size_classes = {16, 32, 64, 128, 256};
  d.vrac_count = 3;
  d.aux = {{testdb::AuxField{4, 2, "MY_FIELD"}, testdb::AuxField{8, 8, "NOM"}, testdb::AuxField{2, 1, "C"}}, {}};
  d.aux_spare = 3;
  d.min_size = 1 << 18;
  return d;
}

// Its description as the module carries it, with record layouts: a long
// key at 0 and a long at 4 in file 0, a long key in file 1, vracs of 8 raw
// bytes.
inline descbuild::Description ApiResource(const testdb::Description& d) {
  descbuild::Description r = dbtest::AsResource(d);
  r.types = {{"Main;MAIN", 1, {{"Key", 0, 4, 1, 2, 1}, {"Second", 4, 4, 1, 2, 2}}},
             {"Side;SIDE", 2, {{"Key", 0, 4, 1, 2, 3}}},
             {"Blob;BLOB", 3, {{"Bytes", 0, 8, 1, 5, 4}}}};
  r.files[0].type = 0;  // layout ordinals
  r.files[1].type = 1;
  for (descbuild::Vrac& v : r.vracs) v.type = 2;
  return r;
}

// Writes a record of `file` whose key is `key` and answers its position (0
// when the write failed).
inline int32_t WriteRecord(int16_t handle, int16_t file, uint32_t key) {
  std::vector<uint8_t> record(file == 0 ? 24 : 16, 0);
  std::memcpy(record.data(), &key, 4);
  std::memcpy(record.data() + 4, &key, 4);
  if (ZV_Acces(handle, 2, file, record.data()) != 0) return 0;
  int32_t position = 0;
  return ZV_GetRecordPos(handle, file, &position) == 0 ? position : 0;
}

// The fixture's database of this description, open.
class ApiDatabaseTest : public dbtest::BuiltDatabaseTest {
 protected:
  template <class Patch>
  void OpenApi(const testdb::Description& d, Patch&& patch) {
    OpenBuilt(d, ApiResource(d), patch);
  }
  void OpenApi(const testdb::Description& d) {
    OpenApi(d, [](testdb::DiskDatabase&) {});
  }
};

}  // namespace apitest
