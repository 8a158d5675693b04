// The test client's frame codec, written from the protocol and not from the
// server's tables: every integer big-endian; a request is {i16 code, i16
// length of the payload, payload}, a reply {u16 code, u16 length of what
// follows the first four bytes, i16 status, payload}. Layouts are tables of
// fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

struct WireField {
  enum Kind { kU16, kU32, kBytes, kText } kind;
  uint32_t value = 0;        // kU16, kU32
  std::string bytes;         // kBytes: as they are; kText: zero-padded to width
  size_t width = 0;          // kText
};

inline WireField U16(uint32_t v) { return {WireField::kU16, v, {}, 0}; }
inline WireField U32(uint32_t v) { return {WireField::kU32, v, {}, 0}; }
inline WireField Raw(std::string b) { return {WireField::kBytes, 0, std::move(b), 0}; }
inline WireField Zeros(size_t n) { return Raw(std::string(n, '\0')); }
inline WireField Text(std::string t, size_t width) {
  return {WireField::kText, 0, std::move(t), width};
}

std::vector<uint8_t> EncodeFields(const std::vector<WireField>& fields);

// A request frame with the payload's length in its head.
std::vector<uint8_t> EncodeRequest(int16_t code, const std::vector<WireField>& payload);
// A request frame whose head claims `length`, whatever follows.
std::vector<uint8_t> EncodeRequestWithLength(int16_t code, int16_t length,
                                             const std::vector<uint8_t>& payload);

struct WireReply {
  uint16_t code = 0;
  uint16_t length = 0;
  int16_t status = 0;
  std::vector<uint8_t> payload;  // length - 2 bytes
};

uint16_t BigU16(const uint8_t* p);
uint32_t BigU32(const uint8_t* p);

}  // namespace zvtest
