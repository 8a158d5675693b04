#include "wire_codec.h"

namespace zvtest {

uint16_t BigU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t BigU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::vector<uint8_t> EncodeFields(const std::vector<WireField>& fields) {
  std::vector<uint8_t> out;
  for (const WireField& f : fields) {
    switch (f.kind) {
      case WireField::kU16:
        out.push_back(static_cast<uint8_t>(f.value >> 8));
        out.push_back(static_cast<uint8_t>(f.value));
        break;
      case WireField::kU32:
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(f.value >> shift));
        break;
      case WireField::kBytes:
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        break;
      case WireField::kText: {
        std::string t = f.bytes.substr(0, f.width);
        out.insert(out.end(), t.begin(), t.end());
        out.insert(out.end(), f.width - t.size(), 0);
        break;
      }
    }
  }
  return out;
}

std::vector<uint8_t> EncodeRequestWithLength(int16_t code, int16_t length,
                                             const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out = EncodeFields({U16(static_cast<uint16_t>(code)), U16(static_cast<uint16_t>(length))});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> EncodeRequest(int16_t code, const std::vector<WireField>& payload) {
  std::vector<uint8_t> body = EncodeFields(payload);
  return EncodeRequestWithLength(code, static_cast<int16_t>(body.size()), body);
}

}  // namespace zvtest
