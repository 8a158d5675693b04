// The compiled description of our store in the benchmarks: one file of the
// key then the value, unique by the key.
#pragma once

#include "bench/peers_layout.h"
#include "tools/builders/description_builder.h"

namespace zvbench {

inline descbuild::Description RecordsDescription() {
  descbuild::Description d;
  d.version = 0x60000;
  d.base_name = "Peers bench;PEERS";
  d.size_classes = {32, 64, 128, 160, 192, 256};
  // Field type 5 is raw bytes, which no conversion touches; key type 20
  // compares them unsigned, byte by byte, like the peers' keys.
  d.types = {{"Record;REC",
              1,
              {{"Key", kKeyAt, static_cast<uint16_t>(kKeySize), 1, 5, 1},
               {"Value", kValueAt, static_cast<uint16_t>(kValueSize), 1, 5, 2}}}};
  d.files = {{kRecordLength, {}, 0, 100}};
  d.vracs = {};
  d.indexes = {{"ByKey;KEY", kFile, 0x02, {{kKeyAt, static_cast<uint8_t>(kKeySize), 20}}, 300}};
  return d;
}

}  // namespace zvbench
