/*
 * Serves one engine database to real clients inside the test process and supplies the helpers that
 * build records and pick replies apart. The constructor opens the base, publishes it in a
 * process-wide pointer and only then starts the server, whose code 3 handler reads that pointer to
 * tie a session to the base. Opening a client therefore takes two requests in order, 1 to connect
 * and 3 to attach. Because the pointer is shared, a second service alive at the same time would
 * take over later attaches.
 */
#include "record_service.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/frame.h"
#include "server/server_state.h"
#include "test_handlers.h"

namespace zvtest {
namespace {

using namespace ZorvikCore::ZorvikServer;

constexpr uint32_t kGrowthSize = 102400;
std::atomic<CZVSERVER*> attach_target{nullptr};

// What an open does for a session of a database already open: its lock
// tables, its growth size (none for the oldest clients, which switch the
// database's off too), its place among the attached sessions.
void Attach(CCONNECTION& c, CSESSION& s, REQUESTFRAME&) {
  CZVSERVER* db = attach_target.load();
  // A session attaches once: a repeated code 3 is refused just like one sent while no base is
  // published.
  if (!db || s.database) Raise(-2013);
  db->AllocSessionFileLocks(s);
  db->ResetSessionBaseLocks(s);
  // Version 0x10004 falls just outside this range and keeps the growth size of 102400.
  const bool oldest = s.protocol_version >= 0x10000 && s.protocol_version <= 0x10003;
  s.growth_size = oldest ? 0 : kGrowthSize;
  SERVERSTATE* state = GetServerState();
  // The count is read, raised and written back, so two opens at once could lose one without the
  // mutex; SlotOf takes it too.
  state->GlobalMutex().Wait(-1);
  if (oldest) db->SetGrowSize(0);
  db->AttachSession(s);
  db->SetSessionCount(static_cast<int16_t>(db->SessionCount() + 1));
  state->GlobalMutex().Signal();
  s.database = db;
  uint8_t head[6];
  // The length 2 covers the status alone, not the code and length fields before it.
  EncodeReplyHead(head, 3, 2, 0);
  FailOSErr(WriteBuffered(c, head, sizeof head, true));
}

const REQUESTTABLE& AttachTable() {
  static const REQUESTTABLE table = [] {
    // A copy, so the handlers replaced here stay out of the server's own table; being static, it
    // outlives each server that keeps its address.
    REQUESTTABLE t = RequestTable();
    t[3].handler = Attach;
    AddBaseLockRequest(t);
    return t;
  }();
  return table;
}

}  // namespace

testdb::Description RecordsDescription(uint32_t min_size) {
  testdb::Description d;
  d.files = {{kSmallLength, {}}, {kMediumLength, {}}, {kLargeLength, {}}};
  d.indexes = {{0, 0x02, {{0, 4, 20}}}, {0, 0, {{4, 4, 20}}}, {1, 0x02, {{0, 16, 20}}}, {2, 0x02, {{0, 4, 20}}}};
  // Large enough for the 4000-byte records and a vrac past 16384 bytes.
  d.size_classes = {16, 32, 64, 128, 256, 1024, 4096, 8192, 24576};
  d.aux.resize(d.files.size());
  d.min_size = min_size;
  return d;
}

RecordService::RecordService(const std::string& scratch, Options o) : file_(RecordsDescription(o.min_size)) {
  // On the server's shared index-block cache, as the server makes them.
  db_ = std::make_unique<LockServer>(3, nullptr);
  const ZorvikCore::PATHREF ref = file_.Ref();
  db_->SetBasePath(&ref);
  EXPECT_EQ(db_->OpenBase(0), 0);
  db_->LeaveCall();
  db_->SetSessionCount(0);
  attach_target = db_.get();
  TestServer::Options options;
  options.table = &AttachTable();
  options.max_base_size = o.max_base_size;
  server_ = std::make_unique<TestServer>(scratch, std::move(options));
}

RecordService::~RecordService() {
  // The server goes first, since its handlers use both the pointer and the base.
  server_.reset();
  attach_target = nullptr;
  EXPECT_EQ(db_->CloseBase(), 0);
}

TestClient RecordService::Open(Transport transport, uint32_t version) {
  TestClient c = transport == Transport::kLocal ? TestClient::Local(server_->PipePath())
                                                : TestClient::Tcp(server_->Port());
  if (!c.Connected()) return c;
  std::vector<WireField> connect = {U32(version), Text("user", 34), Text("station", 34)};
  if (version >= 0x10000 && version <= 0x10009)
    connect.push_back(U16(0));
  else
    connect.insert(connect.end(), {U16(0), Raw("TEST"), U16(0)});
  std::optional<WireReply> r = c.Call(1, connect);
  if (!r || r->status != 0) {
    ADD_FAILURE() << "connect refused";
    c.Close();
    return c;
  }
  // Version 0x10010 mixes the layouts: the longer connect request above, but the 256-byte name.
  // Attach ignores the name.
  r = c.Call(3, {Text("records", (version >= 0x10000 && version <= 0x10009) || version == 0x10010 ? 256 : 260), U16(0)});
  if (!r || r->status != 0) {
    ADD_FAILURE() << "open refused";
    c.Close();
  }
  return c;
}

uint16_t RecordService::SlotOf(size_t n) {
  GetServerState()->GlobalMutex().Wait(-1);
  // This refers to the live list, so the slot is copied out before the mutex is released.
  const auto& attached = db_->AttachedSessions();
  const uint16_t slot = n < attached.size() ? attached[n]->slot : kNoSlot;
  GetServerState()->GlobalMutex().Signal();
  return slot;
}

size_t RecordService::FillBelow(uint32_t free, uint32_t first_key, int16_t file) {
  size_t n = 0;
  while (db_->GetBaseFree() >= free) {
    std::string record = RecordOf(db_->GetRecordLen(file), first_key + static_cast<uint32_t>(n));
    ZorvikCore::RECORDPOS pos;
    const ZorvikCore::GUID site;
    // A refused write ends the loop uncounted, so the keys written are first_key to first_key + n
    // - 1.
    if (GuardedStatus([&] { db_->WriteRecord(file, record.data(), &pos, &site, 0); }) != 0) break;
    ++n;
  }
  return n;
}

// Needs a length of at least 8. Key 30 gives bytes 0, 0, 0, 30, then three zeros, 10 at byte 7 and
// 'm' at byte 8; keys 10 and 50 share that 10.
std::string RecordOf(uint16_t length, uint32_t key) {
  std::string r(length, '\0');
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<char>(key >> (24 - 8 * i));
  r[7] = static_cast<char>(key % 20);
  for (size_t i = 8; i < r.size(); ++i) r[i] = static_cast<char>('a' + (key + i) % 26);
  return r;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::optional<WireReply> CallThroughWaits(TestClient& client, int16_t code, const std::vector<WireField>& payload) {
  // The request is sent once; each further read takes the next frame, until a final status or no
  // reply.
  std::optional<WireReply> r = client.Call(code, payload);
  while (r && r->status == -2703) r = client.Read();
  return r;
}

WirePos PosAt(const WireReply& reply, size_t at) {
  return {U32At(reply, at), U32At(reply, at + 4), U16At(reply, at + 8)};
}

std::vector<WireField> PosFields(const WirePos& pos) {
  return {U32(pos.cursor), U32(pos.record), U16(pos.word)};
}

std::vector<uint8_t> BytesFrom(const WireReply& reply, size_t at) {
  // Offset 18 skips 12 payload bytes; a reply ending there or earlier gives an empty result.
  if (at - kReplyHeadSize >= reply.payload.size()) return {};
  return {reply.payload.begin() + static_cast<std::ptrdiff_t>(at - kReplyHeadSize), reply.payload.end()};
}

uint16_t U16At(const WireReply& reply, size_t at) {
  // The offset must be at least 6. A reply too short for the field reads as 0, so a caller
  // expecting 0 should check the length too.
  if (at - kReplyHeadSize + 2 > reply.payload.size()) return 0;
  return BigU16(reply.payload.data() + at - kReplyHeadSize);
}

uint32_t U32At(const WireReply& reply, size_t at) {
  if (at - kReplyHeadSize + 4 > reply.payload.size()) return 0;
  return BigU32(reply.payload.data() + at - kReplyHeadSize);
}

}  // namespace zvtest
