// The queue of notices of one database: recipients by version and
// registration, fetching by cursor and filter, the purge, the cap and the
// wrap of the sequence.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/index_cache.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace ZorvikCore;
using ZorvikServer::CSESSION;
using ZorvikServer::CZVSERVER;
using ZorvikServer::QUEUEDMESSAGE;

// The using declarations carry over the engine's constructors and make StartSequenceAt callable
// from the tests, which the wrap test needs to begin close to the 32-bit limit.
struct QueueEngine : CZVSERVER {
  using CZVSERVER::CZVSERVER;
  using CZVSERVER::StartSequenceAt;
};

// The second file is a copy of the first, and aux is resized to match. Two files give the valid
// targets 0 and 1, in step with the two registration entries Session() assigns.
testdb::Description TwoFiles() {
  testdb::Description d = recordtest::RecordDescription(0x60000, 1 << 20);
  d.files.push_back(d.files[0]);
  d.aux.resize(2);
  return d;
}

class MessageQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_.SetCapacity(100);
    db_ = testdb::OpenEngineAt<QueueEngine>(file_.path(), &cache_, 0);
  }
  // A session of `version` on the database, caught up with the queue.
  CSESSION& Session(uint16_t slot, uint32_t version = 0x30000) {
    // The engine keeps a pointer to the attached session, so each one has its own heap block. Its
    // address then holds when sessions_ grows, and tests can change registrations through the
    // returned reference after attaching.
    auto s = std::make_unique<CSESSION>();
    s->slot = slot;
    s->protocol_version = version;
    s->file_registrations.assign(2, 0);
    // Starting at the current sequence leaves notices posted earlier out of this session's reach.
    s->message_cursor = db_->MessageSequence();
    db_->AttachSession(*s);
    db_->SetSessionCount(static_cast<int16_t>(db_->AttachedSessions().size()));
    sessions_.push_back(std::move(s));
    return *sessions_.back();
  }
  static QUEUEDMESSAGE Event(uint16_t kind, int16_t target, uint32_t value = 0) {
    QUEUEDMESSAGE m;
    m.kind = kind;
    m.target = target;
    m.value = value;
    // PostMessage overwrites this with the number of sessions that will receive the notice, which
    // is what the tests read back.
    m.recipients = 1;  // not 0: some may receive it
    return m;
  }
  // What the session fetches with `filter` until nothing is left.
  std::vector<QUEUEDMESSAGE> Drain(CSESSION& s, int16_t filter = -1) {
    std::vector<QUEUEDMESSAGE> got;
    QUEUEDMESSAGE m;
    // One cursor runs through the whole loop. Each Drain starts again at 0, so what stops a second
    // delivery is the state kept in the session and the queue.
    uint32_t cursor = 0;
    while (db_->FetchMessage(s, &m, filter, &cursor) == 1) got.push_back(m);
    return got;
  }

  // Members are destroyed in reverse order, so the file and the cache, declared before db_,
  // outlive the engine that was opened on them.
  testdb::DiskDatabase file_{TwoFiles()};
  ZorvikFile::CINDEXCACHE cache_;
  std::unique_ptr<QueueEngine> db_;
  std::vector<std::unique_ptr<CSESSION>> sessions_;
};

TEST_F(MessageQueue, AUserJoinedNoticeGoesToThoseRegisteredForIt) {
  CSESSION& joining = Session(5);
  CSESSION& a = Session(6);
  CSESSION& b = Session(7);
  db_->PostUserJoined(joining);
  EXPECT_TRUE(db_->MessageQueue().empty());  // nobody registered
  a.user_notice_registrations = b.user_notice_registrations = 1;
  db_->PostUserJoined(joining);
  ASSERT_EQ(db_->MessageQueue().size(), 1u);
  const QUEUEDMESSAGE& m = db_->MessageQueue()[0];
  EXPECT_EQ(m.kind, 12);
  EXPECT_EQ(m.target, -2);
  EXPECT_EQ(m.sender, 5);
  EXPECT_EQ(m.recipients, 2);
  // The set has one bit per slot number: slots 6 and 7 give 0x40 | 0x80 = 0xC0, with the sender's
  // bit 5 clear.
  EXPECT_EQ(m.recipient_set[0], (1 << 6) | (1 << 7));
  EXPECT_EQ(Drain(joining).size(), 0u);  // never its own
  EXPECT_EQ(Drain(a).size(), 1u);
  EXPECT_EQ(Drain(b).size(), 1u);
  EXPECT_EQ(db_->MessageQueue().size(), 1u);  // the last one read stays
  EXPECT_EQ(db_->MessageQueue()[0].recipients, 0);
}

TEST_F(MessageQueue, RecipientsFollowTheVersionAndTheRegistrations) {
  struct Case {
    const char* name;
    uint32_t version;
    bool file_registered, users, messages;
    uint16_t kind;
    int16_t target;
    bool receives;
  };
  // Versions 0x10002 and 0x10003 sit on either side of the limit from which file events, kinds 4
  // to 6, need a registration. Target 9 lies beyond the two registration entries and is delivered
  // anyway. Targets -2 and -3 depend on their own registration whatever the version.
  const Case cases[] = {
      {"old client, file event", 0x10002, false, false, false, 4, 0, true},
      {"new client, file not registered", 0x10003, false, false, false, 5, 0, false},
      {"new client, file registered", 0x30000, true, false, false, 6, 0, true},
      {"event of a number past the files", 0x30000, false, false, false, 4, 9, true},
      {"other client event", 0x30000, false, false, false, 7, 0, true},
      {"user notice unregistered", 0x10001, false, false, false, 13, -2, false},
      {"user notice registered", 0x30000, false, true, false, 13, -2, true},
      {"message unregistered", 0x30000, false, true, false, 14, -3, false},
      {"message registered", 0x10000, false, false, true, 14, -3, true},
  };
  CSESSION& sender = Session(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSESSION& r = Session(static_cast<uint16_t>(10 + (&c - cases)), c.version);
    r.file_registrations[0] = c.file_registered ? 1 : 0;
    r.user_notice_registrations = c.users;
    r.message_registrations = c.messages;
    QUEUEDMESSAGE m = Event(c.kind, c.target);
    // A slot as last argument limits the notice to that session, while -1 offers it to all others.
    // Being named is not enough: the registrations still decide.
    db_->PostMessage(sender, m, static_cast<int16_t>(r.slot));
    EXPECT_EQ(m.recipients, c.receives ? 1 : 0);
    EXPECT_EQ(Drain(r).size(), c.receives ? 1u : 0u);
    // Without this, sessions of earlier cases would stay attached and be counted when the next
    // Session() sets the session count.
    db_->DetachSession(r);
  }
}

TEST_F(MessageQueue, AFileFilterTakesOnlyThatFilesEventsOfOthers) {
  CSESSION& me = Session(2);
  CSESSION& other = Session(3);
  me.file_registrations = {1, 1};
  me.user_notice_registrations = 1;
  for (QUEUEDMESSAGE m : {Event(4, 0, 1), Event(7, 0, 2), Event(5, 1, 3), Event(12, -2, 4), Event(6, 0, 5)})
    db_->PostMessage(other, m, -1);
  QUEUEDMESSAGE mine = Event(4, 0, 6);
  db_->PostMessage(me, mine, -1);  // its own: never fetched by it
  std::vector<uint32_t> values;
  for (const QUEUEDMESSAGE& m : Drain(me, 0)) values.push_back(m.value);
  // Value 2 has target 0 but kind 7, which is no file event; 3 is for file 1 and 4 is a user
  // notice.
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 5}));
  // The others are still there for an unfiltered poll.
  values.clear();
  for (const QUEUEDMESSAGE& m : Drain(me)) values.push_back(m.value);
  // The filtered drain took 5 but passed over 2, 3 and 4, so a filtered fetch must not move the
  // session beyond notices it skipped.
  EXPECT_EQ(values, (std::vector<uint32_t>{2, 3, 4}));
}

TEST_F(MessageQueue, APollByASessionThatReadEverythingFindsNothing) {
  CSESSION& me = Session(2);
  CSESSION& other = Session(3);
  QUEUEDMESSAGE m = Event(7, 0);
  db_->PostMessage(other, m, -1);
  ASSERT_EQ(Drain(me).size(), 1u);
  EXPECT_EQ(me.message_cursor, db_->MessageSequence());
  EXPECT_EQ(Drain(me).size(), 0u);
}

TEST_F(MessageQueue, APollPassesOverWhatIsMeantForOthers) {
  CSESSION& me = Session(2);
  CSESSION& other = Session(3);
  CSESSION& third = Session(4);
  third.user_notice_registrations = 1;
  // Behind the queue, so its cursor does not skip the next notice.
  QUEUEDMESSAGE first = Event(7, 0, 1);
  db_->PostMessage(other, first, -1);
  QUEUEDMESSAGE users = Event(12, -2, 2);
  db_->PostMessage(other, users, -1);  // for `third` only
  std::vector<QUEUEDMESSAGE> got = Drain(me);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, 1u);
  // Kind 7 needs no registration, so this session gets both notices, and the drain by `me` took
  // neither from it.
  ASSERT_EQ(Drain(third).size(), 2u);
}

TEST_F(MessageQueue, AFullQueueTakesNoMore) {
  CSESSION& sender = Session(1);
  CSESSION& reader = Session(2);
  for (size_t i = 0; i < ZorvikServer::kMaxQueuedMessages; ++i) {
    QUEUEDMESSAGE m = Event(7, 0, static_cast<uint32_t>(i));
    db_->PostMessage(sender, m, -1);
    ASSERT_EQ(m.recipients, 1) << i;
  }
  QUEUEDMESSAGE over = Event(7, 0);
  db_->PostMessage(sender, over, -1);
  // Event() set this to 1, so 0 shows that the refused post wrote the count back.
  EXPECT_EQ(over.recipients, 0);
  EXPECT_EQ(db_->MessageQueue().size(), ZorvikServer::kMaxQueuedMessages);
  QUEUEDMESSAGE m;
  uint32_t cursor = 0;
  ASSERT_EQ(db_->FetchMessage(reader, &m, -1, &cursor), 1);
  EXPECT_EQ(m.value, 0u);
}

TEST_F(MessageQueue, NoticesPostedAndReadLeaveAShortQueue) {
  CSESSION& sender = Session(1);
  CSESSION& a = Session(2);
  CSESSION& b = Session(3);
  for (uint32_t i = 0; i < 40000; ++i) {
    QUEUEDMESSAGE m = Event(7, 0, i);
    db_->PostMessage(sender, m, -1);
    QUEUEDMESSAGE got;
    uint32_t cursor = 0;
    ASSERT_EQ(db_->FetchMessage(a, &got, -1, &cursor), 1);
    ASSERT_EQ(got.value, i);
    // One reader keeps up while the other lags by up to three notices, so entries can go only once
    // both have read them.
    if (i % 3 == 2) {
      ASSERT_EQ(Drain(b).size(), 3u) << i;
    }
  }
  // The last batch ended at i = 39998; notice 39999 is still unread here.
  Drain(b);
  EXPECT_LE(db_->MessageQueue().size(), 1u);
  QUEUEDMESSAGE next = Event(7, 0, 99);
  db_->PostMessage(sender, next, -1);
  EXPECT_EQ(next.recipients, 2);
  ASSERT_EQ(Drain(a).size(), 1u);
}

TEST_F(MessageQueue, TheSequenceWrapsAtTwoToTheThirtySecond) {
  // This must come before Session(), which copies the sequence into the cursor.
  db_->StartSequenceAt(0xFFFFFFF0u);
  CSESSION& sender = Session(1);
  CSESSION& reader = Session(2);
  for (uint32_t i = 0; i < 40; ++i) {
    QUEUEDMESSAGE m = Event(7, 0, i);
    db_->PostMessage(sender, m, -1);
  }
  // The unsigned sum wraps: 16 notices reach 0 and 24 more follow, so the sequence ends at 24.
  // Ordering by a plain less-than would put those 24 before the first 16.
  EXPECT_EQ(db_->MessageSequence(), 0xFFFFFFF0u + 40);
  std::vector<QUEUEDMESSAGE> got = Drain(reader);
  ASSERT_EQ(got.size(), 40u);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(got[i].value, i);
  EXPECT_EQ(reader.message_cursor, db_->MessageSequence());
}

TEST_F(MessageQueue, ATextMessageNoticeReachesItsTargetOnly) {
  CSESSION& sender = Session(1);
  CSESSION& target = Session(2);
  CSESSION& other = Session(3);
  // Both are registered, so only the slot passed to the call tells them apart.
  target.message_registrations = other.message_registrations = 1;
  QUEUEDMESSAGE m;
  db_->PostTextMessageNotice(sender, 2, m);
  EXPECT_EQ(m.kind, 14);
  EXPECT_EQ(m.target, -3);
  EXPECT_EQ(m.recipients, 1);
  EXPECT_EQ(Drain(other).size(), 0u);
  EXPECT_EQ(Drain(target).size(), 1u);
  // Here -1 reaches nobody, unlike in PostMessage. The first pass also shows the count of 1 left
  // in m being reset.
  for (int16_t outside : {-1, 257, 300}) {
    db_->PostTextMessageNotice(sender, outside, m);
    EXPECT_EQ(m.recipients, 0) << outside;
  }
}

}  // namespace
