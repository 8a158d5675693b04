// What a test reads back through the engine once the server has let go of
// a file: every entry of an index in key order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/czorvik.h"
#include "foundation/guarded.h"

namespace zvtest {

inline std::vector<std::string> EngineWalk(ZorvikCore::CZORVIK& e, int16_t index, uint16_t length) {
  std::vector<std::string> records;
  std::string buffer(length, '\0');
  ZorvikCore::RECORDPOS pos;
  int32_t end = 0;
  short status = GuardedStatus([&] { return e.ReadFirst(index, buffer.data(), &pos, &end); });
  while (status == 0 && end == 0) {
    records.push_back(buffer);
    status = GuardedStatus([&] { return e.ReadNext(index, buffer.data(), &pos, &end); });
  }
  // 1: past the last entry.
  EXPECT_TRUE(status == 0 || status == 1) << "walk of index " << index << ": " << status;
  return records;
}

}  // namespace zvtest
