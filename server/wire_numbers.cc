/*
 * Translates file and index numbers and 10-byte record positions between a client's form and the
 * engine's, choosing the form from the session's protocol version on each call. Plain numbers
 * change only for old-numbering sessions. Positions use the same arithmetic for their index and
 * pack the read value into the same word. No state is kept; position buffers are read and written
 * little-endian, so frame conversion belongs outside these functions.
 */
#include "server/wire_numbers.h"

#include "foundation/byte_order.h"
#include "server/client_versions.h"
#include "server/csession.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr int16_t kOldTempBase = 127;     // temporary n travels as 127 - n
constexpr uint8_t kOldNoIndexByte = 255;  // the index byte of kNoIndexPos
constexpr uint16_t kReadFlagBit = 0x8000;
constexpr uint16_t kIndexBits = 0x7FFF;
constexpr uint16_t kIndexSignBit = 0x4000;

bool OldNumbering(const CSESSION& s) { return IsOldNumbering(s.protocol_version); }

// 128 becomes -1 and 130 becomes -3; numbers below 128 are permanent and pass unchanged.
int16_t OldWireToHost(int16_t n) {
  return n >= 128 ? static_cast<int16_t>(kOldTempBase - n) : n;
}

int16_t OldHostToWire(int16_t n) {
  return n < 0 ? static_cast<int16_t>(kOldTempBase - n) : n;
}

}  // namespace

int16_t WireToHostNumber(const CSESSION& session, int16_t n) {
  return OldNumbering(session) ? OldWireToHost(n) : n;
}

int16_t HostToWireNumber(const CSESSION& session, int16_t n) {
  return OldNumbering(session) ? OldHostToWire(n) : n;
}

void WireToHostPos(const CSESSION& session, const uint8_t* wire, RECORDPOS* out) {
  out->cursor = LoadU32LE(wire + kWirePosCursor);
  out->record = LoadU32LE(wire + kWirePosRecord);
  const uint16_t word = LoadU16LE(wire + kWirePosIndexWord);
  if (OldNumbering(session)) {
    const auto high = static_cast<uint8_t>(word >> 8);
    // 255 would read as temporary index -128; it is what a write's
    // position went out as, so the position comes back as it left.
    out->index = high == kOldNoIndexByte ? kNoIndexPos : OldWireToHost(high);
    out->read = static_cast<int16_t>(word & 0xFF);
    return;
  }
  // 15 bits, bit 14 the sign.
  uint16_t index = word & kIndexBits;
  // Copies the sign into bit 15, which held the read flag on the wire: 0x7FFE becomes 0xFFFE, -2.
  if (index & kIndexSignBit) index |= kReadFlagBit;
  out->index = static_cast<int16_t>(index);
  out->read = (word & kReadFlagBit) ? 1 : 0;
}

void HostToWirePos(const CSESSION& session, const RECORDPOS* pos, uint8_t* wire) {
  StoreU32LE(wire + kWirePosCursor, pos->cursor);
  StoreU32LE(wire + kWirePosRecord, pos->record);
  uint16_t word = 0;
  if (OldNumbering(session)) {
    // Index -3 with read 1 gives 130 and so 0x8201. The read value must fit the low byte, or it
    // would alter the index.
    word = static_cast<uint16_t>((static_cast<uint16_t>(OldHostToWire(pos->index)) << 8) |
                                 static_cast<uint16_t>(pos->read));
  } else {
    word = static_cast<uint16_t>(pos->index) & kIndexBits;
    word = pos->read ? (word | kReadFlagBit) : word;
  }
  StoreU16LE(wire + kWirePosIndexWord, word);
}

}  // namespace ZorvikCore::ZorvikServer
