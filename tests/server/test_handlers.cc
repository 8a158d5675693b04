/*
 * Builds request tables for protocol tests by copying the server's own table and putting
 * predictable handlers on a few codes. The handlers read their arguments from offset 4 of the
 * request frame and answer through Reply or by writing pieces themselves. TestRequestTable hands
 * out one shared constant table, while AddBaseLockRequest changes a table that its caller owns.
 */
#include "test_handlers.h"

#include <algorithm>
#include <vector>

#include "engine/czorvik.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame.h"

namespace zvtest {
namespace {

using namespace ZorvikCore::ZorvikServer;

void Reply(CCONNECTION& c, int16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(6);
  // The length counts what follows the first four bytes, so the status is in it: an empty payload
  // gives 2, the 86 bytes of WhoAmI give 88.
  EncodeReplyHead(frame.data(), code, static_cast<uint16_t>(2 + payload.size()), 0);
  frame.insert(frame.end(), payload.begin(), payload.end());
  FailOSErr(WriteBuffered(c, frame.data(), static_cast<int16_t>(frame.size()), true));
}

// What the session knows of its client.
void WhoAmI(CCONNECTION& c, CSESSION& s, REQUESTFRAME&) {
  std::vector<uint8_t> p(kWhoAmISize);
  std::copy(s.user_name.begin(), s.user_name.end(), p.begin());
  std::copy(s.station_name.begin(), s.station_name.end(), p.begin() + 34);
  StoreU32BE(p.data() + 68, s.identity.uid);
  StoreU32BE(p.data() + 72, s.identity.gid);
  StoreU32BE(p.data() + 76, s.creator_code);
  StoreU32BE(p.data() + 80, s.protocol_version);
  StoreU16BE(p.data() + 84, s.slot);
  Reply(c, 65, p);
}

void BusyCount(CCONNECTION& c, CSESSION& s, REQUESTFRAME&) {
  std::vector<uint8_t> count(2);
  StoreU16BE(count.data(), s.database->BusyCount());
  Reply(c, 16, count);
}

void Raise(CCONNECTION&, CSESSION&, REQUESTFRAME& r) {
  const uint32_t v = LoadU32BE(r.Bytes() + 4);
  // The casts keep the sign of each half: 0xF6950001 raises (-2411, 1).
  throw FAILINFO(static_cast<short>(v >> 16), static_cast<short>(v & 0xFFFF));
}

// A reply begun, then a failure.
void BadPosition(CCONNECTION& c, CSESSION&, REQUESTFRAME&) {
  uint8_t head[6];
  // The head announces 20 bytes but only the 2 of the status are written, and the false says that
  // more is to come, so the failure strikes in the middle of a reply.
  EncodeReplyHead(head, 49, 20, 0);
  FailOSErr(WriteBuffered(c, head, sizeof head, false));
  Fail(-2411, -2411);
}

void LongReply(CCONNECTION& c, CSESSION&, REQUESTFRAME& r) {
  const size_t total = LoadU32BE(r.Bytes() + 4);
  std::vector<uint8_t> frame(total);
  for (size_t i = 0; i < total; ++i) frame[i] = LongReplyByte(i);
  // The head replaces the first 6 pattern bytes, so a request must ask for at least 6 bytes, and
  // for at most 65539 because the length has 16 bits.
  EncodeReplyHead(frame.data(), 50, static_cast<uint16_t>(total - 4), 0);
  for (size_t done = 0; done < total;) {
    // A total of 2500 goes out as 1000, 1000 and 500, and only the last piece passes true.
    const size_t piece = std::min<size_t>(1000, total - done);
    FailOSErr(WriteBuffered(c, frame.data() + done, static_cast<int16_t>(piece),
                            done + piece == total));
    done += piece;
  }
}

REQUESTTABLE Build() {
  // This is a copy, so the server's table stays as it is. Codes 16 and 49 change the handler alone
  // and keep their other settings.
  REQUESTTABLE t = RequestTable();
  t[65] = {t[65].layout, true, false, WhoAmI};
  t[16].handler = BusyCount;
  t[17] = {t[17].layout, true, false, Raise};
  t[49].handler = BadPosition;
  t[50] = {t[50].layout, true, false, LongReply};
  return t;
}

void BaseLock(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  auto& server = dynamic_cast<CZVSERVER&>(*s.database);
  const auto mode = static_cast<int16_t>(LoadU16BE(r.Bytes() + 6));
  if (LoadU16BE(r.Bytes() + 4) != 0)
    server.SrvLockBase(s, mode);
  else
    server.SrvUnlockBase(s, mode);
  Reply(c, kBaseLockCode, {});
}

}  // namespace

void AddBaseLockRequest(REQUESTTABLE& table) {
  // The 8 bytes are the 4 before the arguments and the two u16 values that BaseLock reads at 4 and
  // 6.
  table[kBaseLockCode] = {FixedLayout<8>, true, true, BaseLock};
}

const REQUESTTABLE& TestRequestTable() {
  static const REQUESTTABLE table = Build();
  return table;
}

}  // namespace zvtest
