// A notice waiting in a database's queue until every session it is meant
// for has read it. Kept in memory only, in host order.
#pragma once

#include <array>
#include <cstdint>

namespace ZorvikCore::ZorvikServer {

inline constexpr size_t kNoticeDataSize = 32;
inline constexpr size_t kRecipientSetSize = 33;  // one bit per session slot
// A notice finds no recipient once the queue holds this many.
inline constexpr size_t kMaxQueuedMessages = 32567;

// Kinds of notice.
inline constexpr uint16_t kNoticeUserJoined = 12;
inline constexpr uint16_t kNoticeUserLeft = 13;
inline constexpr uint16_t kNoticeTextMessage = 14;
// Targets of notices that name no file.
inline constexpr int16_t kTargetUsers = -2;
inline constexpr int16_t kTargetMessages = -3;

struct QUEUEDMESSAGE {
  uint32_t value = 0;   // the client's, in posted events
  uint16_t kind = 0;    // 4-6 file events, 7-11 other events, 12-14 the server's
  uint16_t sender = 0;  // slot of the session that posted it
  int16_t target = 0;   // a file number, or one of the targets above
  std::array<uint8_t, kNoticeDataSize> data{};
  uint16_t extra = 0;
  uint16_t recipients = 0;  // sessions that still have to read it
  // Bit n (byte n / 8, bit n % 8) set while slot n has not read it.
  std::array<uint8_t, kRecipientSetSize> recipient_set{};
};

}  // namespace ZorvikCore::ZorvikServer
