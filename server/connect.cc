/*
 * Handles the connect request: the raw version picks the converter, the converted version is
 * checked, and then the session gets its names, identity, version and creator code before its slot
 * number is sent back. The identity comes from the transport and the settings, not from the names
 * in the frame. Steps that can raise precede the storing of the version, so a refused connect does
 * not change it.
 */
#include "server/connect.h"

#include <algorithm>
#include <cstring>

#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "platform/accounts.h"
#include "platform/last_error.h"
#include "server/client_versions.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/frame.h"
#include "server/frame_converters.h"
#include "server/server_errors.h"
#include "server/server_state.h"
#include "server/string_table.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr size_t kVersionAt = 4, kUserAt = 8, kStationAt = 42, kCreatorAt = 78;
constexpr uint32_t kUnknownCreator = 0x3F3F3F3F;  // "????"

// Reads host order, so it fits only fields the converter has already turned. The copy avoids an
// unaligned access.
uint32_t HostU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A converted text field, cut to the session's 33 characters.
void StoreName(std::array<char, kSessionNameSize>& to, const uint8_t* from) {
  // Copies the whole field whatever the text's length, then forces the final zero.
  std::memcpy(to.data(), from, to.size());
  to.back() = '\0';
}

void IdentifyPeer(CCONNECTION& connection, USERIDENTITY& identity) {
  uint32_t uid = 0, gid = 0;
  FailOSErr(GetPeerIdentity(connection, &uid, &gid));
  identity = {static_cast<uid_t>(uid), static_cast<gid_t>(gid)};
}

void IdentifyGuest(CSESSION& session, USERIDENTITY& identity) {
  // Relies on the name of this request being stored already.
  if (session.user_name[0] == '\0')
    LoadResString(kStringGuestName, session.user_name.data(), kSessionNameSize);
  const SERVERSTATE* state = GetServerState();
  const std::string guest = state ? state->Settings().guest_user : platform::SERVERSETTINGS().guest_user;
  uint32_t uid = 0, gid = 0;
  int err = 0;
  // A failed lookup with err 0 means the account does not exist, rather than that the system
  // reported an error.
  if (!platform::LookupAccount(guest, &uid, &gid, &err))
    Raise(SystemErrorCode(err ? platform::WinErrorFromErrno(err) : platform::kErrNoneMapped));
  identity = {static_cast<uid_t>(uid), static_cast<gid_t>(gid)};
}

}  // namespace

void IdentifyUser(CCONNECTION& connection, CSESSION& session) {
  USERIDENTITY identity;
  if (connection.Kind() == kPipeConnection)
    IdentifyPeer(connection, identity);
  else
    IdentifyGuest(session, identity);
  // Assigned only after the lookup succeeds, so a raise keeps the earlier identity.
  session.identity = identity;
}

void Connect(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request) {
  uint8_t* frame = request.Bytes();
  // The version decides the layout, so it is read before any conversion.
  const bool old_layout = UsesOldConnectLayout(LoadU32BE(frame + kVersionAt));
  ApplyConverter(old_layout ? kCvtConnectRequestOld : kCvtConnectRequest, frame, request.Capacity());
  const uint32_t version = HostU32(frame + kVersionAt);
  if (!IsSupportedProtocolVersion(version)) Raise(kErrNotConnected);
  // The open checked the file against the version of that moment, and the
  // layouts and numbering of every later request follow it.
  if (session.database && version != session.protocol_version) Raise(kErrVersionChange);

  // The names go in before IdentifyUser, which fills in the guest name only when the user name is
  // empty.
  StoreName(session.user_name, frame + kUserAt);
  StoreName(session.station_name, frame + kStationAt);
  IdentifyUser(connection, session);
  session.protocol_version = version;
  // The old layout has no creator field to read, so a fixed code stands in.
  session.creator_code = old_layout ? kUnknownCreator : HostU32(frame + kCreatorAt);

  uint8_t reply[kReplyHeadSize + 2];
  EncodeReplyHead(reply, 1, 4, 0);
  StoreU16BE(reply + kReplyHeadSize, session.slot);
  FailOSErr(WriteBuffered(connection, reply, sizeof reply, true));
}

}  // namespace ZorvikCore::ZorvikServer
