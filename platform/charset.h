// The host's two character sets: ANSI (code page 1252) and OEM (code page
// 437). Bytes below 0x80 are the same in both; a character without an image
// in the other set becomes its nearest unaccented letter, or '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

uint8_t AnsiToOem(uint8_t c);
uint8_t OemToAnsi(uint8_t c);

// In place, up to the terminating zero.
void AnsiToOemString(char* s);
void OemToAnsiString(char* s);

// In place, exactly `n` bytes.
void AnsiToOemBuffer(char* s, size_t n);
void OemToAnsiBuffer(char* s, size_t n);

// ANSI text as UTF-8, for what leaves the process as text (the log): the
// five bytes that have no character in code page 1252 become '?'.
std::string AnsiToUtf8(const char* s, size_t n);

}  // namespace platform
