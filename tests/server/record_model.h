// What clients that write under load may leave in a file: per record (by
// the 4-byte big-endian key at its start) its acknowledged state (none:
// absent) and, while the request that changed it last went unanswered, that
// request's state; and the check of what a walk of the file found.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wire_codec.h"

namespace zvtest {

struct Expected {
  std::optional<std::string> acked;
  bool in_doubt = false;
  std::optional<std::string> doubt;
};
using RecordModel = std::map<uint32_t, Expected>;

// Every record walked was written by someone, every record is in a state its
// model allows; answers how many were in doubt.
inline size_t ExpectRecords(const std::vector<std::string>& walked, const RecordModel& model) {
  std::map<uint32_t, std::string> found;
  for (const std::string& r : walked) found[BigU32(reinterpret_cast<const uint8_t*>(r.data()))] = r;
  EXPECT_EQ(found.size(), walked.size()) << "a key twice";
  for (const auto& entry : found) EXPECT_TRUE(model.count(entry.first)) << "a record no one wrote: " << entry.first;
  size_t doubts = 0;
  for (const auto& [key, want] : model) {
    auto f = found.find(key);
    const std::optional<std::string> got = f == found.end() ? std::nullopt : std::optional<std::string>(f->second);
    doubts += want.in_doubt;
    EXPECT_TRUE(got == want.acked || (want.in_doubt && got == want.doubt)) << "key " << key;
  }
  return doubts;
}

}  // namespace zvtest
