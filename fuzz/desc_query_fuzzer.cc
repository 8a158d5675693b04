// Every description question on a module taken from the input: whatever
// the bytes, each answers a status and stays inside its resources and its
// output buffers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "descriptions/desc_queries.h"
#include "descriptions/sql_texts.h"
#include "desc_query_input.h"
#include "platform/resource_module.h"

namespace {

// A module read from bytes in memory, through a file of no name.
std::unique_ptr<platform::ResourceModule> OpenBytes(const uint8_t* data, size_t size) {
  // Open takes a path, so the bytes go into an anonymous memory file that is reached again through
  // /proc/self/fd; the name given here is only a label and may repeat.
  const int fd = memfd_create("zvq", 0);
  if (fd < 0) return nullptr;
  std::unique_ptr<platform::ResourceModule> module;
  // After a short write nothing is opened and the pointer stays null, so the queries never run on
  // a module cut by the write itself.
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    platform::ResourceModule::Open(path, &module);
  }
  // The path leads through this descriptor, so it has to stay open until Open has returned.
  close(fd);
  return module;
}

// Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1, so negative numbers reach the
// queries too.
int16_t Word(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// Texts of the SQL resources have no bound but their resource's size.
struct Out {
  // The size is that of the whole input, head included, so a text copied out of one resource fits
  // with its closing NUL.
  explicit Out(size_t size) : text(size + 1), name(size + 1) {}
  std::vector<char> text, name;
  char n[256];
  int16_t w[4];
  int32_t a, b;
  uint8_t desc[70];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // This also keeps the subtraction below from wrapping; exactly 11 bytes pass and give an empty
  // module.
  if (size < descfuzz::kHeadSize) return 0;
  const auto module = OpenBytes(data + descfuzz::kHeadSize, size - descfuzz::kHeadSize);
  if (!module) return 0;
  void* m = module.get();
  // Any byte gives a listed version: with nine entries, 10 picks index 1, 0x30000.
  const int32_t v = static_cast<int32_t>(descfuzz::kVersions[data[0] % std::size(descfuzz::kVersions)]);
  const int16_t id = Word(data + 1);
  const int16_t x = Word(data + 3), y = Word(data + 5), z = Word(data + 7), u = Word(data + 9);
  Out o(size);
  std::vector<uint8_t> record(65536 * 2 + 16), value(65536 * 2 + 16);

  for (auto f : {ZVQ_ResGetBaseName, ZVQ_ResGetBaseShortName}) f(m, id, v, o.n);
  ZVQ_ResGetBaseType(m, id, v, &o.a);
  // Each number plays every role in turn (file, index, field, message), so one input asks both
  // about things its module has and about things it lacks.
  for (int16_t n : {x, y, z, u}) {
    for (auto f : {ZVQ_ResGetFileName, ZVQ_ResGetFileShortName, ZVQ_ResGetVracName, ZVQ_ResGetVracShortName,
                   ZVQ_ResGetIndexName, ZVQ_ResGetIndexShortName, ZVQ_ResGetFieldName, ZVQ_ResGetFieldShortName,
                   ZVQ_ResGetIFileName, ZVQ_ResGetIFileShortName, ZVQ_ResGetIVracName, ZVQ_ResGetIVracShortName,
                   ZVQ_ResGetIIndexName, ZVQ_ResGetIIndexShortName, ZVQ_ResGetIFieldName,
                   ZVQ_ResGetIFieldShortName})
      f(m, id, v, n, o.n);
    for (auto f : {ZVQ_ResGetFileInd, ZVQ_ResGetVracInd, ZVQ_ResGetIndexInd, ZVQ_ResGetFieldType,
                   ZVQ_ResGetIFileType, ZVQ_ResGetIVracType, ZVQ_ResGetType, ZVQ_ResGetField})
      f(m, id, v, n, o.w);
    // A field is at most 65535 elements of 65535 bytes in the layout; a
    // larger one is not a fault of the reader, so only small ones are copied.
    int16_t layout[4] = {};
    int16_t ordinal = 0;
    // The layout is read only after both queries answered 0. The words count as unsigned, and the
    // largest sum, 65535 + 65535 * 65535 = 4294901760, still fits 32 bits; a layout of 100, 10, 20
    // needs 300 bytes and is copied.
    if (ZVQ_ResGetFieldType(m, id, v, n, &ordinal) == 0 && ZVQ_ResGetField(m, id, v, ordinal, layout) == 0 &&
        uint32_t(uint16_t(layout[0])) + uint32_t(uint16_t(layout[1])) * uint16_t(layout[2]) <= record.size()) {
      // Both calls share the two buffers, which keep their contents from one number to the next.
      ZVQ_ResSetFieldVal(m, id, v, n, record.data(), value.data());
      ZVQ_ResGetFieldVal(m, id, v, n, record.data(), value.data());
    }
    ZVQ_ResGetIndexDesc(m, id, n, o.desc);
    ZVQ_ResGetIndexNb(m, id, n, o.w);
    // The second number is always y, so y is also paired with itself.
    ZVQ_ResGetIndiceIndex(m, id, n, y, o.w);
    ZVQ_ResGetIndexIndice(m, id, n, o.w);

    for (auto f : {ZVQ_ResGetSqlTrigInsert, ZVQ_ResGetSqlTrigUpdate, ZVQ_ResGetSqlTrigDelete})
      f(m, id, n, o.text.data());
    for (auto f : {ZVQ_ResGetOracleTrigInsertBefore, ZVQ_ResGetOracleTrigInsertAfter,
                   ZVQ_ResGetOracleTrigInsertEach, ZVQ_ResGetOracleTrigUpdateBefore,
                   ZVQ_ResGetOracleTrigUpdateAfter, ZVQ_ResGetOracleTrigUpdateEach,
                   ZVQ_ResGetOracleTrigDeleteBefore, ZVQ_ResGetOracleTrigDeleteAfter,
                   ZVQ_ResGetOracleTrigDeleteEach})
      f(m, id, n, z, &o.a, o.text.data());
    for (auto f : {ZVQ_ResGetSqlMsg, ZVQ_ResGetOracleMsg}) f(m, id, n, &o.a, o.text.data());
    for (auto f : {ZVQ_ResGetSqlContrainteUnique, ZVQ_ResGetOracleContrainteUnique})
      f(m, id, n, o.w, o.name.data(), o.text.data());
    for (auto f : {ZVQ_ResGetSqlContrainteForeign, ZVQ_ResGetOracleContrainteForeign})
      f(m, id, n, o.w, &o.a, &o.b, o.name.data(), o.text.data());
    ZVQ_ResGetFieldFlag(m, id, n, &o.a);
  }
  for (auto f : {ZVQ_ResGetRecordNb, ZVQ_ResGetVracNb, ZVQ_ResGetSqlNbMsg, ZVQ_ResGetOracleNbMsg}) f(m, id, o.w);
  for (auto f : {ZVQ_ResGetSqlVers, ZVQ_ResGetOracleVers}) f(m, id, &o.a);
  return 0;
}
