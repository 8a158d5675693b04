// Classes of client protocol versions that change the layouts of requests
// and replies. Each is tested exactly as listed; a version outside a class
// gets the other behaviour of that rule.
#pragma once

#include <cstdint>

namespace ZorvikCore::ZorvikServer {

inline constexpr uint32_t kProtocol10000 = 0x10000;

// File and index numbers and the index word of positions use the old
// encoding of temporary numbers: 0x10000 to 0x10004.
bool IsOldNumbering(uint32_t version);
// A record write's reply carries no copy of the record: 0x10000 to 0x10002.
bool HasNoWriteEcho(uint32_t version);
// No growth notice before an automatic growth: 0x10000 to 0x10006.
bool HasNoGrowthNotice(uint32_t version);
// Index definitions of a new temporary file come as 34-byte entries:
// 0x10000 to 0x10008.
bool HasShortIndexDefinitions(uint32_t version);
// Short layouts of codes 14, 39, 40 and 44: 0x10000 to 0x10009, 0x10010,
// 0x10020, 0x20000, 0x20001.
bool UsesShortForm(uint32_t version);
// 38-byte auxiliary-field definitions: 0x10000 to 0x10009, 0x10010, 0x10020.
bool HasOldAuxDefinitions(uint32_t version);
// Index-fill frames carry no position: 0x10000 only.
bool IsFirstProtocol(uint32_t version);
// The connect request without the creator code: 0x10000 to 0x10009.
bool UsesOldConnectLayout(uint32_t version);
// The open request with a 256-byte path: 0x10000 to 0x10009 and 0x10010.
bool UsesOldOpenLayout(uint32_t version);
// Clients woken by an AppleTalk attention: 0x10000 to 0x10005.
bool IsWokenByAttention(uint32_t version);

}  // namespace ZorvikCore::ZorvikServer
