// Description resources written out by hand, byte by byte, for versions
// 0x20003, 0x30001 and 0x60000, without the builder: the loader and the
// conversions are checked against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace golden {

// Bytes from text: hex bytes separated by blanks, "0*N" for N zero bytes.
std::vector<uint8_t> Hex(const std::string& text);

// ZORV: one file of 20 bytes (two indexes of 34 bytes), one size class.
std::vector<uint8_t> Zorv20003();
// ZORV: one file of 48 bytes (one index of 36 bytes with flags 3), two size
// classes, three vracs.
std::vector<uint8_t> Zorv30001();
// ZORV: two files (16 and 8 bytes), three indexes, five vracs, two auxiliary
// fields, every table offset set.
std::vector<uint8_t> Zorv60000();

// ZTDS in the 16-bit offset form (0x20003 to 0x30003): the 20-byte record of
// Zorv20003 {Code long, Name 11-byte length-prefixed text, Date, Qty two
// shorts} and one vrac {Mode type 18}.
std::vector<uint8_t> Ztds20003();
// ZTDS in the stamped form (0x50000, 0x60000) for Zorv60000: file 0 {Id
// long, Name 8-byte C string, Pair: a composite of two shorts}, file 1
// {When time, Flag date}.
std::vector<uint8_t> Ztds60000();

}  // namespace golden
