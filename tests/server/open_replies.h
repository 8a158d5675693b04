// What the open of a database must answer a client, built from the test
// builder's file with the test's own narrowings: every piece after the
// 12-byte head, in the layout of the client's protocol version.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/builders/database_builder.h"

namespace zvtest {

// The protocol versions a server serves.
inline constexpr uint32_t kProtocolVersions[] = {0x10000, 0x10001, 0x10002, 0x10003, 0x10004,
                                                 0x10005, 0x10006, 0x10007, 0x10008, 0x10009,
                                                 0x10010, 0x10020, 0x20000, 0x20001, 0x30000};

std::vector<uint8_t> ExpectedOpenTables(const testdb::Database& db, uint32_t protocol_version);

// The open request of that version: the 256- or 260-byte path field, then
// the mode word (big-endian, or as `old_mode_little` says in the old layout).
std::vector<uint8_t> OpenRequest(uint32_t protocol_version, const std::string& path,
                                 uint16_t mode = 0, bool old_mode_little = false);
bool UsesOldOpenRequest(uint32_t protocol_version);

}  // namespace zvtest
