/*
 * Generates random identifiers and converts them between 16 bytes in memory and braced text. Both
 * conversions walk the bytes in text order through kTextOrder, which keeps them exact inverses.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "platform/last_error.h"

namespace platform {
namespace {

// Byte order of the text groups over the memory layout: the first three
// groups are little-endian words.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

uint32_t GenerateGuid(uint8_t out[16]) {
  size_t got = 0;
  // A short result continues where it stopped and an interrupted call is repeated; any other error
  // leaves `out` partly filled.
  while (got < 16) {
    ssize_t n = getrandom(out + got, 16 - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WinErrorFromErrno(errno);
    }
    got += static_cast<size_t>(n);
  }
  // Version 4 in the high nibble of the third word, RFC 4122 variant.
  out[7] = static_cast<uint8_t>((out[7] & 0x0F) | 0x40);
  // The top two bits become 10, so 0xFF turns into 0xBF and the fourth group starts with 8, 9, A
  // or B.
  out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
  return 0;
}

std::string GuidToString(const uint8_t guid[16]) {
  std::string s = "{";
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    // Memory bytes 78 56 34 12 print as 12345678, because the first step reads index 3.
    uint8_t b = guid[kTextOrder[i]];
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  s += '}';
  return s;
}

std::optional<std::array<uint8_t, 16>> GuidFromString(std::string_view text) {
  // 32 digits, 4 hyphens and 2 braces make 38; this check also keeps every index below in range.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::array<uint8_t, 16> g{};
  size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    g[kTextOrder[i]] = static_cast<uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return g;
}

}  // namespace platform
