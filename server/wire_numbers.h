// File and index numbers and record positions as clients send them. Clients
// of the old numbering carry a temporary number n as 127 - n in one byte;
// every other client sends the engine's 16-bit number. A position travels
// as 10 bytes {u32 cursor, u32 record, u16 index word}, its fields in host
// order once the frame is converted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/record_pos.h"

namespace ZorvikCore::ZorvikServer {

struct CSESSION;

inline constexpr size_t kWirePosSize = 10;
inline constexpr size_t kWirePosCursor = 0;
inline constexpr size_t kWirePosRecord = 4;
inline constexpr size_t kWirePosIndexWord = 8;

// The engine's number of a number from a request, and back.
int16_t WireToHostNumber(const CSESSION& session, int16_t n);
int16_t HostToWireNumber(const CSESSION& session, int16_t n);

// `wire` holds the 10 bytes of a converted position. For old-numbering
// clients an index byte of 255 is the index of a position reached through
// no index (a write's), which they cannot carry otherwise.
void WireToHostPos(const CSESSION& session, const uint8_t* wire, RECORDPOS* out);
void HostToWirePos(const CSESSION& session, const RECORDPOS* pos, uint8_t* wire);

}  // namespace ZorvikCore::ZorvikServer
