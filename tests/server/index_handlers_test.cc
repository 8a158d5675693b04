// Vracs and temporary indexes served to clients over real sockets, local and
// TCP: reads and writes of vracs, entries added and indexes disposed of by
// their owner, and what other sessions and bad input get.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/tree_report.h"
#include "foundation/guarded.h"
#include "index_fill_client.h"
#include "record_service.h"
#include "scratch_dir.h"

namespace {

using namespace zvtest;

// The number a session opens with decides how the server talks to it. With kNew a temporary index
// keeps its negative number; with kOld index -1 travels as 128 and position words have another
// layout.
constexpr uint32_t kNew = 0x30000, kOld = 0x10004;
// One segment over bytes 0 to 3 of the record, the same four bytes that KeysIn decodes, so an
// index built with it lists the small records by rising key.
const std::vector<KeySegment> kKeyAt0 = {{0, 4, 20}};

// The fixture runs its tests once per transport. a_ and b_ are two separate sessions on one
// service, which is what lets a test play a lock holder or a stranger against the owner of an
// index.
class IndexHandlers : public ScratchDir, public ::testing::WithParamInterface<Transport> {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    service_ = std::make_unique<RecordService>(Root());
    a_ = std::make_unique<TestClient>(service_->Open(GetParam(), kNew));
    b_ = std::make_unique<TestClient>(service_->Open(GetParam(), kNew));
    // A fatal failure here makes the framework skip the test body, so the tests use both clients
    // without checking them again.
    ASSERT_TRUE(a_->Connected() && b_->Connected());
    // The writing order matters beyond the keys: index 1 holds equal keys in the order they were
    // written, and the tests that walk it count on 20 coming before 40 at the start.
    for (uint32_t k : {10u, 20u, 30u, 40u}) records_[k] = WriteSmall(*a_, k);
  }
  // The clients go before the service they talk to, and the scratch directory goes last because
  // the service was given its root to work in.
  void TearDown() override {
    a_.reset();
    b_.reset();
    service_.reset();
    ScratchDir::TearDown();
  }
  // Every index of the database passes the tree check.
  void ExpectTreesWhole() {
    for (int16_t index = 0; index < 4; ++index) {
      // A fresh report per index keeps the damage of one tree from being blamed on the next.
      ZorvikCore::TreeReport report;
      service_->db().CheckIndexTree(index, report);
      EXPECT_TRUE(report.Clean()) << "index " << index;
    }
  }
  // A refusal or a lost reply gives 0xFFFFFFFF, which the tests compare against to show that an
  // index is gone. An index that exists but is empty gives 0. Offsets in a reply count its six
  // head bytes, so 6 is the first byte after the status.
  uint32_t Count(TestClient& c, int16_t index) {
    std::optional<WireReply> r = c.Call(21, {U16(static_cast<uint16_t>(index)), U16(0)});
    return r && r->status == 0 ? U32At(*r, 6) : 0xFFFFFFFF;
  }
  // The keys of the index's records, in its order.
  std::vector<uint32_t> KeysIn(TestClient& c, int16_t index) {
    // Code 9 fetches the first record and code 12 the one after a given position, which is taken
    // from the previous reply. A nonzero word at offset 6 marks the end. A failed request also
    // stops the loop, so an index that cannot be read gives an empty list.
    std::vector<uint32_t> keys;
    std::optional<WireReply> r = c.Call(9, {U16(static_cast<uint16_t>(index)), U16(1)});
    while (r && r->status == 0 && U16At(*r, 6) == 0) {
      // The payload starts after the six head bytes, so 12 here is offset 18 of the reply, where
      // the other tests find the record.
      keys.push_back(BigU32(r->payload.data() + 12));
      std::vector<WireField> from = {U16(static_cast<uint16_t>(index)), U16(1)};
      for (const WireField& f : PosFields(PosAt(*r, 8))) from.push_back(f);
      r = c.Call(12, from);
    }
    return keys;
  }
  std::unique_ptr<RecordService> service_;
  std::unique_ptr<TestClient> a_, b_;
  std::map<uint32_t, uint32_t> records_;  // key -> record position
};

// One request of a script and what its reply must be.
struct Step {
  // The name goes into the failure trace; without it a failing step could not be told from its
  // neighbours, since they share the same checking lines.
  const char* name;
  char who;  // 'a' or 'b'
  int16_t code;
  std::vector<WireField> request;
  int16_t status;
  std::string payload = {};  // the reply's bytes after its status, when it succeeds
};

// Sends the steps in order on live sessions, so a lock or a write made by one step holds for the
// later ones and for a later RunSteps call. The labels follow the argument order: called with b_
// first, a step marked 'a' is sent by b_.
void RunSteps(TestClient& a, TestClient& b, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::optional<WireReply> r = (s.who == 'a' ? a : b).Call(s.code, s.request);
    // This leaves RunSteps at the first missing reply, but the calling test carries on with its
    // next statement.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, static_cast<uint16_t>(s.code));
    EXPECT_EQ(r->status, s.status);
    if (s.status == 0) {
      // The length counts the two status bytes and the payload, not the code or itself: "hello"
      // makes it 7. On a refusal the payload is not compared.
      EXPECT_EQ(r->length, 2 + s.payload.size());
      EXPECT_EQ(std::string(r->payload.begin(), r->payload.end()), s.payload);
    }
  }
}

// Vrac 3 goes through its whole life here: written, read, locked by the other session, grown and
// removed.
TEST_P(IndexHandlers, VracsAreWrittenReadAndRefused) {
  RunSteps(*a_, *b_, {{"6 writes five bytes", 'a', 6, {U16(3), U16(5), Raw("hello")}, 0}});
  // Taken after the first write, so that the reads, the refusals and the lock that follow can be
  // held against the same bytes.
  const std::vector<uint8_t> before = service_->file().Bytes();
  // Reading needs the exact length or 0: five bytes are stored, so asking for 4 is refused. 0x8000
  // is negative as a signed 16-bit length and fails as a malformed request, not as a length that
  // does not match.
  RunSteps(*a_, *b_, {
      {"5 reads them back", 'a', 5, {U16(3), U16(5)}, 0, "hello"},
      {"5 of length 0: the head alone", 'a', 5, {U16(3), U16(0)}, 0},
      {"5 of another length", 'a', 5, {U16(3), U16(4)}, -2419},
      {"5 of a vrac never written", 'a', 5, {U16(4), U16(5)}, -2376},
      {"5 past the vracs", 'a', 5, {U16(7), U16(5)}, -2376},
      {"5 of vrac 0xFFFF", 'a', 5, {U16(0xFFFF), U16(1)}, -2376},
      {"5 with a negative length", 'a', 5, {U16(3), U16(0x8000)}, -2619},
      {"5 without its length", 'a', 5, {U16(3)}, -2619},
      {"6 with fewer bytes than its length", 'a', 6, {U16(3), U16(10), Raw("short")}, -2619},
      {"6 past the vracs", 'a', 6, {U16(7), U16(1), Raw("x")}, -2376},
      {"b locks the vrac", 'b', 34, {U16(3), U16(3)}, 0},
      {"a's write is refused", 'a', 6, {U16(3), U16(5), Raw("HELLO")}, -2508},
      {"a's read is not", 'a', 5, {U16(3), U16(5)}, 0, "hello"},
  });
  // The refusals wrote nothing.
  EXPECT_EQ(service_->file().Bytes(), before);
  // b still holds the lock from the script before, which is why its write comes first and a has to
  // wait for the unlock before growing the content from five bytes to eight.
  RunSteps(*a_, *b_, {
      {"the holder writes", 'b', 6, {U16(3), U16(5), Raw("HELLO")}, 0},
      {"b unlocks", 'b', 35, {U16(3), U16(3)}, 0},
      {"a grows it", 'a', 6, {U16(3), U16(8), Raw("longer!!")}, 0},
      {"b reads the new content", 'b', 5, {U16(3), U16(8)}, 0, "longer!!"},
      {"6 of length 0 removes it", 'a', 6, {U16(3), U16(0)}, 0},
      {"then it is missing", 'b', 5, {U16(3), U16(8)}, -2376},
  });
  ExpectTreesWhole();
}

// Follows one temporary index from creation to disposal, with no fill walk involved.
TEST_P(IndexHandlers, TheOwnerAddsEntriesAndDisposesOfTheIndex) {
  FillClient fill(*a_, kNew);
  // CreateOnly gives an index with no entries; the requests with code 26 below put them in one by
  // one.
  const std::optional<int16_t> index = fill.CreateOnly(0, kKeyAt0);
  ASSERT_TRUE(index.has_value());
  EXPECT_LT(*index, 0);
  // Without a walk nothing follows the first frame.
  EXPECT_TRUE(a_->Quiet(300));
  EXPECT_EQ(Count(*a_, *index), 0u);
  // The key built from the record, then one the client gives: key 5 sorts
  // first although its record holds 20.
  EXPECT_EQ(a_->Call(26, {U16(static_cast<uint16_t>(*index)), U32(records_[30])})->status, 0);
  // The given key is stored as it is and not checked against the record, so the index now holds 5
  // for record 20 and 30 for record 30.
  EXPECT_EQ(a_->Call(26, {U16(static_cast<uint16_t>(*index)), U32(records_[20]), Raw(Key(5))})->status, 0);
  EXPECT_EQ(Count(*a_, *index), 2u);
  std::optional<WireReply> first = a_->Call(9, {U16(static_cast<uint16_t>(*index)), U16(1)});
  ASSERT_TRUE(first && first->status == 0);
  // Record 20 comes first under its key 5. Built from the record, its key would also sort before
  // 30, so this order alone does not tell the two keys apart.
  EXPECT_EQ(BytesFrom(*first, 18), Bytes(Small(20)));
  // The position from the first reply is sent back as the starting point, the same chain that
  // KeysIn follows.
  std::vector<WireField> from = {U16(static_cast<uint16_t>(*index)), U16(1)};
  for (const WireField& f : PosFields(PosAt(*first, 8))) from.push_back(f);
  std::optional<WireReply> next = a_->Call(12, from);
  ASSERT_TRUE(next && next->status == 0);
  EXPECT_EQ(BytesFrom(*next, 18), Bytes(Small(30)));

  // Another session reaches none of it.
  RunSteps(*b_, *a_, {
      {"26 from another session", 'a', 26, {U16(static_cast<uint16_t>(*index)), U32(records_[10])}, -2374},
      {"27 from another session", 'a', 27, {U16(static_cast<uint16_t>(*index))}, -2374},
      {"41 from another session", 'a', 41, {U16(static_cast<uint16_t>(*index)), U16(1), U16(0)}, -2374},
      {"21 from another session", 'a', 21, {U16(static_cast<uint16_t>(*index)), U16(0)}, -2374},
  });
  // The strangers' requests, the disposal among them, left both entries in place.
  EXPECT_EQ(Count(*a_, *index), 2u);

  EXPECT_EQ(a_->Call(27, {U16(static_cast<uint16_t>(*index))})->status, 0);
  // After the disposal the number is refused even to its former owner, and Count turns that into
  // its failure value.
  EXPECT_EQ(Count(*a_, *index), 0xFFFFFFFFu);
  ExpectTreesWhole();
}

// Sends codes 26, 27 and 41 with bad numbers, positions and lengths, then checks that neither the
// index nor the database file moved.
TEST_P(IndexHandlers, BadValuesChangeNothing) {
  FillClient fill(*a_, kNew);
  const std::optional<int16_t> index = fill.CreateOnly(0, kKeyAt0);
  ASSERT_TRUE(index.has_value());
  // The number travels as an unsigned word, so -1 is sent as 0xFFFF.
  const auto i = static_cast<uint16_t>(*index);
  // One entry is in place before the bad requests, so a lost entry would show in the final count
  // as well as an added one.
  ASSERT_EQ(a_->Call(26, {U16(i), U32(records_[10])})->status, 0);
  // A real record, but of file 1 while the index belongs to file 0: its position is valid in
  // itself and has to be refused for the file it is in.
  const uint32_t medium = WriteRecordOf(*a_, 1, RecordOf(kMediumLength, 7));
  ASSERT_NE(medium, 0u);
  // The medium record changes the file, so the snapshot has to come after it.
  const std::vector<uint8_t> before = service_->file().Bytes();
  // The last step is a good request on the same connection, which shows that the refusals left the
  // session usable.
  RunSteps(*a_, *b_, {
      {"26 on a permanent index", 'a', 26, {U16(0), U32(records_[20])}, -2374},
      {"26 on an index past the database's", 'a', 26, {U16(40), U32(records_[20])}, -2374},
      {"26 on a temporary number nobody has", 'a', 26, {U16(0xFFF0), U32(records_[20])}, -2374},
      {"26 of a position that is no record", 'a', 26, {U16(i), U32(records_[20] + 1)}, -2411},
      {"26 of a record of another file", 'a', 26, {U16(i), U32(medium)}, -2411},
      {"26 with a key of 129 bytes", 'a', 26, {U16(i), U32(records_[20]), Zeros(129)}, -2619},
      {"26 without its position", 'a', 26, {U16(i)}, -2619},
      {"27 of a permanent index", 'a', 27, {U16(1)}, -2374},
      {"27 of a temporary number nobody has", 'a', 27, {U16(0xFFF0)}, -2374},
      {"27 without its number", 'a', 27, {}, -2619},
      {"41 without a fill under way", 'a', 41, {U16(i), U16(1), U16(0)}, -2430},
      {"a valid request is answered", 'a', 26, {U16(i), U32(records_[20]), Raw(Key(20))}, 0},
  });
  // Record 10 from before the script and record 20 from its last step make 2; a refused request
  // that still added an entry would make it more.
  EXPECT_EQ(U32At(*a_->Call(21, {U16(i), U16(0)}), 6), 2u);
  // Entries of a temporary index live outside the database file.
  EXPECT_EQ(service_->file().Bytes(), before);
  ExpectTreesWhole();
}

TEST_P(IndexHandlers, AnOldClientNamesItsIndexInTheOldNumbering) {
  // A third session beside a_ and b_, local to the test, so it is gone before TearDown takes the
  // service down.
  TestClient old = service_->Open(GetParam(), kOld);
  ASSERT_TRUE(old.Connected());
  FillClient fill(old, kOld);
  const std::optional<int16_t> index = fill.CreateOnly(0, kKeyAt0);
  ASSERT_TRUE(index.has_value());
  // The first temporary index, -1, goes out as 128.
  EXPECT_EQ(*index, 128);
  // The number is sent back just as it was received; the server turns 128 into the index that a
  // new client would call -1.
  EXPECT_EQ(old.Call(26, {U16(128), U32(records_[40])})->status, 0);
  EXPECT_EQ(U32At(*old.Call(21, {U16(128), U16(0)}), 6), 1u);
  EXPECT_EQ(old.Call(27, {U16(128)})->status, 0);
  // The number was good one request earlier; a second disposal finds no index behind it.
  EXPECT_EQ(old.Call(27, {U16(128)})->status, -2374);
}

// Without a key the engine reads the record to build one: code 26 takes the
// locks of a read, so it waits while another session writes the file.
TEST_P(IndexHandlers, AnEntryWithoutAKeyWaitsForAWriterOfTheFile) {
  FillClient fill(*a_, kNew);
  const std::optional<int16_t> index = fill.CreateOnly(0, kKeyAt0);
  ASSERT_TRUE(index.has_value());
  // b holds file 0 until the request with code 31 below. The index lies over the same file, so
  // building its key has to wait.
  ASSERT_EQ(b_->Call(30, {U16(0), U16(1)})->status, 0);
  // Sent without Call because this one request gets two replies, read one at a time below: a
  // notice that it waits, then the result.
  a_->Send(EncodeRequest(26, {U16(static_cast<uint16_t>(*index)), U32(records_[10])}));
  std::optional<WireReply> r = a_->Read();
  ASSERT_TRUE(r.has_value());
  // This is the notice and not a refusal: the request stays pending and is not sent again.
  EXPECT_EQ(r->status, -2703);
  EXPECT_EQ(b_->Call(31, {U16(0), U16(1)})->status, 0);
  r = a_->Read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->code, 26);
  EXPECT_EQ(r->status, 0);
  // The entry went in once, although the request was answered twice.
  EXPECT_EQ(U32At(*a_->Call(21, {U16(static_cast<uint16_t>(*index)), U16(0)}), 6), 1u);
}

// The function supplies the last part of each test's name, so a failure shows which transport it
// ran on.
INSTANTIATE_TEST_SUITE_P(Transports, IndexHandlers, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });


// The same database and clients, for the fills.
class IndexFills : public IndexHandlers {};

// Start asks for the walk and returns the first record offered; each Step answers for the record
// last offered and brings the next. Four answers are therefore needed before the end frame
// arrives.
TEST_P(IndexFills, TheWalkOffersEachRecordAndKeepsWhatIsAccepted) {
  FillClient fill(*a_, kNew);
  std::optional<FillFrame> f = fill.Start(0, 0, 0, 0, true, kKeyAt0);
  ASSERT_TRUE(f.has_value()) << fill.status();
  EXPECT_LT(fill.index(), 0);
  // Only record 20 is turned down, which has to leave 10, 30 and 40 in the index.
  const std::vector<bool> answers = {true, false, true, true};
  const uint32_t keys[] = {10, 20, 30, 40};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(keys[i]);
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->over);
    // The 14 bytes are the frame without its record: two of status and twelve more, ten of them
    // the position, which the first protocol does without.
    EXPECT_EQ(fill.frame_length(), 14 + kSmallLength);
    EXPECT_EQ(f->pos.record, records_[keys[i]]);
    EXPECT_EQ(f->pos.word, 0x8000);  // index 0, read
    EXPECT_EQ(f->record, Bytes(Small(keys[i])));
    f = fill.Step(answers[i]);
  }
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->over);
  EXPECT_EQ(fill.frame_length(), 14);
  EXPECT_TRUE(f->record.empty());
  EXPECT_EQ(KeysIn(*a_, fill.index()), (std::vector<uint32_t>{10, 30, 40}));
  // The end of the walk ends the fill state; the index stays.
  EXPECT_FALSE(fill.Step(true).has_value());
  // The index is still the session's, so the refusal is -2430, no fill under way. A number that is
  // not the session's gives -2374 instead.
  EXPECT_EQ(fill.status(), -2430);
  EXPECT_EQ(Count(*a_, fill.index()), 3u);
}

// Each block starts its own walk in the same session and under its own trace, covering one way in
// which a walk starts or ends.
TEST_P(IndexFills, EdgesOfTheWalk) {
  {
    SCOPED_TRACE("an empty source index: the walk is over at once");
    FillClient fill(*a_, kNew);
    // Index 3 of file 2 holds no records, so the first frame is already the end one, and the new
    // index exists with no entries.
    std::optional<FillFrame> f = fill.Start(3, 2, 0, 0, true, kKeyAt0);
    ASSERT_TRUE(f.has_value()) << fill.status();
    EXPECT_TRUE(f->over);
    EXPECT_EQ(fill.frame_length(), 14);
    EXPECT_EQ(Count(*a_, fill.index()), 0u);
  }
  {
    SCOPED_TRACE("an end record: offered, then the end whatever the answer");
    FillClient fill(*a_, kNew);
    // The bounds are record positions, not keys, and both ends belong to the walk: 20 and 30 are
    // offered, 40 is not.
    std::optional<FillFrame> f = fill.Start(0, 0, records_[20], records_[30], false, kKeyAt0);
    ASSERT_TRUE(f.has_value()) << fill.status();
    EXPECT_EQ(f->pos.record, records_[20]);
    EXPECT_EQ(fill.frame_length(), 14);  // without data
    f = fill.Step(true);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->pos.record, records_[30]);
    f = fill.Step(true);
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->over);
    EXPECT_EQ(KeysIn(*a_, fill.index()), (std::vector<uint32_t>{20, 30}));
  }
  {
    SCOPED_TRACE("a key of the client's, ten bytes");
    FillClient fill(*a_, kNew);
    // Starting at record 40, the last in index 0, leaves a single record to answer for, so one
    // step brings the end. The segment makes the key ten bytes long.
    std::optional<FillFrame> f = fill.Start(0, 0, records_[40], 0, false, {{8, 10, 20}});
    ASSERT_TRUE(f.has_value()) << fill.status();
    const std::string key = "ABCDEFGHIJ";
    // The third argument replaces the key that would be built from the record.
    f = fill.Step(true, false, &key);
    ASSERT_TRUE(f && f->over);
    // Looks the record up by the key just given; had the index kept a key built from the record,
    // this lookup would have nothing to match.
    std::optional<WireReply> r = a_->Call(7, {U16(17), U16(static_cast<uint16_t>(fill.index())), Raw(key)});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(BytesFrom(*r, 18), Bytes(Small(40)));
  }
  {
    SCOPED_TRACE("a cancel: -2602 and the index is gone");
    FillClient fill(*a_, kNew);
    ASSERT_TRUE(fill.Start(0, 0, 0, 0, false, kKeyAt0).has_value());
    // Record 10 is accepted first, so the cancel has to throw away an index that already has an
    // entry.
    ASSERT_TRUE(fill.Step(true).has_value());
    EXPECT_FALSE(fill.Step(true, true).has_value());
    EXPECT_EQ(fill.frame_code(), 41);
    // The answer is a status alone, with no position and no record.
    EXPECT_EQ(fill.frame_length(), 2);
    EXPECT_EQ(fill.status(), -2602);
    EXPECT_EQ(Count(*a_, fill.index()), 0xFFFFFFFFu);
    EXPECT_FALSE(fill.Step(true).has_value());
    // After a cancel the index itself is gone, hence -2374 here and not the -2430 that follows a
    // walk which ran to its end.
    EXPECT_EQ(fill.status(), -2374);
  }
}

TEST_P(IndexFills, TheFirstProtocolHearsNoPosition) {
  TestClient first = service_->Open(GetParam(), 0x10000);
  ASSERT_TRUE(first.Connected());
  FillClient fill(first, 0x10000);
  std::optional<FillFrame> f = fill.Start(0, 0, 0, 0, true, kKeyAt0);
  ASSERT_TRUE(f.has_value()) << fill.status();
  // Status and one word make the 4 bytes before the record; the ten bytes of position that later
  // protocols receive are left out.
  EXPECT_EQ(fill.frame_length(), 4 + kSmallLength);
  EXPECT_EQ(f->record, Bytes(Small(10)));
  // The first three answers bring 20, 30 and 40, and the fourth brings the end.
  for (int i = 0; i < 4; ++i) f = fill.Step(true);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->over);
  EXPECT_EQ(fill.frame_length(), 4);
  EXPECT_EQ(Count(first, fill.index()), 4u);
}

TEST_P(IndexFills, AnOldNumberingClientHearsItsOwnPositions) {
  TestClient old = service_->Open(GetParam(), kOld);
  ASSERT_TRUE(old.Connected());
  FillClient fill(old, kOld);
  // Index 1 is walked here because its number shows up in the position word, where index 0 would
  // leave that byte zero.
  std::optional<FillFrame> f = fill.Start(1, 0, 0, 0, false, kKeyAt0);
  ASSERT_TRUE(f.has_value()) << fill.status();
  EXPECT_EQ(fill.index(), 128);
  // Index 1 in the high byte, the read flag in the low one.
  EXPECT_EQ(f->pos.word, 0x0101);
  // Index 1 orders by key % 20, so 20 and 40 share the lowest value and 20 was written first.
  EXPECT_EQ(f->pos.record, records_[20]);
}

TEST_P(IndexFills, NothingIsServedWithoutADatabase) {
  // This client connects and names its user but opens no database, unlike the clients that come
  // from Open.
  TestClient c = GetParam() == Transport::kLocal ? TestClient::Local(service_->server().PipePath())
                                                 : TestClient::Tcp(service_->server().Port());
  ASSERT_TRUE(ConnectAs(c, "user", "station").has_value());
  // The bodies are well formed, but several name things that do not exist, such as index 0xFFFF.
  // With a database those would get -2374; here the lack of a database has to be reported first.
  const std::vector<std::pair<int16_t, std::vector<WireField>>> requests = {
      {5, {U16(3), U16(5)}},
      {6, {U16(3), U16(1), Raw("x")}},
      {25, FillClient::StartRequest(0, 0, 0, 0, true, kKeyAt0)},
      {26, {U16(0xFFFF), U32(records_[10])}},
      {27, {U16(0xFFFF)}},
      {41, {U16(0xFFFF), U16(1), U16(0)}},
  };
  for (const auto& [code, payload] : requests) {
    SCOPED_TRACE(code);
    std::optional<WireReply> r = c.Call(code, payload);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, -2013);
  }
}

// Refused starts are sent as plain requests, so that the reply can be checked for its code and
// length as well as its status.
TEST_P(IndexFills, RefusalsLeaveNothing) {
  FillClient fill(*a_, kNew);
  const auto start = [&](uint16_t source, uint16_t file, uint32_t from, uint32_t to,
                         const std::vector<KeySegment>& segments) {
    return a_->Call(25, FillClient::StartRequest(source, file, from, to, true, segments));
  };
  struct Case {
    const char* name;
    std::optional<WireReply> reply;
    int16_t status;
  };
  // The two lists break one limit each: seventeen segments of one byte give a short key but too
  // many parts, and sixteen of 8 bytes give 16 * 8 = 128 bytes in fewer parts.
  std::vector<KeySegment> seventeen(17, KeySegment{0, 1, 20});
  std::vector<KeySegment> long_key(16, KeySegment{0, 8, 20});  // 128 bytes
  // The requests are sent while this table is being filled, from top to bottom, so all the replies
  // are in before the loop checks the first one.
  const Case cases[] = {
      {"a source index of another file", start(2, 0, 0, 0, kKeyAt0), -2374},
      {"a source index past the database's", start(9, 0, 0, 0, kKeyAt0), -2374},
      {"a file past the database's", start(0, 5, 0, 0, kKeyAt0), -2426},
      {"a start record not in the index", start(0, 0, records_[10] + 1, 0, kKeyAt0), -2411},
      {"an end record not in the index", start(0, 0, 0, records_[10] + 1, kKeyAt0), -2411},
      {"a segment outside the record", start(0, 0, 0, 0, {{30, 4, 20}}), -2633},
      {"a key of 128 bytes", start(0, 0, 0, 0, long_key), -2633},
      {"seventeen segments", start(0, 0, 0, 0, seventeen), -2619},
      {"a segment cut short", a_->Call(25, {U16(0), U16(0), U32(0), U32(0), U16(0), U16(0), U16(0)}), -2619},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.reply.has_value());
    EXPECT_EQ(c.reply->code, 25);
    EXPECT_EQ(c.reply->status, c.status);
    EXPECT_EQ(c.reply->length, 2);
  }
  // Nothing was made: the next index takes the first number.
  EXPECT_EQ(fill.CreateOnly(0, kKeyAt0), std::optional<int16_t>(-1));
}

// Two indexes of one session, with a walk filling the second: a step has to name the index being
// filled, and owning the one it names is not enough.
TEST_P(IndexFills, AStepNamesTheIndexOfTheWalk) {
  FillClient other(*a_, kNew);
  ASSERT_TRUE(other.CreateOnly(0, kKeyAt0).has_value());
  FillClient fill(*a_, kNew);
  ASSERT_TRUE(fill.Start(0, 0, 0, 0, false, kKeyAt0).has_value());
  // Another index of the session's own is refused, and both stay.
  ASSERT_TRUE(!other.Step(true).has_value());
  EXPECT_EQ(other.status(), -2374);
  // The record on offer did not end up in the index that the refused step named.
  EXPECT_EQ(Count(*a_, other.index()), 0u);
  std::optional<FillFrame> f = fill.Step(true);
  ASSERT_TRUE(f.has_value());
  // Record 10 was still the one on offer, so this step answers for it and moves on to 20. Had the
  // refused step counted as an answer, the walk would be one record further.
  EXPECT_EQ(f->pos.record, records_[20]);
  EXPECT_EQ(Count(*a_, fill.index()), 1u);
}

// A walk must be tied to the index it was started for and not merely to that index's number, which
// can be given out again.
TEST_P(IndexFills, DisposingOfTheIndexEndsTheWalk) {
  FillClient fill(*a_, kNew);
  ASSERT_TRUE(fill.Start(0, 0, 0, 0, false, kKeyAt0).has_value());
  ASSERT_EQ(a_->Call(27, {U16(static_cast<uint16_t>(fill.index()))})->status, 0);
  // A new index of the session's takes the number (as a new temporary
  // file's would); the old walk does not go on into it.
  const ZorvikCore::DEFSSINDEX segment{0, 4, 20};
  int16_t made = 0;
  // The engine is called directly, so the number is reused without any request that could itself
  // end the walk on the server.
  ASSERT_EQ(GuardedStatus([&] {
              service_->db().NewSessionTempIndex(service_->SlotOf(0), 0, 0, 0, &segment, 0xFFFFFFFF, 0xFFFFFFFF, &made);
            }),
            0);
  // The rest of the test depends on this: with another number the step would name an index that is
  // gone and prove nothing about reuse.
  ASSERT_EQ(made, fill.index());
  EXPECT_FALSE(fill.Step(true).has_value());
  // The number is valid again, so the status is that of a missing fill and not of a missing index.
  EXPECT_EQ(fill.status(), -2430);
  EXPECT_EQ(Count(*a_, made), 0u);
}

// Closes the database in the middle of a walk and opens it again on the same connection.
TEST_P(IndexFills, ACloseEndsTheFill) {
  FillClient fill(*a_, kNew);
  ASSERT_TRUE(fill.Start(0, 0, 0, 0, false, kKeyAt0).has_value());
  ASSERT_EQ(a_->Call(4, {})->status, 0);
  ASSERT_EQ(a_->Call(3, {Text("records", 260), U16(0)})->status, 0);
  // The session's index went with the close; no state is left to step.
  EXPECT_FALSE(fill.Step(true).has_value());
  EXPECT_EQ(fill.status(), -2374);
  FillClient again(*a_, kNew);
  ASSERT_TRUE(again.CreateOnly(0, kKeyAt0).has_value());
  // The same number is needed for the last step: it now names a live index, so -2430 shows that
  // the fill state itself is gone, which the -2374 above could not show.
  EXPECT_EQ(again.index(), fill.index());
  EXPECT_FALSE(again.Step(true).has_value());
  EXPECT_EQ(again.status(), -2430);
}

TEST_P(IndexFills, AnotherSessionCannotStepTheFill) {
  FillClient fill(*a_, kNew);
  ASSERT_TRUE(fill.Start(0, 0, 0, 0, false, kKeyAt0).has_value());
  // b names a's index by its right number, yet a temporary number means something only within the
  // session that made it.
  std::optional<WireReply> r = b_->Call(41, {U16(static_cast<uint16_t>(fill.index())), U16(1), U16(1)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, -2374);
  // The owner's walk goes on whole.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fill.Step(true).has_value());
  // The start offered 10 and the three steps brought 20, 30 and 40, so this fourth answer ends the
  // walk. An answer taken from b would have shifted that count.
  std::optional<FillFrame> f = fill.Step(true);
  ASSERT_TRUE(f && f->over);
  EXPECT_EQ(KeysIn(*a_, fill.index()), (std::vector<uint32_t>{10, 20, 30, 40}));
}

// Between two steps another session deletes records: the walk finds its
// place again and goes on with the records left. Each script runs on the
// four records; 'o' the key offered, 'a' and 'r' the answers, 'd' a delete
// by the other session, 'w' its write of a new record into the cell it freed
// last, 'u' its rewrite of a record past its keys, 'e' the end.
TEST_P(IndexFills, DeletionsByAnotherSessionAreSkipped) {
  // One move of a script. The key stays 0 for the moves that need none: the answers and the end.
  struct Move {
    char kind;
    uint32_t key = 0;
  };
  // The moves run in order against one walk; kept is what the new index must then hold, in key
  // order and not in the order of the walk.
  struct Script {
    const char* name;
    uint16_t source;
    uint32_t from, to;  // keys of the start and end records, 0 for none
    std::vector<Move> moves;
    std::vector<uint32_t> kept;
  };
  // Index 1 orders by byte 7 (key % 20), equal keys as written: 20 and 40
  // under 0, then 10 and 30 under 10; each script writes back what it
  // deleted, so a key written again comes last among its equals.
  const Script scripts[] = {
      {"the record offered and the next one deleted; the accepted one gets no entry", 0, 0, 0,
       {{'o', 10}, {'a'}, {'o', 20}, {'d', 20}, {'d', 30}, {'a'}, {'o', 40}, {'a'}, {'e'}}, {10, 40}},
      {"equal keys: those offered already are not offered again", 1, 0, 0,
       {{'o', 40}, {'a'}, {'o', 20}, {'d', 20}, {'r'}, {'o', 10}, {'d', 10}, {'a'}, {'o', 30}, {'a'}, {'e'}},
       {30, 40}},
      {"the end record deleted: the walk ends past its key", 0, 10, 30,
       {{'o', 10}, {'d', 30}, {'a'}, {'o', 20}, {'a'}, {'e'}}, {10, 20}},
      // The new record is not the one offered: no entry, and the walk goes
      // on past the deleted one's key, meeting the new one at its own.
      {"the record offered deleted and its cell taken by another", 0, 0, 0,
       {{'o', 10}, {'a'}, {'o', 20}, {'d', 20}, {'w', 35}, {'a'}, {'o', 30}, {'a'}, {'o', 35}, {'r'}, {'o', 40},
        {'a'}, {'e'}},
       {10, 30, 40}},
      {"the record offered deleted and its cell taken by one of an equal key", 1, 0, 0,
       {{'o', 40}, {'a'}, {'o', 20}, {'d', 20}, {'w', 60}, {'a'}, {'o', 60}, {'r'}, {'o', 10}, {'a'}, {'o', 30},
        {'a'}, {'e'}},
       {10, 30, 40}},
      {"the record offered rewritten: offered again as it is now", 0, 0, 0,
       {{'o', 10}, {'a'}, {'o', 20}, {'u', 20}, {'a'}, {'o', 20}, {'a'}, {'o', 30}, {'u', 40}, {'r'}, {'o', 40},
        {'a'}, {'e'}},
       {10, 20, 40}},
  };
  // Holds the current content of rewritten records, so that an offer is compared with what the
  // record holds now and not with what was first written.
  std::map<uint32_t, std::string> rewritten;
  const auto content = [&rewritten](uint32_t key) {
    return rewritten.count(key) != 0 ? rewritten[key] : Small(key);
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    FillClient fill(*a_, kNew);
    // The scripts name keys; the positions are looked up at each start because earlier scripts may
    // have moved the records. 0 is passed on as no bound.
    std::optional<FillFrame> f = fill.Start(script.source, 0, script.from ? records_[script.from] : 0,
                                            script.to ? records_[script.to] : 0, true, kKeyAt0);
    std::vector<uint32_t> deleted, written;
    for (const Move& m : script.moves) {
      // Checked before each move, since a walk that was refused leaves no frame for the moves that
      // read it.
      ASSERT_TRUE(f.has_value()) << "status " << fill.status();
      switch (m.kind) {
        case 'o':
          ASSERT_FALSE(f->over);
          ASSERT_EQ(BigU32(f->record.data()), m.key);
          EXPECT_EQ(f->record, Bytes(content(m.key)));
          break;
        case 'u':
          rewritten[m.key] = Small(m.key);
          // Byte 20 lies outside both keys, bytes 0 to 3 and byte 7, so the record changes while
          // its place in the two indexes stays the same.
          rewritten[m.key][20] = 'Z';
          ASSERT_EQ(RewriteRecordAt(*b_, 0, 0, records_[m.key], rewritten[m.key]), 0);
          break;
        case 'd':
          ASSERT_EQ(DeleteRecordAt(*b_, 0, 0, records_[m.key]), 0);
          deleted.push_back(m.key);
          break;
        case 'w': {
          const uint32_t freed = records_[deleted.back()];
          records_[m.key] = WriteSmall(*b_, m.key);
          // The case is about one position holding a different record, so it means nothing unless
          // the new record lands in the freed cell.
          ASSERT_EQ(records_[m.key], freed) << "the cell was not reused";
          written.push_back(m.key);
          break;
        }
        case 'e':
          EXPECT_TRUE(f->over);
          break;
        default:
          // The answers 'a' and 'r' come here, and what the walk offers next replaces f for the
          // moves that follow.
          f = fill.Step(m.kind == 'a');
      }
    }
    EXPECT_EQ(KeysIn(*a_, fill.index()), script.kept);
    // Puts the four records back for the next script: added records go, changed ones get their
    // first content again, and deleted ones are written anew.
    for (uint32_t k : written) ASSERT_EQ(DeleteRecordAt(*a_, 0, 0, records_[k]), 0);
    for (const auto& [k, r] : rewritten) ASSERT_EQ(RewriteRecordAt(*a_, 0, 0, records_[k], Small(k)), 0);
    rewritten.clear();
    // Writing back changes positions and the order among equals. After the first script 20 and 30
    // are the newest, so index 1 runs 40, 20, 10, 30, which is the order the second script
    // expects.
    for (uint32_t k : deleted) records_[k] = WriteSmall(*a_, k);
  }
}

// The derived fixture is a suite of its own and does not take over the instantiation of its base,
// so its tests need this one to run.
INSTANTIATE_TEST_SUITE_P(Transports, IndexFills, ::testing::Values(Transport::kLocal, Transport::kTcp),
                         [](const auto& info) { return info.param == Transport::kLocal ? "Local" : "Tcp"; });

}  // namespace
