// Request frames from arbitrary bytes: the first byte picks the client's
// protocol version, the rest is what the client sent. Each frame lies in a
// buffer of its exact size, so a check or converter that reads or writes one
// byte past what was received is caught. The head is decoded, the frame is
// checked against the layout of its own code and of every other code, and
// every converter runs on it with the counts the frame itself gives.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/byte_order.h"
#include "server/frame.h"
#include "server/frame_converters.h"
#include "server/request_layouts.h"
#include "server/request_table.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

constexpr uint32_t kVersions[] = {0,       0x10000, 0x10002, 0x10004, 0x10005, 0x10008,
                                  0x10009, 0x1000A, 0x10010, 0x10020, 0x20000, 0x20001,
                                  0x30000, 0xFFFFFFFF};

void CheckAs(int16_t code, uint32_t version, const std::vector<uint8_t>& received) {
  const REQUESTROW* row = FindRequest(RequestTable(), code);
  if (!row || !row->layout) return;
  std::vector<uint8_t> exact(received);
  const REQUESTLAYOUT layout = row->layout(version, exact.data(), exact.size());
  if (!ValidateRequest(layout, exact.data(), exact.size())) return;
  // What a handler then sees: the frame zero-filled to its layout.
  REQUESTFRAME request(DecodeFrameHead(exact.data()), 0);
  std::memcpy(request.Payload(), exact.data() + kFrameHeadSize, exact.size() - kFrameHeadSize);
  request.ZeroFillTo(layout.end);
  if (request.Capacity() < layout.end) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kFrameHeadSize) return 0;
  const uint32_t version = kVersions[data[0] % std::size(kVersions)];
  const uint8_t* wire = data + 1;
  const size_t available = size - 1;
  const FRAMEHEAD head = DecodeFrameHead(wire);
  // The server reads the head's length; a shorter input is a frame cut by
  // the connection's end, checked as far as it goes.
  const size_t received = std::min(kFrameHeadSize + head.PayloadLength(), available);
  const std::vector<uint8_t> frame(wire, wire + received);

  CheckAs(head.code, version, frame);
  for (int16_t code = 0; code <= kLastRequestCode; ++code) CheckAs(code, version, frame);

  const uint16_t count = received > 5 ? LoadU16BE(frame.data() + 4) : 0;
  for (const FRAMECONVERTER* cvt : AllFrameConverters()) {
    std::vector<uint8_t> exact(frame);
    ApplyConverter(*cvt, exact.data(), exact.size(), count);
    ApplyConverter(*cvt, exact.data(), exact.size(), count);
    if (!cvt->entry_size && cvt != &kCvtConnectRequest && cvt != &kCvtConnectRequestOld &&
        exact != frame)
      __builtin_trap();  // swapping twice gives the bytes back
  }
  return 0;
}
