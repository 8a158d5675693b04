// The user, message and description requests (codes 57 to 68) and the lock
// description (69) across sessions of real opens, over the local socket
// and TCP: registrations, messages between sessions of one database, the
// list and the descriptions of those sessions, slot 256 of a full server,
// and 64 sessions doing all of it while others close and come again.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base_manager.h"
#include "foundation/guarded.h"
#include "open_replies.h"
#include "platform/sync.h"
#include "scratch_dir.h"
#include "server/czvserver.h"
#include "server/queued_message.h"
#include "server/server_state.h"
#include "test_client.h"
#include "test_server.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace zvtest;
using ZorvikCore::ZorvikServer::CZVSERVER;
using ZorvikCore::ZorvikServer::QUEUEDMESSAGE;

// ConnectRequest sends the same value. ExpectedOpenTables takes it too, so that the number of
// table bytes fits the open that was asked for.
constexpr uint32_t kVersion = 0x30000;
enum Transport { kLocal, kTcp };

std::string CurrentUser() {
  // The result is null when the user id has no entry in the password database, as can happen in a
  // container.
  const passwd* p = ::getpwuid(::getuid());
  return p ? p->pw_name : "nobody";
}

// A client connected under a name, with a database open, and its slot.
struct Peer {
  // Held by pointer because TestClient cannot be move-assigned, while tests move a Peer into
  // another one. It stays null in a Peer that was never joined.
  std::unique_ptr<TestClient> c;
  uint16_t slot = 0;
  // Set only when every step asked of Join has succeeded, so tests check it before they use the
  // slot.
  bool ok = false;
  TestClient& operator*() { return *c; }
  TestClient* operator->() { return c.get(); }
};

// Every test runs once per transport with a server of its own and two databases, one.zv and
// two.zv, so that a session of another database is at hand for the refusals.
class UserRequests : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    Save("one.zv", testdb::FilesDescription(2));
    Save("two.zv", testdb::FilesDescription(1));
    TestServer::Options options;
    options.guest_user = CurrentUser();
    server_ = std::make_unique<TestServer>(Root(), std::move(options));
  }
  void TearDown() override {
    // The server goes first, so that none of its threads is still using files in the scratch
    // folder when the base class cleans up.
    server_.reset();
    ScratchDir::TearDown();
  }
  void Save(const std::string& name, const testdb::Description& d) {
    // The built database is kept because Join works out the size of the open's tables from it. A
    // name is saved once: emplace would keep the first database and write its bytes again.
    dbs_.emplace(name, std::make_unique<testdb::Database>(d));
    const auto& bytes = dbs_.at(name)->bytes();
    std::ofstream out(Root() + "/data/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::unique_ptr<TestClient> Connection() {
    return std::make_unique<TestClient>(GetParam() == kLocal ? TestClient::Local(server_->PipePath())
                                                             : TestClient::Tcp(server_->Port()));
  }
  // Connected as `name` on `station`, `base` open (none: no open).
  Peer Join(const std::string& name, const std::string& base = "one.zv", const std::string& station = "station") {
    Peer p;
    p.c = Connection();
    const std::optional<uint16_t> slot = ConnectAs(*p.c, name, station);
    if (!slot) return p;
    p.slot = *slot;
    // Such a peer has a slot but belongs to no database.
    if (base.empty()) {
      p.ok = true;
      return p;
    }
    p.c->Send(OpenRequest(kVersion, base));
    std::optional<WireReply> r = p.c->Read();
    if (!r || r->status != 0) {
      // A status of 1 in this message stands for no reply at all.
      ADD_FAILURE() << "open of " << base << ": " << (r ? r->status : 1);
      return p;
    }
    // The tables follow the reply without being counted in its length. They must be read off here,
    // or the next Read would take their first bytes for a reply head.
    p.ok = p.c->ReadRaw(ExpectedOpenTables(*dbs_.at(base), kVersion).size()).has_value();
    return p;
  }
  // The server's object of an open database, found by its file name.
  static CZVSERVER* Object(const std::string& base) {
    ZorvikCore::ZORVIKMANAGER& m = *ZorvikCore::GetBaseManager();
    // The first 64 handles are tried in turn, and one whose lookup fails leaves db null and is
    // passed over.
    for (int16_t h = 0; h < 64; ++h) {
      CZVSERVER* db = nullptr;
      GuardedStatus([&] { db = dynamic_cast<CZVSERVER*>(m.GetBase(h)); });
      // The slash makes the whole file name match: without it "phone.zv" would be taken for
      // "one.zv".
      if (db && std::string(db->GetBasePath().path).ends_with("/" + base)) return db;
    }
    return nullptr;
  }
  // The queued notices of a kind still to be read by the slot.
  static size_t Unread(CZVSERVER& db, uint16_t kind, uint16_t slot) {
    // The lock keeps the queue still during the walk, since session threads may be adding and
    // dropping notices meanwhile.
    db.LockMessageQueue();
    size_t n = 0;
    // Each slot has one bit in the set: slot 10 is bit 2 of byte 1, and slot 256 is bit 0 of byte
    // 32.
    for (const QUEUEDMESSAGE& m : db.MessageQueue())
      if (m.kind == kind && m.recipients != 0 && (m.recipient_set[slot / 8] >> (slot % 8) & 1)) ++n;
    db.UnlockMessageQueue();
    return n;
  }
  static int16_t Status(TestClient& c, int16_t code, const std::vector<WireField>& payload = {}) {
    std::optional<WireReply> r = c.Call(code, payload);
    // No reply is reported as 1, which differs from the 0 and the negative codes that the callers
    // expect.
    if (!r) return 1;
    EXPECT_EQ(r->code, code);
    return r->status;
  }
  static int16_t Send(TestClient& c, uint16_t to, const std::string& text) {
    // The text travels with its terminating zero as a separate field.
    return Status(c, 62, {U16(to), Raw(text), Raw(std::string(1, '\0'))});
  }
  // {status, sender, text} of code 63, 264 bytes in all.
  struct Received {
    // 99 means no reply or one of the wrong size, and so stays apart from the 1 that the server
    // answers when no message waits.
    int16_t status = 99;
    uint16_t sender = 0;
    std::string text;
  };
  static Received Receive(TestClient& c) {
    Received got;
    std::optional<WireReply> r = c.Call(63, {});
    if (!r) return got;
    // The 260 bytes are 2 of status, 2 of sender and 256 of text, and they come in full even when
    // there is no message.
    EXPECT_EQ(r->length, 260);
    if (r->payload.size() != 258) return got;
    got.status = r->status;
    got.sender = BigU16(r->payload.data());
    got.text = std::string(reinterpret_cast<const char*>(r->payload.data() + 2));
    return got;
  }
  static std::vector<uint16_t> Listed(TestClient& c) {
    std::optional<WireReply> r = c.Call(65, {});
    if (!r) return {};
    EXPECT_EQ(r->status, 0);
    // The 132 bytes are 2 of status, 2 of count and 64 places of 2 bytes, whatever the count is.
    EXPECT_EQ(r->length, 132);
    if (r->payload.size() != 130) return {};
    std::vector<uint16_t> slots;
    // The count is compared with each place below, so a count above 64 cannot lead past the
    // payload.
    const uint16_t n = BigU16(r->payload.data());
    for (size_t i = 0; i < 64; ++i) {
      const uint16_t s = BigU16(r->payload.data() + 2 + 2 * i);
      if (i < n) {
        slots.push_back(s);
      } else {
        EXPECT_EQ(s, 0);  // unused places are zero
      }
    }
    return slots;
  }
  static std::string Name(TestClient& c, uint16_t slot, int16_t* status = nullptr) {
    std::optional<WireReply> r = c.Call(64, {U16(slot)});
    if (!r) return "no reply";
    // The returned string says only "refused", so a test that needs the code passes a pointer for
    // it.
    if (status) *status = r->status;
    if (r->status != 0) return "refused";
    EXPECT_EQ(r->length, 36);
    return r->payload.size() == 34 ? std::string(reinterpret_cast<const char*>(r->payload.data())) : "short";
  }
  // {station, waiting flag} of code 66.
  static std::pair<std::string, int> Desc(TestClient& c, uint16_t slot) {
    std::optional<WireReply> r = c.Call(66, {U16(slot)});
    if (!r) return {"no reply", -1};
    if (r->status != 0) return {"refused " + std::to_string(r->status), -1};
    // The 38 bytes are 2 of status, 34 of station name and 2 of flag.
    EXPECT_EQ(r->length, 38);
    if (r->payload.size() != 36) return {"short", -1};
    return {std::string(reinterpret_cast<const char*>(r->payload.data())), BigU16(r->payload.data() + 34)};
  }

  std::unique_ptr<TestServer> server_;
  std::map<std::string, std::unique_ptr<testdb::Database>> dbs_;
};

TEST_P(UserRequests, TheServerDescriptionIsItsManagersOwn) {
  Peer a = Join("ann");
  ASSERT_TRUE(a.ok);
  std::optional<WireReply> r = a->Call(57, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->length, 258);
  ASSERT_EQ(r->payload.size(), 256u);
  ZorvikCore::ZORVIKMANAGER& m = *ZorvikCore::GetBaseManager();
  std::string expected;
  {
    // Under the mutex the session's close takes before it frees the object.
    platform::CSYNCWAITER global(server_->State().GlobalMutex(), 1);
    CZVSERVER* db = Object("one.zv");
    ASSERT_NE(db, nullptr);
    // The walk goes down without stopping, so if several managers have the type, the one with the
    // lowest index gives the expected text.
    for (int16_t n = static_cast<int16_t>(m.GetImplManagerNb() - 1); n >= 0; --n)
      if (m.GetImplTypeInd(n) == db->GetImplManager()->GetType()) expected = m.GetImplDescription(n);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->payload.data())), expected);
  // The text sits in a field of 256 bytes whose last byte must be zero, so reading it as a C
  // string above ends within the payload.
  EXPECT_EQ(r->payload.back(), 0);
}

TEST_P(UserRequests, MessagesGoToRegisteredSessionsOfTheDatabase) {
  Peer a = Join("ann"), b = Join("bob"), other = Join("olga", "two.zv"), lone = Join("lou", "");
  ASSERT_TRUE(a.ok && b.ok && other.ok && lone.ok);
  CZVSERVER* one = Object("one.zv");
  ASSERT_NE(one, nullptr);
  // Not registered: the sender hears success, nothing is kept.
  EXPECT_EQ(Send(*b, a.slot, "lost"), 0);
  EXPECT_EQ(Receive(*a).status, 1);
  // Registered twice, unregistered once: still registered.
  EXPECT_EQ(Status(*a, 60), 0);
  EXPECT_EQ(Status(*a, 60), 0);
  EXPECT_EQ(Status(*a, 61), 0);
  EXPECT_EQ(Send(*b, a.slot, "hello"), 0);
  EXPECT_EQ(Send(*a, a.slot, "to myself"), 0);
  // Two messages are waiting but one notice is expected, so stored messages and notices do not
  // match one to one here.
  EXPECT_EQ(Unread(*one, ZorvikCore::ZorvikServer::kNoticeTextMessage, a.slot), 1u);
  Received got = Receive(*a);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.sender, b.slot);
  EXPECT_EQ(got.text, "hello");
  got = Receive(*a);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.sender, a.slot);
  EXPECT_EQ(got.text, "to myself");
  EXPECT_EQ(Receive(*a).status, 1);
  // Refused: a session of another database, one with none open, a free
  // slot, a slot past the table.
  for (uint16_t to : {other.slot, lone.slot, uint16_t{250}, uint16_t{257}, uint16_t{0xFFFF}})
    EXPECT_EQ(Send(*b, to, "no"), -2710) << to;
  // The longest text fits; one character more is refused and stores nothing.
  const std::string longest(255, 'x');
  // 255 characters and their zero exactly fill the 256 text bytes of a reply to code 63.
  EXPECT_EQ(Send(*b, a.slot, longest), 0);
  EXPECT_EQ(Send(*b, a.slot, longest + "y"), -2619);
  got = Receive(*a);
  EXPECT_EQ(got.text, longest);
  EXPECT_EQ(Receive(*a).status, 1);
  // The second unregistration drops the messages and their notices.
  EXPECT_EQ(Send(*b, a.slot, "one"), 0);
  EXPECT_EQ(Send(*b, a.slot, "two"), 0);
  // At least two and not exactly two, because notices of the earlier sends may still be unread:
  // taking a message with code 63 is not the same as reading its notice.
  EXPECT_GE(Unread(*one, ZorvikCore::ZorvikServer::kNoticeTextMessage, a.slot), 2u);
  EXPECT_EQ(Status(*a, 61), 0);
  EXPECT_EQ(Receive(*a).status, 1);
  EXPECT_EQ(Unread(*one, ZorvikCore::ZorvikServer::kNoticeTextMessage, a.slot), 0u);
  // Unregistering when not registered changes nothing.
  EXPECT_EQ(Status(*a, 61), 0);
  EXPECT_EQ(Status(*a, 59), 0);
}

TEST_P(UserRequests, ASixthMessageWaitsForARead) {
  Peer a = Join("ann"), b = Join("bob");
  ASSERT_TRUE(a.ok && b.ok);
  ASSERT_EQ(Status(*a, 60), 0);
  // Five unread messages fill the queue of a session, so the next send is refused with -2711 until
  // a read makes room for one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Send(*b, a.slot, "m" + std::to_string(i)), 0);
  EXPECT_EQ(Send(*b, a.slot, "m5"), -2711);
  EXPECT_EQ(Receive(*a).text, "m0");
  EXPECT_EQ(Send(*b, a.slot, "m6"), 0);
  EXPECT_EQ(Send(*b, a.slot, "m7"), -2711);
  // The refused m5 and m7 were not stored, so m6 comes straight after m4.
  for (const char* t : {"m1", "m2", "m3", "m4", "m6"}) EXPECT_EQ(Receive(*a).text, t);
  EXPECT_EQ(Receive(*a).status, 1);
}

TEST_P(UserRequests, UnregisteringUserNoticesDropsThoseQueued) {
  Peer a = Join("ann");
  ASSERT_TRUE(a.ok);
  CZVSERVER* one = Object("one.zv");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(Status(*a, 59), 0);  // at none: nothing
  EXPECT_EQ(Status(*a, 58), 0);
  EXPECT_EQ(Status(*a, 58), 0);
  // b joins only now, because its arrival has to find a already registered.
  Peer b = Join("bob");
  ASSERT_TRUE(b.ok);
  // b's arrival is posted after its open's reply: asked again until seen.
  for (int i = 0; i < 500 && Unread(*one, ZorvikCore::ZorvikServer::kNoticeUserJoined, a.slot) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One notice is expected although a registered twice. The loop above gives it up to 500 waits of
  // 10 ms, about 5 seconds.
  EXPECT_EQ(Unread(*one, ZorvikCore::ZorvikServer::kNoticeUserJoined, a.slot), 1u);
  // Two registrations are open, so the first unregistration leaves the notice in place and the
  // second one drops it.
  EXPECT_EQ(Status(*a, 59), 0);
  EXPECT_EQ(Unread(*one, ZorvikCore::ZorvikServer::kNoticeUserJoined, a.slot), 1u);
  EXPECT_EQ(Status(*a, 59), 0);
  EXPECT_EQ(Unread(*one, ZorvikCore::ZorvikServer::kNoticeUserJoined, a.slot), 0u);
}

TEST_P(UserRequests, NamesDescriptionsAndTheListAreOfTheDatabase) {
  Peer a = Join("ann", "one.zv", "desk-a"), b = Join("bob", "one.zv", "desk-b"), other = Join("olga", "two.zv");
  ASSERT_TRUE(a.ok && b.ok && other.ok);
  EXPECT_EQ(Name(*a, b.slot), "bob");
  EXPECT_EQ(Name(*b, b.slot), "bob");
  int16_t status = 0;
  EXPECT_EQ(Name(*a, other.slot, &status), "refused");
  EXPECT_EQ(status, -2710);
  EXPECT_EQ(Desc(*b, a.slot), std::make_pair(std::string("desk-a"), 0));
  EXPECT_EQ(Desc(*b, other.slot).first, "refused -2710");
  EXPECT_EQ(Desc(*b, 300).first, "refused -2710");
  // The list is in rising slot order. This expects a, which joined first, to hold the lower slot.
  EXPECT_EQ(Listed(*a), (std::vector<uint16_t>{a.slot, b.slot}));
  EXPECT_EQ(Listed(*other), (std::vector<uint16_t>{other.slot}));
  // A session waiting for a lock shows it.
  ASSERT_EQ(Status(*a, 30, {U16(0), U16(1)}), 0);
  // b is told at once that it has to wait. The grant arrives later as a second reply to the same
  // request, so b must send nothing before that reply is read, or Call would return it as the
  // answer to something else.
  ASSERT_EQ(Status(*b, 30, {U16(0), U16(1)}), -2703);
  EXPECT_EQ(Desc(*a, b.slot), std::make_pair(std::string("desk-b"), 1));
  ASSERT_EQ(Status(*a, 31, {U16(0), U16(1)}), 0);
  // No request is sent here: the reply comes because a has released the lock.
  std::optional<WireReply> granted = b->Read();
  ASSERT_TRUE(granted.has_value());
  EXPECT_EQ(granted->status, 0);
  EXPECT_EQ(Desc(*a, b.slot), std::make_pair(std::string("desk-b"), 0));
  // A session that closed its database is no longer one of it.
  EXPECT_EQ(Status(*b, 4), 0);
  EXPECT_EQ(Listed(*a), (std::vector<uint16_t>{a.slot}));
  EXPECT_EQ(Name(*a, b.slot, &status), "refused");
}

TEST_P(UserRequests, TheListHoldsTheSixtyFourLowestSlots) {
  std::vector<Peer> peers;
  // 70 sessions are six more than the list has places for.
  for (int i = 0; i < 70; ++i) {
    peers.push_back(Join("u" + std::to_string(i)));
    ASSERT_TRUE(peers.back().ok) << i;
  }
  std::vector<uint16_t> slots;
  for (const Peer& p : peers) slots.push_back(p.slot);
  // Sorting first makes the expectation independent of the order in which the slots were handed
  // out.
  std::sort(slots.begin(), slots.end());
  slots.resize(64);
  // The last to join does the asking, and the answer is expected to be the 64 lowest slots whether
  // or not its own is among them.
  EXPECT_EQ(Listed(*peers[69]), slots);
}

TEST_P(UserRequests, TheDescriptionOfAnotherDatabasesSessionIsRefused) {
  Peer a = Join("ann"), other = Join("olga", "two.zv");
  ASSERT_TRUE(a.ok && other.ok);
  EXPECT_EQ(Status(*a, 69, {U16(other.slot)}), -2710);
  // The same slot is accepted from its own database, so the refusal above comes from the database
  // and not from the slot.
  EXPECT_EQ(Status(*other, 69, {U16(other.slot)}), 0);
}

// A full server: its last client is in slot 256, which every request naming
// a slot reaches, and which the list shows.
TEST_P(UserRequests, TheLastSlotOfAFullServerIsReached) {
  Peer first = Join("first");
  ASSERT_TRUE(first.ok);
  ASSERT_EQ(Status(*first, 60), 0);
  // The fillers keep their connections open, so their slots stay taken. They open no database, so
  // they do not show in the list of one.zv.
  std::vector<Peer> fillers;
  Peer last;
  // 300 is above the 256 slots, so the loop ends by finding slot 256 or by a join that fails the
  // test.
  for (int i = 0; i < 300 && !last.c; ++i) {
    Peer p = Join("filler", "");
    ASSERT_TRUE(p.ok) << "client " << i << " found no slot";
    if (p.slot == 256)
      last = std::move(p);
    else
      fillers.push_back(std::move(p));
  }
  ASSERT_TRUE(last.c);
  // Opened by the last slot: asked by the first.
  last->Send(OpenRequest(kVersion, "one.zv"));
  // The client joined without a database, so the open is done by hand in the steps of Join, with
  // the tables read off after the reply.
  std::optional<WireReply> r = last->Read();
  ASSERT_TRUE(r && r->status == 0);
  ASSERT_TRUE(last->ReadRaw(ExpectedOpenTables(*dbs_.at("one.zv"), kVersion).size()).has_value());
  // 256 is the first slot that does not fit in one byte, and its bit lies in the 33rd byte of a
  // recipient set.
  EXPECT_EQ(Name(*first, 256), "filler");
  EXPECT_EQ(Desc(*first, 256), std::make_pair(std::string("station"), 0));
  EXPECT_EQ(Status(*first, 69, {U16(256)}), 0);
  EXPECT_EQ(Listed(*first), (std::vector<uint16_t>{first.slot, 256}));
  EXPECT_EQ(Send(*last, first.slot, "from the last"), 0);
  const Received got = Receive(*first);
  EXPECT_EQ(got.sender, 256);
  EXPECT_EQ(got.text, "from the last");
  ASSERT_EQ(Status(*last, 60), 0);
  EXPECT_EQ(Send(*first, 256, "to the last"), 0);
  EXPECT_EQ(Receive(*last).text, "to the last");
  // One past the last slot is refused, even with the server full.
  EXPECT_EQ(Status(*first, 64, {U16(257)}), -2710);
}

// 48 sessions message, list and describe each other while 16 others open,
// register, lock, and end, again and again: every answer is one the state
// allows, and every message arrives from the session that sent it.
TEST_P(UserRequests, SixtyFourSessionsWhileOthersComeAndGo) {
  constexpr size_t kStaying = 48, kComing = 16;
  std::vector<Peer> staying;
  std::vector<uint16_t> slots;
  for (size_t i = 0; i < kStaying; ++i) {
    staying.push_back(Join("stay" + std::to_string(i)));
    ASSERT_TRUE(staying.back().ok);
    // All staying sessions are registered, and slots is complete, before the first thread starts,
    // so the threads can read slots without a lock.
    ASSERT_EQ(Status(*staying.back(), 60), 0);
    slots.push_back(staying.back().slot);
  }
  std::atomic<bool> stop{false};
  std::atomic<size_t> ends{0}, delivered{0};
  // Each thread writes only its own entry, and the vector has its full size from the start, so no
  // lock is needed. The entries are read after the joins.
  std::vector<std::string> faults(kStaying + kComing);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kStaying; ++i)
    threads.emplace_back([&, i] {
      // A fixed seed per thread repeats its sequence of choices from run to run, though not the
      // way the threads interleave.
      std::mt19937 rng(static_cast<uint32_t>(i));
      TestClient& c = *staying[i];
      std::string& fault = faults[i];
      // About one draw in three gives a slot from 0 to 79, which may be free or held by a session
      // that comes and goes. The others name a staying session.
      const auto any_slot = [&] { return static_cast<uint16_t>(rng() % 3 == 0 ? rng() % 80 : slots[rng() % kStaying]); };
      while (!stop && fault.empty()) {
        const uint16_t to = any_slot();
        switch (rng() % 7) {
          case 0: {
            // The text carries the sender's slot, so whoever receives it can compare it with the
            // sender that the server reports.
            const int16_t s = Send(c, to, "s" + std::to_string(staying[i].slot));
            // A full queue (-2711) and a slot that is not in the database (-2710) are both normal
            // here.
            if (s != 0 && s != -2711 && s != -2710) fault = "send " + std::to_string(s);
            break;
          }
          case 1: {
            const Received got = Receive(c);
            // A message from slot 12 has to read "s12"; anything else means that the text and the
            // sender were mixed up.
            if (got.status == 0 && got.text != "s" + std::to_string(got.sender)) fault = "message " + got.text;
            else if (got.status != 0 && got.status != 1) fault = "receive " + std::to_string(got.status);
            if (got.status == 0) ++delivered;
            break;
          }
          case 2: {
            std::optional<WireReply> r = c.Call(64, {U16(to)});
            if (!r || !(r->status == -2710 || (r->status == 0 && r->length == 36))) fault = "name";
            break;
          }
          case 3: {
            std::optional<WireReply> r = c.Call(66, {U16(to)});
            if (!r || !(r->status == -2710 || (r->status == 0 && r->length == 38))) fault = "desc";
            break;
          }
          case 4: {
            std::optional<WireReply> r = c.Call(69, {U16(to)});
            if (!r || !(r->status == -2710 || (r->status == 0 && r->length == 2 + 20))) fault = "locks";
            break;
          }
          case 5: {
            const std::vector<uint16_t> l = Listed(c);
            // This session keeps the database open throughout, so its own slot has to be in every
            // list it gets.
            if (l.empty() || l.size() > 64 || !std::is_sorted(l.begin(), l.end()) ||
                std::find(l.begin(), l.end(), staying[i].slot) == l.end())
              fault = "list";
            break;
          }
          default:
            // The pair leaves the registration count where it was, so repeating it does not pile
            // up registrations.
            if (Status(c, 58) != 0 || Status(c, 59) != 0) fault = "registration";
        }
      }
    });
  for (size_t i = 0; i < kComing; ++i)
    threads.emplace_back([&, i] {
      std::string& fault = faults[kStaying + i];
      for (int round = 0; round < 6 && fault.empty(); ++round) {
        Peer p = Join("come" + std::to_string(i));
        if (!p.ok) {
          fault = "join";
          break;
        }
        // Up to sixteen sessions ask for this same lock at once and each expects 0, so none of
        // them may be made to wait.
        if (Status(*p, 58) != 0 || Status(*p, 60) != 0 || Status(*p, 30, {U16(1), U16(2)}) != 0) fault = "setup";
        // Even rounds close the database before they leave. Odd rounds drop the connection with
        // the database open and the lock and registrations still held, so the server has to
        // release them by itself.
        if (round % 2 == 0 && Status(*p, 4) != 0) fault = "close";
        p->Close();
        ++ends;
      }
    });
  // The coming sessions finish first and only then is stop set, so the staying ones are at work
  // for the whole of the coming and going.
  for (size_t i = kStaying; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (size_t i = 0; i < kStaying; ++i) threads[i].join();
  for (size_t i = 0; i < faults.size(); ++i) EXPECT_EQ(faults[i], "") << "client " << i;
  // The server notices a closed connection some time later, so the ends are waited for: 16 threads
  // of 6 rounds make 96 when nothing fails. The staying sessions are still connected and are not
  // among them.
  EXPECT_TRUE(server_->WaitForEnds(ends, nullptr, 60000));
  // Without this the test could pass with no message ever received.
  EXPECT_GT(delivered.load(), 0u);
}

// Sends race the registrations of their target: once its last
// unregistration is answered, nothing sent before it is kept.
TEST_P(UserRequests, AnUnregistrationRacingSendsKeepsNothing) {
  Peer a = Join("ann"), b = Join("bob");
  ASSERT_TRUE(a.ok && b.ok);
  std::atomic<bool> stop{false};
  // Only this thread uses b while the main thread uses a, so no connection has its requests and
  // replies mixed between threads.
  std::thread sender([&] {
    while (!stop) {
      const int16_t s = Send(*b, a.slot, "race");
      // The short time between registering and unregistering can be enough to fill the queue, so
      // -2711 is accepted.
      if (s != 0 && s != -2711) return ADD_FAILURE() << "send " << s;
    }
  });
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(Status(*a, 60), 0);
    ASSERT_EQ(Status(*a, 61), 0);
    // The sender never pauses, so this covers a message stored before the unregistration, which
    // must have been dropped, and one sent after it, which finds nobody registered.
    ASSERT_EQ(Receive(*a).status, 1) << "round " << round;
  }
  stop = true;
  sender.join();
}

TEST_P(UserRequests, IndexQuestionsOfTheDatabasesIndexes) {
  Peer a = Join("ann");
  ASSERT_TRUE(a.ok);
  // Returns the answer as an int, so that -99999 for no reply and -99998 for a wrong size lie
  // outside the 16-bit range of real answers and statuses.
  const auto answer = [&](int16_t code, uint16_t index) -> int {
    std::optional<WireReply> r = a->Call(code, {U16(index), U32(0x1234)});
    if (!r) return -99999;
    if (r->status != 0) return r->status;
    EXPECT_EQ(r->length, 4);
    return r->payload.size() == 2 ? static_cast<int16_t>(BigU16(r->payload.data())) : -99998;
  };
  // Every record is in the indexes its file keeps, as the file keeps it.
  EXPECT_EQ(answer(67, 1), 1);
  EXPECT_EQ(answer(68, 1), 0);
  // No such index, and a temporary index the session does not own.
  for (int16_t code : {67, 68}) {
    EXPECT_EQ(answer(code, 2), -2374);
    EXPECT_EQ(answer(code, 0xFFFF), -2374);
  }
}

// The name function ends each test's name in Local or Tcp instead of an index, so a failure or a
// filter shows the transport.
INSTANTIATE_TEST_SUITE_P(Transports, UserRequests, ::testing::Values(kLocal, kTcp),
                         [](const auto& info) { return info.param == kLocal ? "Local" : "Tcp"; });

}  // namespace
