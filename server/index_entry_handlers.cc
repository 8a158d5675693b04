// The entries of a session's temporary indexes (109, 110). The engine may
// read the record (to build a key, to check the position) while another
// session rewrites it: file lock 0 on its file and the database lock 0
// around the call, as reads take.
#include <algorithm>
#include <array>
#include <cstring>

#include "server/base_handlers.h"
#include "server/czvserver.h"
#include "server/frame_converters.h"
#include "server/handler_frame.h"
#include "server/handler_guards.h"
#include "server/request_layouts.h"

namespace ZorvikCore::ZorvikServer {

namespace {

constexpr size_t kKeyAt = 10;

template <class Call>
void OnEntry(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request, Call call) {
  ConvertRequest(request, kCvtReqWord4Long6);
  CZVSERVER& db = ServerOf(session);
  const int16_t index = RequestIndex(session, RequestI16(request, 4));
  const uint32_t record = RequestU32(request, 6);
  {
    FileLockGuard file_lock(session, db.GetIndexFile(index), kLockShared);
    BaseLockGuard base(session, kLockShared);
    call(db, index, record);
  }
  REPLY(request.Code(), kReplyHeadSize).Send(connection, nullptr);
}

}  // namespace

void UpdateIndexEntryHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  // Without key bytes the engine builds the key from the record.
  const auto sent = RequestTailBytes(request, kKeyAt);
  std::array<uint8_t, kMaxWireKey> key{};
  const bool with_key = !sent.empty();
  if (with_key) std::memcpy(key.data(), sent.data(), std::min(sent.size(), key.size()));
  OnEntry(connection, session, request, [&](CZVSERVER& db, int16_t index, uint32_t record) {
    db.UpdateIndexEntry(index, record, nullptr, with_key ? key.data() : nullptr);
  });
}

void DeleteIndexEntryHandler(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  OnEntry(connection, session, request,
          [](CZVSERVER& db, int16_t index, uint32_t record) { db.DeleteIndexEntry(index, record); });
}

}  // namespace ZorvikCore::ZorvikServer
