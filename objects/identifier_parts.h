// The parts of an external identifier and their text forms. An identifier
// is laid out as the key of its file's external-identifier index, one part
// per key segment; a file without such an index identifies its records by
// a GUID, its only part. Parts are in the application's (host) form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The caller's identifier buffer, and the room of a part's text with its
// zero.
inline constexpr size_t kIdentifierSize = 32;
inline constexpr size_t kPartTextSize = 39;
inline constexpr size_t kGuidSize = 16;

// One key segment as the index describes it.
struct IdentifierSegment {
  uint8_t length;
  uint8_t type;
};

// Where part n lies in the identifier.
struct PartSpan {
  size_t offset;
  size_t length;
  uint8_t type;
};

// Part n of a key of these segments; nothing for a part number outside
// them, or for a part that would end past the identifier buffer.
std::optional<PartSpan> FindPart(std::span<const IdentifierSegment> segments, int n);

// The text of a part's bytes by its key segment type, into kPartTextSize
// bytes; an empty text for a type without a text form.
void PrintPart(uint8_t type, std::span<const uint8_t> part, char* text);

// Parses the whole of `text` into a part of that type. False, with the part
// unchanged, when the text does not have the type's form or a number does
// not fit its bits. A type without a text form takes nothing and succeeds.
bool ParsePart(uint8_t type, const char* text, std::span<uint8_t> part);

// A GUID in its text form "{8-4-4-4-12}", into kPartTextSize bytes.
void PrintGuidPart(const uint8_t guid[kGuidSize], char* text);
// False, with the GUID unchanged, for any other text.
bool ParseGuidPart(const char* text, uint8_t guid[kGuidSize]);
