// A database served to real clients, for the tests of the record handlers:
// the server engine object open shared on a database of three files, a test
// server whose code 3 attaches the calling session to it as an open does,
// and clients of any version over either transport.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lock_fixture.h"
#include "test_client.h"
#include "test_server.h"
#include "tests/engine/disk_database.h"
#include "wire_codec.h"

namespace zvtest {

enum class Transport { kLocal, kTcp };

// file 0: 32-byte records; index 0 unique over bytes 0-3, index 1 over
//         bytes 4-7 with duplicates
// file 1: 116-byte records; index 2 unique over bytes 0-15
// file 2: 4000-byte records; index 3 unique over bytes 0-3
testdb::Description RecordsDescription(uint32_t min_size, uint16_t aux_spare = 0);
inline constexpr uint16_t kSmallLength = 32, kMediumLength = 116, kLargeLength = 4000;

class RecordService {
 public:
  struct Options {
    uint32_t min_size = 1 << 20;  // of the database as created
    uint32_t max_base_size = 0;   // 0: the server's default
    uint16_t aux_spare = 0;       // room for auxiliary-field definitions
  };
  // The engine object to serve the database with; empty: a LockServer.
  using ServerFactory = std::function<std::unique_ptr<LockServer>()>;
  explicit RecordService(const std::string& scratch) : RecordService(scratch, Options()) {}
  RecordService(const std::string& scratch, Options options, const ServerFactory& make_server = {});
  ~RecordService();
  RecordService(const RecordService&) = delete;
  RecordService& operator=(const RecordService&) = delete;

  LockServer& db() { return *db_; }
  const testdb::DiskDatabase& file() const { return file_; }
  TestServer& server() { return *server_; }
  // A client of `version`, connected, with the database open for its
  // session; not Connected() when either failed.
  TestClient Open(Transport transport, uint32_t version);
  // The slot of the session attached n-th, in attach order.
  uint16_t SlotOf(size_t n);
  // Writes records of `file` straight through the engine, before clients
  // write, until the free space is below `free` or a write is refused; the
  // keys from `first_key` on. Answers how many.
  size_t FillBelow(uint32_t free, uint32_t first_key = 1000000, int16_t file = 2);

 private:
  testdb::DiskDatabase file_;
  std::unique_ptr<LockServer> db_;
  std::unique_ptr<TestServer> server_;
};

// Records of each file: the key at 0 (big-endian; the indexes compare
// bytes unsigned), a byte of the duplicated group at 7 (key % 20), filler.
std::string RecordOf(uint16_t length, uint32_t key);
inline std::string Small(uint32_t key) { return RecordOf(kSmallLength, key); }
inline std::string Key(uint32_t key) { return Small(key).substr(0, 4); }
std::vector<uint8_t> Bytes(const std::string& s);

// Codes 30 (modes 2 and 3) and 32 give their scoped file mode 0 back just
// after the reply: a round trip of the same session settles it, as its next
// request is served only once they ended.
void Settle(TestClient& client);

// The reply to a request, past the interim frame of a lock wait.
std::optional<WireReply> CallThroughWaits(TestClient& client, int16_t code, const std::vector<WireField>& payload);

// A position as a reply carries it, big-endian.
struct WirePos {
  uint32_t cursor = 0;
  uint32_t record = 0;
  uint16_t word = 0;
};
WirePos PosAt(const WireReply& reply, size_t frame_offset);
std::vector<WireField> PosFields(const WirePos& pos);
// The reply's bytes from a frame offset on (the payload starts at 6).
std::vector<uint8_t> BytesFrom(const WireReply& reply, size_t frame_offset);
uint16_t U16At(const WireReply& reply, size_t frame_offset);
uint32_t U32At(const WireReply& reply, size_t frame_offset);

}  // namespace zvtest
