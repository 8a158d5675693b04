#include "server/client_versions.h"

#include <gtest/gtest.h>

namespace {

using namespace ZorvikCore::ZorvikServer;

// Columns: old numbering, no write echo, no growth notice, short index
// definitions, short form, old auxiliary definitions, first protocol, old
// connect layout, old open layout, woken by attention.
struct Row {
  uint32_t version;
  const char* classes;  // one letter per column, '1' in the class
};

const Row kRows[] = {
    {0x0FFFF, "0000000000"}, {0x10000, "1111111111"}, {0x10001, "1111110111"},
    {0x10002, "1111110111"}, {0x10003, "1011110111"}, {0x10004, "1011110111"},
    {0x10005, "0011110111"}, {0x10006, "0011110110"}, {0x10007, "0001110110"},
    {0x10008, "0001110110"}, {0x10009, "0000110110"}, {0x1000A, "0000000000"},
    {0x10010, "0000110010"}, {0x10011, "0000000000"}, {0x10020, "0000110000"},
    {0x20000, "0000100000"}, {0x20001, "0000100000"}, {0x20002, "0000000000"},
    {0x30000, "0000000000"},
};

TEST(ClientVersions, EachClassHoldsExactlyItsVersions) {
  bool (*const predicates[])(uint32_t) = {
      IsOldNumbering,       HasNoWriteEcho,  HasNoGrowthNotice,    HasShortIndexDefinitions,
      UsesShortForm,        HasOldAuxDefinitions, IsFirstProtocol, UsesOldConnectLayout,
      UsesOldOpenLayout,    IsWokenByAttention};
  for (const Row& r : kRows) {
    for (size_t i = 0; i < std::size(predicates); ++i)
      EXPECT_EQ(predicates[i](r.version), r.classes[i] == '1')
          << std::hex << r.version << " column " << i;
  }
}

}  // namespace
