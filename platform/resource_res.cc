// The 32-bit resource file: a run of records, each a header {u32 data size,
// u32 header size, type, name, padding to 4, u32 data version, u16 memory
// flags, u16 language, u32 version, u32 characteristics} followed by the data
// and padding to 4. A type or name is 0xFFFF and a u16 number, or a
// zero-terminated UTF-16LE string. All integers are little-endian.
#include <cstring>

#include "platform/resource_parse.h"

namespace platform {
namespace {

constexpr uint32_t kMinHeaderSize = 32;  // the two sizes, two ordinals, the fixed tail
constexpr uint32_t kFixedTailSize = 16;
constexpr uint32_t kLanguageInTail = 6;

uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Reads a type or name at `offset` of the header and moves past it.
ResId ReadId(const ByteView& header, uint64_t& offset) {
  const uint16_t first = header.U16(offset);
  if (first == 0xFFFF) {
    const uint16_t n = header.U16(offset + 2);
    offset += 4;
    return ResId::Number(n);
  }
  std::u16string units;
  for (;;) {
    const uint16_t u = header.U16(offset);
    offset += 2;
    if (u == 0) break;
    units.push_back(static_cast<char16_t>(u));
  }
  return ResId::Name(std::move(units));
}

}  // namespace

bool LooksLikeResFile(std::span<const uint8_t> head) {
  return head.size() >= kMinHeaderSize && std::memcmp(head.data(), kResFileSignature, sizeof kResFileSignature) == 0;
}

void ParseResBytes(ParsedResources& out, uint32_t blob) {
  const std::vector<uint8_t>& bytes = out.blobs[blob];
  if (!LooksLikeResFile(bytes) || bytes.size() > UINT32_MAX) throw ModuleDamaged{kErrInvalidData};
  const ByteView file(bytes, false, kErrInvalidData);
  uint64_t pos = 0;
  while (pos < file.size()) {
    const uint32_t data_size = file.U32(pos);
    const uint32_t header_size = file.U32(pos + 4);
    if (header_size < kMinHeaderSize) throw ModuleDamaged{kErrInvalidData};
    // Names may not run past their own header.
    const ByteView header(file.Slice(pos, header_size), false, kErrInvalidData);
    uint64_t at = 8;
    ResId type = ReadId(header, at);
    ResId name = ReadId(header, at);
    at = Align4(at);
    header.Check(at, kFixedTailSize);
    const uint16_t language = header.U16(at + kLanguageInTail);
    const uint64_t data_offset = pos + header_size;
    file.Check(data_offset, data_size);
    // The ordinal 0 names nothing: the leading empty record, or a record no
    // lookup could reach.
    const bool reachable = !(type.IsNumber() && type.GetNumber() == 0) && !(name.IsNumber() && name.GetNumber() == 0);
    if (reachable) {
      out.entries.push_back(ResourceEntry{std::move(type), std::move(name), language, blob,
                                          static_cast<uint32_t>(data_offset), data_size});
    }
    pos = Align4(data_offset + data_size);
  }
}

}  // namespace platform
