// The growth a write runs before it when the database is nearly full. Only
// this request path grows the file in the server; the engine's own writes
// do not.
#include <algorithm>

#include "foundation/block_layout.h"
#include "foundation/failinfo.h"
#include "platform/settings.h"
#include "server/client_versions.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/dispatcher.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/record_handlers.h"
#include "server/server_errors.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr uint64_t kBlock = BlockLayout::kSize;
constexpr double kGrowthFraction = 0.05;

// The most a file of `length` bytes may be asked to grow by without
// passing `limit`; 0 when it may not grow at all.
uint32_t RoomBelow(uint32_t length, uint32_t limit) {
  // GrownLength(length, n) <= limit  <=>  length + n < limit rounded down.
  const uint64_t top = uint64_t{limit} / kBlock * kBlock;
  return top > length ? static_cast<uint32_t>(top - length - 1) : 0;
}

}  // namespace

uint64_t GrownLength(uint32_t length, uint32_t n) {
  const uint64_t size = uint64_t{length} + n;
  return size + (kBlock - size % kBlock);
}

uint32_t MaxBaseSize() {
  const SERVERSTATE* state = GetServerState();
  return state ? state->Settings().max_base_size : platform::kDefaultMaxBaseSize;
}

void AutoGrowBase(CCONNECTION& connection, CSESSION& session) {
  CZVSERVER& db = ServerOf(session);
  // 1-2. Growth switched off, or room enough.
  const uint32_t database_step = db.GetGrowSize();
  if (session.growth_size == 0 || database_step == 0) return;
  if (db.GetBaseFree() >= kGrowthThreshold) return;
  // 3. The larger of the two steps.
  const uint32_t step = std::max(session.growth_size, database_step);
  // The notice goes out before the database lock is asked for: a client
  // that stops reading then holds back no other session. If another
  // session grows the file meanwhile the notice was early, not wrong.
  if (!HasNoGrowthNotice(session.protocol_version)) {
    SendErrorFrame(connection, session.current_request_code, kErrGrowthNotice);
    FailOSErr(SendHeldReplies(connection));
  }
  // 4-5. Every session's database-level work ends first; another session
  // may have grown the file in the meantime.
  BaseLockGuard base(session, kLockExclusive);
  if (db.GetBaseFree() >= kGrowthThreshold) return;
  // 7. 5 % of the length, at least the step, never past the largest size.
  const uint32_t length = db.GetBaseLen();
  const auto fraction = static_cast<uint32_t>(kGrowthFraction * static_cast<double>(length));
  const uint32_t room = RoomBelow(length, MaxBaseSize());
  const uint32_t extension = std::min(std::max(fraction, step), room);
  if (room == 0) return;
  db.SetBaseLen(extension);
  base.Release();
}

}  // namespace ZorvikCore::ZorvikServer
