// Frames of the client protocol: a 4-byte head {code, signed payload length}
// and the payload; a reply head adds a status word. Every integer of a frame
// is big-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZorvikCore::ZorvikServer {

inline constexpr size_t kFrameHeadSize = 4;
inline constexpr size_t kReplyHeadSize = 6;
inline constexpr size_t kFrameCodeOffset = 0;
inline constexpr size_t kFrameLengthOffset = 2;
inline constexpr size_t kReplyStatusOffset = 4;
inline constexpr size_t kRequestPayloadOffset = 4;
inline constexpr int16_t kLastRequestCode = 112;
inline constexpr int kRequestCodeCount = kLastRequestCode + 1;  // rows 0 to 112

// A head in host order.
struct FRAMEHEAD {
  int16_t code = 0;
  int16_t length = 0;  // negative on the wire reads no payload
  size_t PayloadLength() const { return length > 0 ? static_cast<size_t>(length) : 0; }
};

// The head of four wire bytes.
FRAMEHEAD DecodeFrameHead(const uint8_t* wire);
// A reply head {code, length, status} in wire order.
void EncodeReplyHead(uint8_t* out, int16_t code, uint16_t length, int16_t status);

// One request as read: the head, already in host order, then the payload
// still in wire order. The buffer is zero-filled past the received bytes up
// to the code's layout, so a handler never reads outside it; Size() is what
// was received.
class REQUESTFRAME {
 public:
  REQUESTFRAME(FRAMEHEAD head, size_t layout_size);
  int16_t Code() const { return head_.code; }
  const FRAMEHEAD& Head() const { return head_; }
  uint8_t* Bytes() { return bytes_.data(); }
  const uint8_t* Bytes() const { return bytes_.data(); }
  size_t Size() const { return kFrameHeadSize + head_.PayloadLength(); }
  size_t Capacity() const { return bytes_.size(); }
  uint8_t* Payload() { return bytes_.data() + kRequestPayloadOffset; }
  // Zero bytes up to `size`, past what was received.
  void ZeroFillTo(size_t size) {
    if (bytes_.size() < size) bytes_.resize(size, 0);
  }

 private:
  FRAMEHEAD head_;
  std::vector<uint8_t> bytes_;
};

}  // namespace ZorvikCore::ZorvikServer
