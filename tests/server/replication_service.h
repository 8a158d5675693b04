// Databases made for replication, served to clients that open them with
// the real open request: each has a file with auxiliary fields and three
// files whose records are identified by an external-identifier index.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record_service.h"
#include "scratch_dir.h"
#include "test_client.h"
#include "test_server.h"
#include "tools/builders/database_builder.h"
#include "wire_codec.h"

namespace zvtest {

// file 0: 32-byte records, index 0 unique over bytes 0-3, auxiliary
//         fields 1 and 2
// files 1 to 3: 32-byte records, index 1 to 3 an external-identifier index
//         over bytes 0-3
testdb::Description ReplicatedDescription(uint32_t version = 0x60000);
inline constexpr int16_t kPlainFile = 0;
inline constexpr int16_t kIdentifiedFile = 1;
inline constexpr uint16_t kReplicatedLength = 32;

class ReplicationService {
 public:
  // Serves `folder`/data with the server's own request table.
  explicit ReplicationService(const std::string& folder);
  ~ReplicationService();
  ReplicationService(const ReplicationService&) = delete;
  ReplicationService& operator=(const ReplicationService&) = delete;

  TestServer& server() { return *server_; }
  // Writes a database of `d` as data/`name`.
  void Save(const std::string& name, const testdb::Description& d);
  std::string PathOf(const std::string& name) const { return folder_ + "/data/" + name; }
  // A connected client of the current protocol.
  TestClient Client(Transport transport);
  // The status of the open of data/`name` in `mode`; the tables that follow
  // a success are read.
  int16_t Open(TestClient& client, const std::string& name, uint16_t mode);
  // A client with data/`name` open in `mode`; not Connected() when either failed.
  TestClient Opened(Transport transport, const std::string& name, uint16_t mode = 1);

 private:
  std::string folder_;
  std::vector<std::pair<std::string, testdb::Database>> saved_;
  std::unique_ptr<TestServer> server_;
};

// A fixture per transport: a ReplicationService on a scratch folder that
// holds data/a.zv of ReplicatedDescription().
class ReplicatedDatabaseTest : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<ReplicationService>(Root());
    service_->Save("a.zv", ReplicatedDescription());
  }
  void TearDown() override {
    service_.reset();
    ScratchDir::TearDown();
  }
  std::unique_ptr<ReplicationService> service_;
};

// A 32-byte record whose identifier (bytes 0-3, big-endian) is `id`.
std::string IdentifiedRecord(uint32_t id, char filler = 'r');
std::string IdBytes(uint32_t id);
std::string GuidOf(uint8_t b);

// The status of a request answered {code, 2, status}; 1 when none came
// or another length.
int16_t StatusOf(TestClient& client, int16_t code, const std::vector<WireField>& payload);

}  // namespace zvtest
