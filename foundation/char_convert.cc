/*
 * Translates text in place between character sets by replacing each byte from 0x80 up with its
 * entry in a 128-byte table, while lower bytes pass unchanged. The public functions pick a table
 * and hand it to one of four helpers: one for a single character, two that keep the string's form,
 * and two that also shift the text to swap a count byte for a terminating zero or back.
 * Conversions between ANSI and OEM go to the platform layer instead of the tables.
 */
#include "foundation/char_convert.h"

#include "platform/charset.h"

// The system's own tables (not published code pages): stored files rely on
// every byte of them, including the images that do not invert.
const uint8_t kMacToAnsi[128] = {
    196, 197, 199, 201, 209, 214, 220, 225, 224, 226, 228, 227, 229, 231, 233, 232,
    234, 235, 237, 236, 238, 239, 241, 243, 242, 244, 246, 245, 250, 249, 251, 252,
    200, 176, 162, 163, 167, 172, 182, 223, 174, 169, 202, 180, 168, 203, 198, 216,
    204, 177, 205, 206, 165, 181, 207, 208, 210, 211, 212, 170, 186, 215, 230, 248,
    191, 161, 217, 218, 219, 221, 222, 171, 187, 240, 160, 192, 195, 213, 253, 254,
    150, 151, 147, 148, 145, 146, 247, 164, 255, 128, 129, 128, 131, 132, 133, 134,
    135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 149, 152, 153, 154, 155, 212,
    157, 158, 159, 166, 173, 175, 178, 179, 183, 184, 185, 188, 189, 190, 193, 194,
};

const uint8_t kAnsiToMac[128] = {
    219, 218, 217, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232,
    233, 212, 213, 210, 211, 234, 208, 209, 235, 236, 237, 238, 239, 240, 241, 242,
    202, 193, 162, 163, 215, 180, 243, 164, 172, 169, 187, 199, 165, 244, 168, 245,
    161, 177, 246, 247, 171, 181, 166, 248, 249, 250, 188, 200, 251, 252, 253, 192,
    203, 254, 255, 204, 128, 129, 174, 130, 160, 131, 170, 173, 176, 178, 179, 182,
    183, 132, 184, 185, 239, 205, 133, 189, 175, 194, 195, 196, 134, 197, 198, 167,
    136, 135, 137, 139, 138, 140, 190, 141, 143, 142, 144, 145, 147, 146, 148, 149,
    201, 150, 152, 151, 153, 155, 154, 214, 191, 157, 156, 158, 159, 206, 207, 216,
};

const uint8_t kMacToOem[128] = {
    142, 143, 128, 144, 165, 153, 154, 160, 133, 131, 132,  32, 134, 135, 130, 138,
    136, 137, 161, 141, 140, 139, 164, 162, 149, 147, 148,  32, 163, 151, 150, 129,
     32, 248, 155, 156,  32,  32,  32, 225,  32,  99,  32,  32,  32,  32, 146,  32,
    236, 241, 243, 242, 157, 230,  32, 228, 227,  32,  32, 166, 167, 234, 145, 237,
    168, 173, 170, 251, 159, 247,  32, 174, 175,  32,  32,  32,  32,  32,  32,  32,
     32,  32,  32,  32,  32,  32, 246,  32, 152,  32,  32,  95,  32,  32,  32,  32,
     32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,
     32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,
};

const uint8_t kOemToMac[128] = {
    130, 159, 142, 137, 138, 136, 140, 141, 144, 145, 143, 149, 148, 147, 128, 129,
    231, 190, 174, 153, 154, 152, 158, 157, 216, 133, 134,  32, 163, 180,  32, 196,
    135, 146, 151, 156, 150, 132, 187, 188, 192,  32, 194,  32,  32, 193, 199, 200,
     32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,
     32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,
     32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,  32,
     32, 167,  32, 184, 183,  32, 181,  32,  32,  32, 189,  32, 176,  32,  32,  32,
     32, 177, 179, 178,  32,  32, 214,  32, 161,  32,  32, 195,  32,  32,  32,  32,
};

namespace {

using Table = const uint8_t*;

// Entry 0 of a table belongs to byte 0x80, so 0x8A reads entry 10.
inline char Map(Table t, char c) {
  // The cast must precede the comparison: where char is signed, 0x8A is -118, which would pass as
  // below 0x80 and stay untranslated.
  const auto b = static_cast<uint8_t>(c);
  return b < 0x80 ? c : static_cast<char>(t[b - 0x80]);
}

// The count byte is neither translated nor reduced. With a count of 12 and a max of 10, s[1] to
// s[10] change and the last two characters keep their old bytes.
void MapPStr(Table t, char* s, uint16_t max) {
  const uint16_t n = static_cast<uint8_t>(s[0]) < max ? static_cast<uint8_t>(s[0]) : max;
  for (uint16_t i = 1; i <= n; ++i) s[i] = Map(t, s[i]);
}

// The limit is tested before s[i] is read, so a field filled with max characters and no zero is
// not read beyond its end. No terminator is added.
void MapCStr(Table t, char* s, uint16_t max) {
  for (uint16_t i = 0; i < max && s[i]; ++i) s[i] = Map(t, s[i]);
}

// t null: move without translation.
void PStrToC(Table t, char* s, uint16_t max) {
  // The count is read as unsigned, so 200 does not turn into -56. A count above max cuts the text
  // to max characters.
  const uint16_t n = static_cast<uint8_t>(s[0]) < max ? static_cast<uint8_t>(s[0]) : max;
  // Runs upward because each character moves one place down: s[i + 1] is read before the next
  // round overwrites it. The bytes 3 A B C become A B C 0, so the result fits in the space of the
  // original.
  for (uint16_t i = 0; i < n; ++i) s[i] = t ? Map(t, s[i + 1]) : s[i + 1];
  s[n] = 0;
}

// The buffer needs room for max + 1 bytes when no zero occurs within max characters, since the
// last one then moves to s[max]. The result has no terminator: A B C 0 becomes 3 A B C.
void CStrToP(Table t, char* s, uint16_t max) {
  // The count must fit in one byte, so 300 characters with a max of 400 keep just the first 255.
  const uint16_t limit = max < 255 ? max : 255;
  uint16_t n = 0;
  while (n < limit && s[n]) ++n;
  // Runs downward because each character moves one place up; an upward loop would overwrite
  // characters not yet read. The count goes into s[0] last, as that byte holds the first character
  // until the loop has moved it.
  for (uint16_t i = n; i > 0; --i) s[i] = t ? Map(t, s[i - 1]) : s[i - 1];
  s[0] = static_cast<char>(n);
}

}  // namespace

void CvtGetChar(char* c) { *c = Map(kMacToAnsi, *c); }
void CvtSetChar(char* c) { *c = Map(kAnsiToMac, *c); }
void CvtGetCharOem(char* c) { *c = Map(kMacToOem, *c); }
void CvtSetCharOem(char* c) { *c = Map(kOemToMac, *c); }

void CvtGetPStr(char* s, uint16_t max) { MapPStr(kMacToAnsi, s, max); }
void CvtSetPStr(char* s, uint16_t max) { MapPStr(kAnsiToMac, s, max); }
void CvtGetPStrOem(char* s, uint16_t max) { MapPStr(kMacToOem, s, max); }
void CvtSetPStrOem(char* s, uint16_t max) { MapPStr(kOemToMac, s, max); }

void CvtGetCStr(char* s, uint16_t max) { MapCStr(kMacToAnsi, s, max); }
void CvtSetCStr(char* s, uint16_t max) { MapCStr(kAnsiToMac, s, max); }
void CvtGetCStrOem(char* s, uint16_t max) { MapCStr(kMacToOem, s, max); }
void CvtSetCStrOem(char* s, uint16_t max) { MapCStr(kOemToMac, s, max); }

void CvtGetPStrC(char* s, uint16_t max) { PStrToC(kMacToAnsi, s, max); }
void CvtSetPStrC(char* s, uint16_t max) { PStrToC(kAnsiToMac, s, max); }
void CvtGetPStrCOem(char* s, uint16_t max) { PStrToC(kMacToOem, s, max); }
void CvtSetPStrCOem(char* s, uint16_t max) { PStrToC(kOemToMac, s, max); }

void CvtGetCStrP(char* s, uint16_t max) { CStrToP(kMacToAnsi, s, max); }
void CvtSetCStrP(char* s, uint16_t max) { CStrToP(kAnsiToMac, s, max); }
void CvtGetCStrPOem(char* s, uint16_t max) { CStrToP(kMacToOem, s, max); }
void CvtSetCStrPOem(char* s, uint16_t max) { CStrToP(kOemToMac, s, max); }

// A null table makes the helpers shift the bytes as they are, with the same limits as the
// translating forms.
void CvtPStrC(char* s, uint16_t max) { PStrToC(nullptr, s, max); }
void CvtCStrP(char* s, uint16_t max) { CStrToP(nullptr, s, max); }

void CvtAnsiToOemChar(char* c) { platform::AnsiToOemBuffer(c, 1); }
void CvtOemToAnsiChar(char* c) { platform::OemToAnsiBuffer(c, 1); }
void CvtAnsiToOemCStr(char* s) { platform::AnsiToOemString(s); }
void CvtOemToAnsiCStr(char* s) { platform::OemToAnsiString(s); }

// Translation comes first because the platform call gets no length and needs the terminating zero,
// which the shift removes. max limits the shift alone, not the translation.
void CvtAnsiCStrToOemPStr(char* s, uint16_t max) {
  platform::AnsiToOemString(s);
  CvtCStrP(s, max);
}

// The reverse order applies here: the shift writes the zero that the platform call needs to find
// the end of the text.
void CvtOemPStrToAnsiCStr(char* s, uint16_t max) {
  CvtPStrC(s, max);
  platform::OemToAnsiString(s);
}
