/*
 * Carries messages over a local socket or TCP behind one connection type, with errno values turned
 * into each kind's own status codes. Writes gather in a fixed buffer that is sent when full or,
 * unless replies are held, at the end of a message; complete_ marks how much of it is ended
 * messages. Reads use up the read buffer before they ask the socket. Closing and shutting down
 * share a mutex, so a disconnect cannot act on a descriptor that is just being closed.
 */
#include "server/connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/failinfo.h"
#include "platform/last_error.h"
#include "platform/sockets.h"
#include "server/server_errors.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// The socket's name: the last component of the pipe name.
std::string SocketName(const std::string& pipe_name) {
  // A name such as "\\.\pipe\demo" gives "demo"; one without a backslash is used whole.
  size_t slash = pipe_name.find_last_of('\\');
  return slash == std::string::npos ? pipe_name : pipe_name.substr(slash + 1);
}

}  // namespace

int16_t CCONNECTION::Error(int err) const {
  if (kind_ == kPipeConnection) {
    // A live server on the socket is what a busy first pipe instance was.
    uint32_t n = err == EADDRINUSE ? platform::kErrPipeBusy : platform::PipeErrorFromErrno(err);
    return SystemErrorCode(n);
  }
  return static_cast<int16_t>(platform::WsaErrorFromErrno(err));
}

// A receive of zero bytes sets no errno, so the end of the stream needs a fixed code for each
// kind.
int16_t CCONNECTION::EndOfStream() const {
  return kind_ == kPipeConnection ? kErrPipeBroken : kErrSocketNotConnected;
}

void CCONNECTION::CloseDescriptor() {
  std::lock_guard<std::mutex> lock(descriptor_mutex_);
  // The exchange leaves -1 behind, so a second call cannot close a number the system has since
  // given to something else.
  platform::CloseSocket(fd_.exchange(-1));
}

platform::WaitTarget CCONNECTION::PreReadTarget() {
  if (pre_read_pending_.load()) {
    // Bytes already in the read buffer will not make the socket readable again, so waiting on the
    // socket could hang with data at hand.
    if (read_end_ > read_begin_) return platform::WaitTarget(read_waiting_);
    return platform::SocketWait{fd_.load()};
  }
  return platform::WaitTarget(event_);
}

int16_t NewConnection(CCONNECTION** out, ConnectionKind kind) {
  *out = new (std::nothrow) CCONNECTION(kind);
  return *out ? 0 : kErrOutOfMemory;
}

int16_t CreateEndpoint(CCONNECTION** out, const ENDPOINTADDRESS& address, ConnectionKind kind) {
  *out = nullptr;
  if (kind == kAdspConnection) return kErrNoAppleTalk;
  CCONNECTION* c = nullptr;
  if (int16_t status = NewConnection(&c, kind)) return status;
  int err = 0;
  int fd;
  if (kind == kPipeConnection) {
    fd = platform::ListenLocal(address.runtime_dir, SocketName(address.pipe_name), kPipeBacklog,
                               &err);
    // Kept so that CloseEndpoint can remove the socket's file.
    c->socket_path_ = address.runtime_dir + "/" + SocketName(address.pipe_name);
  } else {
    fd = platform::ListenTcp(address.tcp_address, address.port, kSocketBacklog, &err);
    // Read back from the socket, because a requested port of 0 lets the system choose one.
    if (fd >= 0) c->port_ = platform::SocketPort(fd);
  }
  if (fd < 0) {
    // The code depends on the object's kind, so it is taken before the delete.
    int16_t status = c->Error(err);
    delete c;
    return status;
  }
  c->fd_ = fd;
  c->listening_ = true;
  *out = c;
  return 0;
}

// The results count the targets from 1: event_ is the first, the listening socket the second.
int16_t WaitForClient(CCONNECTION& listening) {
  switch (platform::WaitMultipleEvent(0, 2, listening.event_,
                                      platform::SocketWait{listening.fd_.load()})) {
    case 2:
      return 0;
    case 1:  // the endpoint is being stopped
      return listening.kind_ == kPipeConnection
                 ? SystemErrorCode(platform::kErrOperationAborted)
                 : static_cast<int16_t>(platform::kWsaInterrupted);
    default:
      return listening.Error(EINVAL);
  }
}

int16_t AcceptClient(CCONNECTION& listening, CCONNECTION& connection) {
  int err = 0;
  int fd = platform::AcceptClient(listening.fd_.load(), listening.kind_ == kTcpConnection, &err);
  if (fd < 0) return listening.Error(err);
  connection.fd_ = fd;
  connection.connected_ = 1;
  return 0;
}

int16_t RegisterAdspName(CCONNECTION&, const char*, const char*) { return kErrNoAppleTalk; }

// Sends what the buffer holds; the buffer is empty afterwards, also after a
// failure.
int16_t CCONNECTION::Flush() {
  // Both marks are cleared before the send, so the size is saved first; a failed send is not
  // repeated.
  int err = 0;
  const size_t size = write_fill_;
  write_fill_ = 0;
  complete_ = 0;
  return platform::SendAll(fd_.load(), write_buffer_.data(), size, &err) ? 0 : Error(err);
}

int16_t WriteBuffered(CCONNECTION& c, const void* data, int16_t length, bool end_of_message) {
  if (length < 0) return kErrBadParameter;
  // An empty final write only ends the message: it sends the buffer or, while replies are held,
  // marks it complete.
  if (length == 0) {
    if (!end_of_message || c.write_fill_ == 0) return 0;
    if (!c.holding_) return c.Flush();
    c.complete_ = c.write_fill_;
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = static_cast<size_t>(length);
  while (left > 0) {
    const size_t n = std::min(left, kWriteBufferSize - c.write_fill_);
    std::memcpy(c.write_buffer_.data() + c.write_fill_, p, n);
    c.write_fill_ = static_cast<uint16_t>(c.write_fill_ + n);
    p += n;
    left -= n;
    // A full buffer is sent even while replies are held, so holding delays only what fits.
    if (c.write_fill_ == kWriteBufferSize || (end_of_message && left == 0 && !c.holding_)) {
      if (int16_t status = c.Flush()) return status;
    } else if (end_of_message && left == 0) {
      c.complete_ = c.write_fill_;
    }
  }
  return 0;
}

// Drops the unfinished message alone: with complete_ 40 and write_fill_ 55, the last 15 bytes go.
// Parts already sent from a full buffer cannot be taken back.
void DiscardBuffered(CCONNECTION& c) { c.write_fill_ = c.complete_; }

// Ending the hold sends nothing by itself; the bytes wait for the next flush or for
// SendHeldReplies.
void HoldReplies(CCONNECTION& c, bool hold) { c.holding_ = hold; }

int16_t SendHeldReplies(CCONNECTION& c) {
  if (c.complete_ == 0) return 0;
  // What follows the ended messages belongs to one still being written.
  const uint16_t rest = static_cast<uint16_t>(c.write_fill_ - c.complete_);
  int err = 0;
  const bool sent = platform::SendAll(c.fd_.load(), c.write_buffer_.data(), c.complete_, &err);
  // With 40 complete bytes of 55, the last 15 move to the front so that their message can go on.
  // The ranges may overlap, hence memmove, and the move happens even when the send failed.
  std::memmove(c.write_buffer_.data(), c.write_buffer_.data() + c.complete_, rest);
  c.write_fill_ = rest;
  c.complete_ = 0;
  return sent ? 0 : c.Error(err);
}

// Succeeds only with all the bytes; after a failure the caller's buffer may be partly filled.
int16_t ReadExact(CCONNECTION& c, void* buffer, int16_t length) {
  if (length < 0) return kErrBadParameter;
  // The bytes a pre-read waited for are taken here.
  c.pre_read_pending_ = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  size_t left = static_cast<size_t>(length);
  const int fd = c.fd_.load();
  while (left > 0) {
    if (c.read_end_ > c.read_begin_) {
      const size_t n = std::min<size_t>(left, c.read_end_ - c.read_begin_);
      std::memcpy(p, c.read_buffer_.data() + c.read_begin_, n);
      c.read_begin_ = static_cast<uint16_t>(c.read_begin_ + n);
      p += n;
      left -= n;
      continue;
    }
    // A long payload goes straight to its place; a short one comes through
    // the buffer with whatever follows it.
    const bool direct = left >= kReadBufferSize;
    int err = 0;
    long n = platform::Receive(fd, direct ? p : c.read_buffer_.data(),
                               direct ? left : kReadBufferSize, &err);
    if (n < 0) return c.Error(err);
    if (n == 0) return c.EndOfStream();
    if (direct) {
      p += n;
      left -= static_cast<size_t>(n);
    } else {
      // The buffer is used up before each receive, so starting again at 0 loses nothing. The next
      // pass copies from it.
      c.read_begin_ = 0;
      c.read_end_ = static_cast<uint16_t>(n);
    }
  }
  return 0;
}

// Reads nothing: the mark makes PreReadTarget offer the buffered bytes or the socket until
// ReadExact clears it.
int16_t StartPreRead(CCONNECTION& c, int16_t length) {
  if (length < 0) return kErrBadParameter;
  c.pre_read_pending_ = 1;
  return 0;
}

int16_t SendAttention(CCONNECTION&, uint16_t) { return 0; }

void DisconnectConnection(CCONNECTION& c) {
  std::lock_guard<std::mutex> lock(c.descriptor_mutex_);
  // The exchange lets the shutdown run once per connection. The descriptor stays open here;
  // CloseEndpoint or FreeConnection closes it.
  if (!c.listening_ && c.connected_.exchange(0) && c.fd_.load() >= 0)
    platform::ShutdownBoth(c.fd_.load());
  // Signalled for listening endpoints too, which is what ends WaitForClient.
  c.event_.Signal();
}

void CloseEndpoint(CCONNECTION* c) {
  if (!c) return;
  c->CloseDescriptor();
  if (c->listening_ && c->kind_ == kPipeConnection) platform::RemoveLocalSocket(c->socket_path_);
  delete c;
}

void FreeConnection(CCONNECTION* c) {
  if (!c) return;
  {
    // The inner scope gives the mutex up before CloseDescriptor locks it again; holding it across
    // that call would deadlock.
    std::lock_guard<std::mutex> lock(c->descriptor_mutex_);
    if (c->fd_.load() >= 0) platform::ShutdownSend(c->fd_.load());
  }
  c->CloseDescriptor();
  delete c;
}

CSESSION* GetConnectionSession(const CCONNECTION& c) { return c.session_.load(); }

int16_t GetPeerIdentity(CCONNECTION& c, uint32_t* uid, uint32_t* gid) {
  int err = 0;
  if (!platform::PeerCredentials(c.fd_.load(), uid, gid, &err)) return c.Error(err);
  return 0;
}
void SetConnectionSession(CCONNECTION& c, CSESSION* session) { c.session_ = session; }

int16_t SetSendTimeLimit(CCONNECTION& c, int32_t milliseconds) {
  int err = 0;
  return platform::SetSendTimeout(c.fd_.load(), milliseconds, &err) ? 0 : c.Error(err);
}

}  // namespace ZorvikCore::ZorvikServer
