#include "golden_resources.h"

#include <sstream>
#include <stdexcept>

namespace golden {

std::vector<uint8_t> Hex(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint8_t> out;
  std::string token;
  while (in >> token) {
    if (token.rfind("0*", 0) == 0) {
      out.insert(out.end(), std::stoul(token.substr(2)), 0);
      continue;
    }
    if (token.size() != 2) throw std::invalid_argument("bad hex token " + token);
    out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  }
  return out;
}

std::vector<uint8_t> Zorv20003() {
  return Hex(
      // header, 48 bytes: version, creator, type, size
      "03 00 02 00  11 11 11 11  22 22 22 22  00 00 01 00"
      // files 1, indexes 2, size classes 1, byte 7; data start
      " 01 02 01 07  00 00 00 00"
      // +24 to +36: stale offsets; +40 and +44 kept as they are
      " AA AA AA AA  BB BB BB BB  CC CC CC CC  DD DD DD DD  44 44 44 44  55 55 55 55"
      // file 0, 56 bytes: record length 20, 2 indexes
      " 14 00 02 00"
      // long fields (max, offset): (10, 8), (0, 0), (5, 12), (6, 16), five unused
      " 0A 00 08 00  00 00 00 00  05 00 0C 00  06 00 10 00  0*20"
      // index numbers 0 and 1 as bytes
      " 00 01 0*14"
      // index 0, 34 bytes: file 0, last segment 1, (0, 4, 1), (4, 10, 0)
      " 00 01  00 00 04 01  04 00 0A 00  0*24"
      // index 1: file 0, last segment 0, (14, 2, 3)
      " 00 00  0E 00 02 03  0*28"
      // size class: 16 bytes, free head 0
      " 10 00 00 00 00 00");
}

std::vector<uint8_t> Zorv30001() {
  return Hex(
      // header, 54 bytes
      "01 00 03 00  11 11 11 11  22 22 22 22  00 00 02 00"
      " 01 01 02 00  00 00 00 00"
      " AA AA AA AA  BB BB BB BB  CC CC CC CC  DD DD DD DD  44 44 44 44  55 55 55 55"
      // +48 description version 0x10002, +52 three vracs
      " 02 00 01 00  03 00"
      // file 0, 56 bytes: record length 48, one index; long fields (32, 16), (11, 12)
      " 30 00 01 00  20 00 10 00  0B 00 0C 00  0*28"
      " 00 0*15"
      // index 0, 36 bytes: file 0, last segment 1, flags 3, (0, 4, 2), (4, 12, 0)
      " 00 01 03 00  00 00 04 02  04 00 0C 00  0*24"
      // size classes: (32, 0), (64, 0x12345678)
      " 20 00 00 00 00 00  40 00 78 56 34 12");
}

std::vector<uint8_t> Zorv60000() {
  return Hex(
      // header, 78 bytes
      "00 00 06 00  33 33 33 33  44 44 44 44  00 80 00 00"
      // files 2, byte +17 unused, 1 size class, byte 9
      " 02 00 01 09  00 00 00 00"
      " AA AA AA AA  BB BB BB BB  CC CC CC CC  DD DD DD DD"
      // +40, +44, +48 description version 9
      " 01 02 03 04  05 06 07 08  09 00 00 00"
      // +52 vracs 5, +54 indexes 3, +56 auxiliary fields 2, +58, +62, +66, +70, +74
      " 05 00  03 00  02 00  11 22 33 44  55 66 77 88  99 AA BB CC  01 00 00 00  02 00 00 00"
      // file 0, 72 bytes: record length 16, indexes 0 and 2
      " 10 00 02 00  0*36  00 00 02 00 0*28"
      // file 1: record length 8, index 1
      " 08 00 01 00  0*36  01 00 0*30"
      // index 0, 68 bytes: file 0, last 0, flags 2, (0, 4, 2)
      " 00 00 02 00  00 00 04 02  0*60"
      // index 1: file 1, last 0, (0, 8, 5)
      " 01 00 00 00  00 00 08 05  0*60"
      // index 2: file 0, last 1, (4, 8, 0), (12, 2, 1)
      " 00 01 00 00  04 00 08 00  0C 00 02 01  0*56"
      // size class 128
      " 80 00 00 00 00 00");
}

std::vector<uint8_t> Ztds20003() {
  return Hex(
      // offsets: base 12, fields 24, files 84, vracs 86, types 88, indexes 104
      "0C 00 18 00 54 00 56 00 58 00 68 00"
      // base: unused, type, name, 1 file, 1 vrac
      " 00 00  45 53 41 42  00 00  01 00  01 00"
      // fields: name, offset, element length, count, type, unused
      " 05 00  00 00  04 00  01 00  02 00  00 00"  // 0 Code
      " 0A 00  04 00  0A 00  01 00  08 00  00 00"  // 1 Name
      " 0F 00  0E 00  02 00  01 00  03 00  00 00"  // 2 Date
      " 14 00  10 00  02 00  02 00  01 00  00 00"  // 3 Qty, two elements
      " 18 00  00 00  02 00  01 00  12 00  00 00"  // 4 Mode, type 18
      // file 0 has type 0; vrac 0 type 1
      " 00 00  01 00"
      // types: name, value, field count, first field
      " 1D 00 00 00 04 00 00 00  2C 00 00 00 01 00 04 00"
      // index names
      " 35 00 3D 00");
}

std::vector<uint8_t> Ztds60000() {
  return Hex(
      // stamp 0x10001; offsets: base 28, fields 40, files 112, vracs 116, types 116, indexes 140
      "01 00 01 00  1C 00 00 00  28 00 00 00  70 00 00 00  74 00 00 00  74 00 00 00  8C 00 00 00"
      // base: 2 files, no vrac
      " 00 00  42 41 53 45  00 00  02 00  00 00"
      " 00 00  00 00  04 00  01 00  02 00  00 00"  // 0 Id
      " 01 00  04 00  08 00  01 00  09 00  00 00"  // 1 Name, C string
      " 02 00  0C 00  02 00  02 00  FF FF  00 00"  // 2 Pair: 2 elements of type 1
      " 03 00  00 00  02 00  01 00  01 00  00 00"  // 3 Half
      " 04 00  00 00  06 00  01 00  0F 00  00 00"  // 4 When
      " 05 00  06 00  02 00  01 00  03 00  00 00"  // 5 Flag
      " 00 00  02 00"
      " 06 00 07 00 03 00 00 00  07 00 00 00 01 00 03 00  08 00 00 00 02 00 04 00"
      " 09 00 0A 00 0B 00");
}

}  // namespace golden
