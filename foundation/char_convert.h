// Character converters between the stored Macintosh Roman set and the host's
// ANSI and OEM sets, in place. Get converts stored to host, Set host to
// stored; the Oem members use the OEM tables. No converter touches more than
// `max` characters.
#pragma once

#include <cstdint>

// The four 128-byte tables: images of the bytes 0x80 to 0xFF.
extern const uint8_t kMacToAnsi[128];
extern const uint8_t kAnsiToMac[128];
extern const uint8_t kMacToOem[128];
extern const uint8_t kOemToMac[128];

// One character.
void CvtGetChar(char* c);
void CvtSetChar(char* c);
void CvtGetCharOem(char* c);
void CvtSetCharOem(char* c);

// Length-prefixed string: the min(length byte, max) characters after it.
void CvtGetPStr(char* s, uint16_t max);
void CvtSetPStr(char* s, uint16_t max);
void CvtGetPStrOem(char* s, uint16_t max);
void CvtSetPStrOem(char* s, uint16_t max);

// C string: up to the zero or max characters.
void CvtGetCStr(char* s, uint16_t max);
void CvtSetCStr(char* s, uint16_t max);
void CvtGetCStrOem(char* s, uint16_t max);
void CvtSetCStrOem(char* s, uint16_t max);

// Length-prefixed to C string, translating.
void CvtGetPStrC(char* s, uint16_t max);
void CvtSetPStrC(char* s, uint16_t max);
void CvtGetPStrCOem(char* s, uint16_t max);
void CvtSetPStrCOem(char* s, uint16_t max);

// C string to length-prefixed, translating. The count byte holds at most 255.
void CvtGetCStrP(char* s, uint16_t max);
void CvtSetCStrP(char* s, uint16_t max);
void CvtGetCStrPOem(char* s, uint16_t max);
void CvtSetCStrPOem(char* s, uint16_t max);

// The same moves without translation.
void CvtPStrC(char* s, uint16_t max);
void CvtCStrP(char* s, uint16_t max);

// Between the host's ANSI and OEM sets.
void CvtAnsiToOemChar(char* c);
void CvtOemToAnsiChar(char* c);
void CvtAnsiToOemCStr(char* s);
void CvtOemToAnsiCStr(char* s);
void CvtAnsiCStrToOemPStr(char* s, uint16_t max);
void CvtOemPStrToAnsiCStr(char* s, uint16_t max);
