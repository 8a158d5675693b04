/*
 * Builds databases for replication, writes them to disk and gives tests clients that have
 * connected and opened them through a running TestServer. Save keeps each database in memory
 * beside the file it writes, because Open works out from that copy how many bytes of tables follow
 * a successful reply. A database must therefore be saved here before Open can be asked for it by
 * name. Opened chains Client and Open, and the small functions at the end build record bytes and
 * read plain status replies.
 */
#include "replication_service.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "foundation/byte_order.h"
#include "open_replies.h"

namespace zvtest {
namespace {

constexpr uint8_t kBinaryKey = 20;

std::string CurrentUser() {
  const passwd* p = ::getpwuid(::getuid());
  return p ? p->pw_name : "nobody";
}

}  // namespace

testdb::Description ReplicatedDescription(uint32_t version) {
  testdb::Description d;
  d.version = version;
  d.files.assign(4, testdb::File{kReplicatedLength, {}});
  d.indexes = {{0, 0x02, {{0, 4, kBinaryKey}}},
               {1, 0x12, {{0, 4, kBinaryKey}}},
               {2, 0x12, {{0, 4, kBinaryKey}}},
               {3, 0x12, {{0, 4, kBinaryKey}}}};
  // 1024 for the longest formula.
  d.size_classes = {16, 32, 64, 128, 256, 1024};
  d.aux = {{testdb::AuxField{4, 2, "A"}, testdb::AuxField{8, 8, "B"}}, {}, {}, {}};
  d.min_size = 1 << 20;
  return d;
}

ReplicationService::ReplicationService(const std::string& folder) : folder_(folder) {
  TestServer::Options options;
  // Over TCP sessions run as the guest: the test's own user may open its files.
  options.guest_user = CurrentUser();
  server_ = std::make_unique<TestServer>(folder, std::move(options));
}

ReplicationService::~ReplicationService() { server_.reset(); }

void ReplicationService::Save(const std::string& name, const testdb::Description& d) {
  testdb::Database db(d);
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(db.bytes().data()), static_cast<std::streamsize>(db.bytes().size()));
  // A failed write leaves Save here, so the database is not remembered and Open later answers 1
  // for its name.
  ASSERT_TRUE(out.good());
  saved_.emplace_back(name, std::move(db));
}

TestClient ReplicationService::Client(Transport transport) {
  TestClient c = transport == Transport::kLocal ? TestClient::Local(server_->PipePath())
                                                : TestClient::Tcp(server_->Port());
  if (!c.Connected()) return c;
  std::optional<WireReply> r =
      c.Call(1, {U32(0x30000), Text("user", 34), Text("station", 34), U16(0), Raw("TEST"), U16(0)});
  if (!r || r->status != 0) {
    ADD_FAILURE() << "connect refused";
    c.Close();
  }
  return c;
}

int16_t ReplicationService::Open(TestClient& client, const std::string& name, uint16_t mode) {
  const testdb::Database* db = nullptr;
  // The search runs to the end, so of two saves under one name the later counts, as it does on
  // disk, where Save truncates.
  for (const auto& [saved, database] : saved_)
    if (saved == name) db = &database;
  if (!db) return 1;
  client.Send(OpenRequest(0x30000, name, mode));
  std::optional<WireReply> r = client.Read();
  if (!r) return 1;
  // The reply's own frame does not include the tables; left unread, they would be taken for the
  // next reply.
  if (r->status == 0 && !client.ReadRaw(ExpectedOpenTables(*db, 0x30000).size())) return 1;
  return r->status;
}

TestClient ReplicationService::Opened(Transport transport, const std::string& name, uint16_t mode) {
  TestClient c = Client(transport);
  if (c.Connected() && Open(c, name, mode) != 0) {
    ADD_FAILURE() << "open refused";
    c.Close();
  }
  return c;
}

std::string IdentifiedRecord(uint32_t id, char filler) {
  std::string r(kReplicatedLength, filler);
  r.replace(0, 4, IdBytes(id));
  return r;
}

std::string IdBytes(uint32_t id) {
  std::string b(4, '\0');
  // Highest byte first: the shifts are 24, 16, 8 and 0, so 7 becomes 00 00 00 07.
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(id >> (24 - 8 * i));
  return b;
}

std::string GuidOf(uint8_t b) { return std::string(16, static_cast<char>(b)); }

int16_t StatusOf(TestClient& client, int16_t code, const std::vector<WireField>& payload) {
  std::optional<WireReply> r = client.Call(code, payload);
  // A length of 2 is the status alone, so a reply that carries data gives 1 even when its status
  // is 0.
  if (!r || r->code != static_cast<uint16_t>(code) || r->length != 2) return 1;
  return r->status;
}

}  // namespace zvtest
