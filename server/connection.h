// A listening endpoint or one client's connection, of any transport: a local
// socket in place of the named pipe, AppleTalk ADSP (which does not exist
// here: its endpoint fails), or TCP. Every other part of the server reaches
// clients only through these operations. Each answers a 16-bit status: 0, or
// -3000 minus the system error for the pipe kind, the positive socket error
// for the socket kinds.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sockets.h"
#include "platform/sync.h"

namespace ZorvikCore::ZorvikServer {

struct CSESSION;

enum ConnectionKind : int16_t {
  kPipeConnection = 1,
  kAdspConnection = 2,
  kTcpConnection = 3,
};

inline constexpr size_t kWriteBufferSize = 4096;
// What one receive may take: a request's head and payload at once.
inline constexpr size_t kReadBufferSize = 4096;
// A backlog of 5 drops a burst of connects on Linux, whose clients then
// retry a second later: the system's longest queue instead.
inline constexpr int kSocketBacklog = platform::kMaxListenBacklog;
inline constexpr int kPipeBacklog = 255;  // the pipe's unlimited instances
inline constexpr uint16_t kServerTcpPort = 4867;
inline constexpr const char* kServerPipeName = "Zorvik\\Server";
inline constexpr const char* kStatusPipeName = "Zorvik\\Status";

// Where an endpoint listens: the pipe name becomes the socket named by its
// last component in the runtime folder.
struct ENDPOINTADDRESS {
  std::string pipe_name;
  std::string runtime_dir;
  std::string tcp_address = "127.0.0.1";
  uint16_t port = kServerTcpPort;
};

class CCONNECTION {
 public:
  explicit CCONNECTION(ConnectionKind kind) : kind_(kind) {}
  CCONNECTION(const CCONNECTION&) = delete;
  CCONNECTION& operator=(const CCONNECTION&) = delete;

  ConnectionKind Kind() const { return kind_; }
  bool IsConnected() const { return connected_.load() != 0; }
  // The socket file of a pipe endpoint; the port of a TCP endpoint.
  const std::string& SocketPath() const { return socket_path_; }
  uint16_t Port() const { return port_; }
  // What a lock wait watches besides its own event: the socket while a
  // pre-read is armed (a set event when bytes received already wait), else
  // the connection's event.
  platform::WaitTarget PreReadTarget();
  bool IsPreReadPending() const { return pre_read_pending_.load() != 0; }
  // Signalled while a client is pending on a listening endpoint.
  platform::WaitTarget ClientPendingTarget() const { return platform::SocketWait{fd_.load()}; }

 private:
  friend int16_t NewConnection(CCONNECTION** out, ConnectionKind kind);
  friend int16_t CreateEndpoint(CCONNECTION** out, const ENDPOINTADDRESS& address,
                                ConnectionKind kind);
  friend int16_t WaitForClient(CCONNECTION& listening);
  friend int16_t AcceptClient(CCONNECTION& listening, CCONNECTION& connection);
  friend int16_t WriteBuffered(CCONNECTION& connection, const void* data, int16_t length,
                               bool end_of_message);
  friend void DiscardBuffered(CCONNECTION& connection);
  friend void HoldReplies(CCONNECTION& connection, bool hold);
  friend int16_t SendHeldReplies(CCONNECTION& connection);
  friend int16_t ReadExact(CCONNECTION& connection, void* buffer, int16_t length);
  friend int16_t StartPreRead(CCONNECTION& connection, int16_t length);
  friend void DisconnectConnection(CCONNECTION& connection);
  friend void CloseEndpoint(CCONNECTION* connection);
  friend void FreeConnection(CCONNECTION* connection);
  friend CSESSION* GetConnectionSession(const CCONNECTION& connection);
  friend int16_t GetPeerIdentity(CCONNECTION& connection, uint32_t* uid, uint32_t* gid);
  friend void SetConnectionSession(CCONNECTION& connection, CSESSION* session);
// A write that waits longer than this for the peer to read fails: for
// peers that may stop reading without closing.
int16_t SetSendTimeLimit(CCONNECTION& connection, int32_t milliseconds);
  friend int16_t SetSendTimeLimit(CCONNECTION& connection, int32_t milliseconds);

  int16_t Error(int err) const;  // errno as this kind numbers it
  int16_t EndOfStream() const;
  int16_t Flush();
  void CloseDescriptor();

  const ConnectionKind kind_;
  // Guards the descriptor against a close while another thread shuts it
  // down; the owning thread reads it without the lock.
  std::mutex descriptor_mutex_;
  std::atomic<int> fd_ = -1;
  std::atomic<uint32_t> connected_ = 0;
  std::atomic<CSESSION*> session_ = nullptr;
  platform::CSYNCEVENT event_{0, 0};
  std::atomic<uint32_t> pre_read_pending_ = 0;
  bool listening_ = false;
  std::string socket_path_;
  uint16_t port_ = 0;
  // Received bytes not yet taken: [read_begin_, read_end_).
  uint16_t read_begin_ = 0;
  uint16_t read_end_ = 0;
  platform::CSYNCEVENT read_waiting_{1, 1};
  std::array<uint8_t, kReadBufferSize> read_buffer_{};
  uint16_t write_fill_ = 0;
  // While held, an ended message waits in the buffer: `complete_` bytes of
  // it are whole messages, which a discard keeps.
  bool holding_ = false;
  uint16_t complete_ = 0;
  std::array<uint8_t, kWriteBufferSize> write_buffer_{};
};

// A zeroed connection of that kind, for an accepted client.
int16_t NewConnection(CCONNECTION** out, ConnectionKind kind);
// A listening endpoint; AppleTalk fails with 10047 and leaves nothing.
int16_t CreateEndpoint(CCONNECTION** out, const ENDPOINTADDRESS& address, ConnectionKind kind);
// Waits until a client is pending on a listening endpoint; fails once the
// endpoint is disconnected.
int16_t WaitForClient(CCONNECTION& listening);
// Takes the pending client into `connection` and marks it connected; every
// kind accepts a connection of its own per client.
int16_t AcceptClient(CCONNECTION& listening, CCONNECTION& connection);
int16_t RegisterAdspName(CCONNECTION& connection, const char* object, const char* type);
// Copies `length` bytes through the 4096-byte buffer, sending each full
// buffer and the rest at the end of the message. A negative length is
// refused (-3087) before any byte is taken.
int16_t WriteBuffered(CCONNECTION& connection, const void* data, int16_t length,
                      bool end_of_message);
// Drops what the buffer holds unsent of a message not yet ended: the part of
// a reply that failed, so that its error frame is not read as that reply's
// data. Ended messages that wait are kept.
void DiscardBuffered(CCONNECTION& connection);
// While `hold` is set an ended message stays in the buffer (a full buffer
// still goes) until SendHeldReplies: a request's reply then leaves in one
// send after the handler let go of its locks, so that the session thread has
// nothing left to do once the client is woken.
void HoldReplies(CCONNECTION& connection, bool hold);
// Sends the ended messages that wait, if any: at the request's end, and for
// an interim frame that must reach the client before a wait.
int16_t SendHeldReplies(CCONNECTION& connection);
// Reads exactly `length` bytes. The end of the stream is -3109 on the pipe
// kind and 10057 on sockets; a negative length is -3087. A receive takes what
// the socket holds, up to the read buffer, so that a request's head and
// payload most often come in one system call; the rest waits for the next
// read.
int16_t ReadExact(CCONNECTION& connection, void* buffer, int16_t length);
// Arms the connection's wait target on the readability of its socket, for
// the next `length` bytes, which ReadExact then takes.
int16_t StartPreRead(CCONNECTION& connection, int16_t length);
// Nothing: attentions are an AppleTalk message.
int16_t SendAttention(CCONNECTION& connection, uint16_t code);
// Shuts a connected client down both ways, so that a read blocked in its
// session thread returns, and wakes a listener's wait; the descriptor stays
// open until its owner frees the connection.
void DisconnectConnection(CCONNECTION& connection);
// Closes a listening endpoint and frees it.
void CloseEndpoint(CCONNECTION* connection);
// Shuts a client's connection down for sending, closes and frees it.
void FreeConnection(CCONNECTION* connection);
CSESSION* GetConnectionSession(const CCONNECTION& connection);
// The user and group of the client of a pipe connection (the local
// socket's peer), as the system vouches for them.
int16_t GetPeerIdentity(CCONNECTION& connection, uint32_t* uid, uint32_t* gid);
void SetConnectionSession(CCONNECTION& connection, CSESSION* session);
// A write that waits longer than this for the peer to read fails: for
// peers that may stop reading without closing.
int16_t SetSendTimeLimit(CCONNECTION& connection, int32_t milliseconds);

}  // namespace ZorvikCore::ZorvikServer
