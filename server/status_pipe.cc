/*
 * Serves monitoring clients one at a time from a thread of its own. Start creates the endpoint and
 * runs StatusThread on it; an accepted client gets a snapshot, then another at each status change,
 * until it sends something, goes away or the stop comes. Stop and the thread share stop_ and
 * client_: the stop signals first, cuts the client being served, and joins the thread before
 * closing the endpoint that the thread uses.
 */
#include "server/status_pipe.h"

#include <cstring>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "server/csession.h"
#include "server/server_state.h"

namespace ZorvikCore::ZorvikServer {

int16_t STATUSPIPE::Start(const ENDPOINTADDRESS& address) {
  if (endpoint_) return 0;
  ENDPOINTADDRESS status = address;
  status.pipe_name = kStatusPipeName;
  if (int16_t failed = CreateEndpoint(&endpoint_, status, kPipeConnection)) return failed;
  path_ = endpoint_->SocketPath();
  // Clears the signal a previous Stop left, or the new thread would leave its loop at once.
  stop_.Reset();
  if (uint32_t failed = thread_.Start([this] { StatusThread(); })) {
    CloseEndpoint(endpoint_);
    endpoint_ = nullptr;
    return SystemErrorCode(failed);
  }
  return 0;
}

void STATUSPIPE::Stop() {
  if (!endpoint_) return;
  // Signalled before client_ is looked at: either Serving has recorded the client and it is cut
  // below, or Serving sees the stop and refuses it.
  stop_.Signal();
  DisconnectConnection(*endpoint_);
  {
    std::lock_guard<std::mutex> hold(client_mutex_);
    if (client_) DisconnectConnection(*client_);
  }
  thread_.Join();
  CloseEndpoint(endpoint_);
  endpoint_ = nullptr;
}

void STATUSPIPE::StatusThread() {
  while (!stop_.IsSet() && WaitForClient(*endpoint_) == 0) {
    if (stop_.IsSet()) break;
    CCONNECTION* client = nullptr;
    if (NewConnection(&client, kPipeConnection)) continue;
    // A client that went away before its accept is no turn.
    if (AcceptClient(*endpoint_, *client) == 0 && Serving(client)) {
      ServeStatusClient(*client);
      // Cleared before the connection is freed, so a stop cannot disconnect a freed client.
      Serving(nullptr);
    }
    FreeConnection(client);
  }
}

bool STATUSPIPE::Serving(CCONNECTION* client) {
  std::lock_guard<std::mutex> hold(client_mutex_);
  // A stop signalled before this cuts nothing: no turn begins.
  if (client && stop_.IsSet()) return false;
  client_ = client;
  return true;
}

void STATUSPIPE::ServeStatusClient(CCONNECTION& client) {
  SetSendTimeLimit(client, kStatusSendLimitMs);
  // Changes made before this client came are in its first snapshot.
  if (SERVERSTATE* state = GetServerState()) state->StatusChanged().Reset();
  if (SendStatusSnapshot(client) != 0) return;
  if (StartPreRead(client, 2) != 0) return;
  while (WaitStatusEvents(client)) {
  }
  DisconnectConnection(client);
}

bool STATUSPIPE::WaitStatusEvents(CCONNECTION& client) {
  SERVERSTATE* state = GetServerState();
  if (!state) return false;
  const platform::WaitTarget targets[] = {state->StatusChanged(), client.PreReadTarget(),
                                          endpoint_->ClientPendingTarget(), stop_};
  // The answer counts the targets from 1: 1 is a status change, 2 the client's input, 3 another
  // client waiting. The stop, fourth, ends the turn through the default.
  switch (platform::WaitAnyOf(targets, 4)) {
    case 1:
      return SendStatusSnapshot(client) == 0;
    case 2: {
      // The client's bytes, or its end: either ends its turn. One byte is
      // there to take; waiting for a second could hold the thread forever.
      uint8_t byte;
      ReadExact(client, &byte, 1);
      return false;
    }
    case 3:
      CloseLaterClient();
      return true;
    default:
      return false;
  }
}

void STATUSPIPE::CloseLaterClient() {
  CCONNECTION* later = nullptr;
  if (NewConnection(&later, kPipeConnection)) return;
  AcceptClient(*endpoint_, *later);
  FreeConnection(later);
}

int16_t SendStatusSnapshot(CCONNECTION& client) {
  SERVERSTATE* state = GetServerState();
  std::vector<uint8_t> records;  // on the heap: 257 records do not belong on a stack
  uint16_t count = 0;
  if (state) {
    platform::CSYNCWAITER hold(state->Sessions().Mutex(), 1);
    for (uint16_t slot = 0; slot < kSessionSlots; ++slot) {
      const CSESSION* session = state->Sessions().GetSession(slot);
      // Listening endpoints never have a database open.
      if (!session || session->open_file_name[0] == '\0') continue;
      const size_t at = records.size();
      // resize fills the new record with zeros and the copies stop one byte short of each field,
      // so each text stays zero-terminated. The third record starts at 2 * 326 = 652.
      records.resize(at + StatusRecord::kSize);
      uint8_t* record = records.data() + at;
      StoreU16LE(record + StatusRecord::kState, state->Sessions().State(slot));
      std::memcpy(record + StatusRecord::kUser, session->user_name.data(), kSessionNameSize - 1);
      std::memcpy(record + StatusRecord::kWorkstation, session->station_name.data(),
                  kSessionNameSize - 1);
      std::memcpy(record + StatusRecord::kDatabase, session->open_file_name.data(),
                  kOpenFileNameSize - 1);
      ++count;
    }
  }
  uint8_t head[kStatusCountSize];
  StoreU16LE(head, count);
  // The last argument marks the final piece: the count itself when there are no records, otherwise
  // the last record, so with three records i = 2 sets it.
  if (int16_t failed = WriteBuffered(client, head, sizeof head, count == 0)) return failed;
  for (uint16_t i = 0; i < count; ++i) {
    if (int16_t failed = WriteBuffered(client, records.data() + i * StatusRecord::kSize,
                                       StatusRecord::kSize, i + 1 == count))
      return failed;
  }
  return 0;
}

}  // namespace ZorvikCore::ZorvikServer
