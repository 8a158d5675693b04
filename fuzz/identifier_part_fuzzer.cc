// Texts and bytes through the parts of an external identifier: no text
// crashes the parser, an accepted text prints back to one that parses to the
// same bytes, and every part's bytes print to a text that parses back to
// them.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/identifier_parts.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A part parsed from `text` prints to a text that parses to it again.
void RoundTripText(uint8_t type, const std::string& text, size_t length) {
  std::vector<uint8_t> part(length, 0xA5);
  if (!ParsePart(type, text.c_str(), part)) {
    Check(part == std::vector<uint8_t>(length, 0xA5));
    return;
  }
  char printed[kPartTextSize];
  PrintPart(type, part, printed);
  Check(std::strlen(printed) < kPartTextSize);
  std::vector<uint8_t> again(length, 0xA5);
  Check(ParsePart(type, printed, again));
  Check(again == part);
}

// What a text can hold of a part: a C string stops at its first NUL, and a
// time's six digits hold values up to 99.
void MakeRepresentable(uint8_t type, std::vector<uint8_t>& part) {
  char printed[kPartTextSize];
  PrintPart(type, part, printed);
  std::vector<uint8_t> probe(part.size(), 0);
  if (ParsePart(type, printed, probe)) return;
  for (int i = 0; i < 3; ++i) {
      uint16_t v;
      std::memcpy(&v, part.data() + 2 * i, 2);
      v %= 100;
      std::memcpy(part.data() + 2 * i, &v, 2);
    }
}

void RoundTripBytes(uint8_t type, std::vector<uint8_t> part) {
  MakeRepresentable(type, part);
  char printed[kPartTextSize];
  PrintPart(type, part, printed);
  Check(std::strlen(printed) < kPartTextSize);
  std::vector<uint8_t> back = part;
  Check(ParsePart(type, printed, back));
  if (back == part) return;
  // Only a text form gives other bytes: the part's C string, zeros after it.
  const size_t cut = ::strnlen(reinterpret_cast<const char*>(part.data()), part.size());
  std::vector<uint8_t> as_text(part.size(), 0);
  std::memcpy(as_text.data(), part.data(), cut);
  Check(back == as_text && std::strlen(printed) == cut && std::memcmp(printed, part.data(), cut) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t type = data[0] % 40;
  // Every type's value fits from six bytes on; a shorter part has no text.
  const size_t length = 6 + data[1] % (kIdentifierSize - 5);
  const std::string text(reinterpret_cast<const char*>(data + 2), ::strnlen(reinterpret_cast<const char*>(data + 2), size - 2));
  RoundTripText(type, text, length);

  std::vector<uint8_t> part(data + 2, data + 2 + std::min(size - 2, length));
  part.resize(length, 0);
  RoundTripBytes(type, part);

  uint8_t guid[kGuidSize];
  std::memset(guid, 0xA5, sizeof guid);
  if (ParseGuidPart(text.c_str(), guid)) {
    char printed[kPartTextSize];
    PrintGuidPart(guid, printed);
    uint8_t again[kGuidSize];
    Check(ParseGuidPart(printed, again) && std::memcmp(again, guid, kGuidSize) == 0);
  }
  std::memcpy(guid, part.data(), std::min(part.size(), kGuidSize));
  char printed[kPartTextSize];
  PrintGuidPart(guid, printed);
  uint8_t again[kGuidSize];
  Check(ParseGuidPart(printed, again) && std::memcmp(again, guid, kGuidSize) == 0);
  return 0;
}
