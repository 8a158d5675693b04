// What every request handler shares: its database object, the fields of its
// converted request, the mapping and checking of the numbers it names, and
// the assembly of its reply. A handler converts its request in place, maps
// its numbers, takes its locks (file lock first, database lock second),
// calls one engine operation, releases the database lock, writes its reply
// and releases the file lock last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/record_pos.h"
#include "server/frame.h"
#include "server/request_layouts.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
class CZVSERVER;
struct CSESSION;
struct FRAMECONVERTER;

// File lock modes and database lock modes the handlers take.
inline constexpr int16_t kLockShared = 0;
inline constexpr int16_t kLockExclusive = 1;
inline constexpr int16_t kLockCounted = 2;
inline constexpr int16_t kLockModify = 3;

// The session's database object; -2013 when it has none.
CZVSERVER& ServerOf(const CSESSION& session);

// Fields of a request after its converter ran, in host order.
uint16_t RequestU16(const REQUESTFRAME& request, size_t at);
int16_t RequestI16(const REQUESTFRAME& request, size_t at);
uint32_t RequestU32(const REQUESTFRAME& request, size_t at);
// Converts the request's payload fields of `cvt` in place.
void ConvertRequest(REQUESTFRAME& request, const FRAMECONVERTER& cvt);
// The bytes received from `at` on (none when the request ends before).
std::span<const uint8_t> RequestTailBytes(const REQUESTFRAME& request, size_t at);

// The key of a request: what follows the fixed part, in a zero-filled
// buffer of 128 bytes (the validator refused longer keys).
std::array<uint8_t, kMaxWireKey> RequestKey(const REQUESTFRAME& request, size_t at);

// The engine's number of a file or index word of a request: mapped, and
// refused unless it names a file (-2426) or index (-2374) of the database or
// a temporary one of the session's own.
int16_t RequestFile(const CSESSION& session, int16_t wire);
int16_t RequestIndex(const CSESSION& session, int16_t wire);
RECORDPOS RequestPos(const CSESSION& session, const REQUESTFRAME& request, size_t at);

// A zero-filled buffer of the file's record length.
std::vector<uint8_t> RecordBuffer(CZVSERVER& database, int16_t file);

// A reply: a fixed part of `size` bytes from the start of the frame, its
// fields put in host order, then data blocks. Its length field counts every
// byte after the first four, the blocks' included.
class REPLY {
 public:
  REPLY(int16_t code, size_t size);
  void PutU16(size_t at, uint16_t value);
  void PutU32(size_t at, uint32_t value);
  void PutPos(size_t at, const CSESSION& session, const RECORDPOS& pos);
  // Bytes that travel as they are (identifiers, keys, paths).
  void PutBytes(size_t at, std::span<const uint8_t> bytes);
  void SetStatus(int16_t status) { status_ = status; }
  // Converts the head, the status and the fields of `cvt` (null: none more)
  // and writes the fixed part, then each non-empty block; the last piece
  // ends the message. A failed write raises its system code.
  void Send(CCONNECTION& connection, const FRAMECONVERTER* cvt,
            std::initializer_list<std::span<const uint8_t>> blocks = {});

 private:
  int16_t code_;
  int16_t status_ = 0;
  std::vector<uint8_t> bytes_;
};

// The reply {code, 2, status}.
void SendStatus(CCONNECTION& connection, int16_t code, int16_t status = 0);
// The reply {code, 4, 0, word}.
void SendWord(CCONNECTION& connection, int16_t code, uint16_t word);

}  // namespace ZorvikCore::ZorvikServer
