#include "server/frame.h"

#include <algorithm>

#include "foundation/byte_order.h"

namespace ZorvikCore::ZorvikServer {

FRAMEHEAD DecodeFrameHead(const uint8_t* wire) {
  return FRAMEHEAD{LoadI16BE(wire + kFrameCodeOffset), LoadI16BE(wire + kFrameLengthOffset)};
}

void EncodeReplyHead(uint8_t* out, int16_t code, uint16_t length, int16_t status) {
  StoreI16BE(out + kFrameCodeOffset, code);
  StoreU16BE(out + kFrameLengthOffset, length);
  StoreI16BE(out + kReplyStatusOffset, status);
}

REQUESTFRAME::REQUESTFRAME(FRAMEHEAD head, size_t layout_size)
    : head_{head.code, static_cast<int16_t>(head.PayloadLength())},
      bytes_(std::max(kFrameHeadSize + head_.PayloadLength(), layout_size), 0) {
  // A negative length reads no payload and stands as 0 from here on.
  // The head is kept in host order, as the handlers expect it.
  StoreU16LE(bytes_.data() + kFrameCodeOffset, static_cast<uint16_t>(head_.code));
  StoreU16LE(bytes_.data() + kFrameLengthOffset, static_cast<uint16_t>(head_.length));
}

}  // namespace ZorvikCore::ZorvikServer
