// The server's engine object: its tables after an open, its close, and the
// mutexes behind its lock hooks.
#include "server/czvserver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/index_cache.h"
#include "tests/engine/record_fixture.h"
#include "tests/fault_storage.h"

namespace {

using namespace ZorvikCore;
using ZorvikServer::CZVSERVER;

// The record fixture's file `files` times (the engine refuses a database of
// no file at its open).
testdb::Description FilesDescription(size_t files) {
  // The extra files are copies of the fixture's first, each with an empty auxiliary list. The
  // index list is left as it is, so they bring no indexes of their own.
  testdb::Description d = recordtest::RecordDescription(0x60000, 1 << 20);
  d.files.resize(files, d.files[0]);
  d.aux.resize(files);
  return d;
}

// The engines are given a pointer to the cache, so it lives in the fixture: an engine held by a
// test body or a derived fixture is gone before the cache is.
struct ServerEngineTest : ::testing::Test {
  ZorvikFile::CINDEXCACHE cache;
  void SetUp() override { cache.SetCapacity(100); }
};

class ServerEngineOnFiles : public ServerEngineTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ServerEngineOnFiles, AnOpenSizesTheTablesToTheDatabase) {
  testdb::DiskDatabase file(FilesDescription(GetParam()));
  auto engine = testdb::OpenEngineAt<CZVSERVER>(file.path(), &cache, 0);
  ASSERT_TRUE(engine->IsOpen());
  EXPECT_EQ(engine->SessionCount(), 1);
  // One lock state per file of the database, 1 or 3 here, while the vrac table below has 255
  // entries whatever the parameter.
  ASSERT_EQ(engine->FileLocks().size(), GetParam());
  for (const ZorvikServer::FILELOCKSTATE& f : engine->FileLocks()) {
    EXPECT_EQ(f.sh_count + f.ex_count + f.mo_count + f.dl_count, 0);
    // -1 ends a list, so a fresh state has neither holders nor waiters. 0 would be a link to an
    // entry.
    for (int16_t link : {f.sh_holders, f.sh_waiters, f.ex_holders, f.ex_waiters, f.mo_holders, f.dl_holders})
      EXPECT_EQ(link, -1);
  }
  ASSERT_EQ(engine->VracLocks().size(), 255u);
  for (const ZorvikServer::VRACLOCK& v : engine->VracLocks()) {
    // 0xFFFF stands for no holder, since 0 could be a session's slot.
    EXPECT_EQ(v.holder, 0xFFFF);
    EXPECT_EQ(v.count, 0);
  }
  const ZorvikServer::BASELOCKSTATE& b = engine->BaseLock();
  EXPECT_EQ(b.sh_count + b.ex_count, 0);
  for (int16_t link : {b.sh_holders, b.sh_waiters, b.ex_holders, b.ex_waiters}) EXPECT_EQ(link, -1);
  EXPECT_TRUE(engine->RecordLocks().empty());
  EXPECT_TRUE(engine->MessageQueue().empty());
  // The queue is empty but already has room for 100 messages, which is why capacity is tested and
  // not size.
  EXPECT_GE(engine->MessageQueue().capacity(), 100u);
  EXPECT_EQ(engine->MessageSequence(), 0u);
  EXPECT_EQ(engine->GetBaseMode(), 1);
  EXPECT_EQ(engine->CloseBase(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ServerEngineOnFiles, ::testing::Values(1, 3));

// An engine whose storage can be made to fail on demand. The real storage is wrapped, and the plan
// is shared with the wrapper, so a test can change it through the engine after the open.
struct FailingServerEngine : CZVSERVER {
  using CZVSERVER::CZVSERVER;
  std::unique_ptr<IPositionedStorage> MakeDossierStorage(FILEHANDLE handle) override {
    return std::make_unique<testdb::FaultPlanStorage>(CZVSERVER::MakeDossierStorage(handle), plan);
  }
  std::shared_ptr<testdb::FaultPlan> plan = std::make_shared<testdb::FaultPlan>();
};

TEST_F(ServerEngineTest, AFailingCloseIsReturnedAsItsCode) {
  testdb::DiskDatabase file(FilesDescription(1));
  auto engine = testdb::OpenEngineAt<FailingServerEngine>(file.path(), &cache, 2);
  // The numbers are spaced by 31 (1, 32, 63 and so on up to 6170), so no two records share one.
  // The records leave the close something to write, without which the fault would not be met.
  for (uint32_t i = 0; i < 200; ++i) {
    recordtest::Record r = recordtest::MakeRecord(i * 31 + 1, static_cast<uint16_t>(i % 5), 0, "x", 1);
    RECORDPOS pos;
    ASSERT_EQ(GuardedStatus([&] { return engine->WriteRecord(0, r.data(), &pos, nullptr, 7); }), 0);
  }
  // Set only once the records are in, so that their writes succeed and the close is what fails.
  // The fault repeats until Heal, so a second try within the same close would not get past it.
  engine->plan->Fail(testdb::StorageOp::kWrite, 1, testdb::FaultRepeat::kFromThenOn);
  EXPECT_EQ(engine->CloseBase(), testdb::FaultPlan::kIoError);
  // Refused before the file's close: the database stays open, for a later
  // close to finish.
  EXPECT_TRUE(engine->IsOpen());
  engine->plan->Heal();
  EXPECT_EQ(engine->CloseBase(), 0);
  EXPECT_FALSE(engine->IsOpen());
}

TEST_F(ServerEngineTest, AFailedOpenLeavesTheTablesEmpty) {
  testdb::DiskDatabase file(FilesDescription(1));
  auto engine = testdb::EngineOn<CZVSERVER>(file);
  EXPECT_EQ(engine->OpenBase(7), -3087);  // no such mode
  EXPECT_FALSE(engine->IsOpen());
  // After a good open this table has 255 entries and the session count is 1. A refused open must
  // leave neither behind.
  EXPECT_TRUE(engine->VracLocks().empty());
  EXPECT_EQ(engine->SessionCount(), 0);
}

// Temporary objects of sessions 5 and 6 and one of no session.
class SessionObjects : public ServerEngineTest {
 protected:
  // The base SetUp comes first, as it sizes the cache that the open is given. The one segment
  // serves both the plain indexes and the index definition of the temporary files.
  void SetUp() override {
    ServerEngineTest::SetUp();
    engine_ = testdb::OpenEngineAt<CZVSERVER>(file_.path(), &cache, 2);
    seg_.length = 4;
    seg_.type = 24;
    def_.segments[0] = seg_;
  }
  // EXPECT is used because ASSERT returns from its function without a value and cannot stand in
  // one that returns a number. On failure the result stays 0, a number the cases below show to be
  // no session's.
  int16_t Index(uint16_t owner) {
    int16_t n = 0;
    EXPECT_EQ(GuardedStatus([&] { return engine_->NewSessionTempIndex(owner, 0, -1, 0, &seg_, kNoRange, kNoRange, &n); }), 0);
    return n;
  }
  // Returns the file's number and puts the number of the index made with it in *index. Both belong
  // to the owner.
  int16_t File(uint16_t owner, int16_t* index) {
    int16_t n = 0;
    EXPECT_EQ(GuardedStatus([&] { return engine_->NewSessionTempFile(owner, 16, 1, &def_, index, &n); }), 0);
    return n;
  }
  static constexpr uint32_t kNoRange = 0xFFFFFFFF;
  // Declared before engine_ so that it is destroyed after it: the engine works on this database's
  // path.
  testdb::DiskDatabase file_{FilesDescription(1)};
  std::unique_ptr<CZVSERVER> engine_;
  DEFSSINDEX seg_;
  DEFFILEINDEX def_;
};

TEST_F(SessionObjects, AreDeletedWithTheirSessionOnly) {
  using Kind = CZVSERVER::TempKind;
  const int16_t mine = Index(5), theirs = Index(6);
  int16_t mine_file_index = 0, theirs_file_index = 0;
  const int16_t mine_file = File(5, &mine_file_index), theirs_file = File(6, &theirs_file_index);
  int16_t nobodys = 0;
  // Made without going through a session, so it counts among the temporary indexes but has no
  // owner.
  ASSERT_EQ(GuardedStatus([&] { return engine_->NewIndex(0, -1, 0, &seg_, 0, kNoRange, kNoRange, 0, &nobodys); }), 0);

  struct Case {
    uint16_t slot;
    Kind kind;
    int16_t number;
    bool owned;
  };
  // Ownership is asked from both sides: an object answers to its own session and not to the other.
  // The index of a temporary file is owned in its own right. 0 and -300 are numbers that no call
  // handed out, and must give a plain no.
  const Case cases[] = {
      {5, Kind::kIndex, mine, true},           {6, Kind::kIndex, mine, false},
      {6, Kind::kIndex, theirs, true},         {5, Kind::kFile, mine_file, true},
      {5, Kind::kIndex, mine_file_index, true}, {6, Kind::kFile, mine_file, false},
      {5, Kind::kFile, theirs_file, false},    {5, Kind::kIndex, nobodys, false},
      {5, Kind::kIndex, 0, false},             {5, Kind::kFile, 0, false},
      {5, Kind::kIndex, -300, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine_->IsSessionTempObject(c.slot, c.kind, c.number), c.owned)
        << c.slot << " " << c.number;

  // Before this there are five temporary indexes (two plain, two of files, one of nobody) and two
  // files. Session 5 takes two indexes and one file with it, leaving 3 and 1; session 6 then
  // leaves 1 and 0.
  engine_->CloseSessionObjects(5);
  EXPECT_FALSE(engine_->IsSessionTempObject(5, Kind::kIndex, mine));
  EXPECT_FALSE(engine_->IsSessionTempObject(5, Kind::kFile, mine_file));
  EXPECT_TRUE(engine_->IsSessionTempObject(6, Kind::kIndex, theirs));
  EXPECT_TRUE(engine_->IsSessionTempObject(6, Kind::kFile, theirs_file));
  EXPECT_TRUE(engine_->IsSessionTempObject(6, Kind::kIndex, theirs_file_index));
  // theirs, their file's index and nobody's
  EXPECT_EQ(engine_->TempIndexCount(), 3);
  EXPECT_EQ(engine_->TempFileCount(), 1);
  engine_->CloseSessionObjects(6);
  EXPECT_EQ(engine_->TempIndexCount(), 1);  // nobody's goes with the database
  EXPECT_EQ(engine_->TempFileCount(), 0);
  EXPECT_EQ(engine_->CloseBase(), 0);
}

TEST_F(ServerEngineTest, TheAuxiliaryTablesAreCopiedAsTheEngineHoldsThem) {
  testdb::Description d = FilesDescription(3);
  // The empty middle file shows that positions count fields and not files.
  d.aux = {{testdb::AuxField{4, 2, "a"}, testdb::AuxField{8, 3, "b"}}, {}, {testdb::AuxField{2, 1, "c"}}};
  testdb::DiskDatabase file(d);
  auto engine = testdb::OpenEngineAt<CZVSERVER>(file.path(), &cache, 0);
  // Four bytes per file: the position of its first field, then its field count, 16 bits each. The
  // 0xEE filling makes an entry that was not written stand out.
  std::vector<uint8_t> index(4 * 3, 0xEE);
  engine->CopyAuxFieldIndex(index.data());
  // File 0 takes positions 0 and 1, so file 2 starts at 2. For file 1 the count is 0 and its first
  // position is not compared.
  const uint16_t want[3][2] = {{0, 2}, {2, 0}, {2, 1}};
  for (size_t f = 0; f < 3; ++f) {
    uint16_t first = 0, count = 0;
    std::memcpy(&first, index.data() + 4 * f, 2);
    std::memcpy(&count, index.data() + 4 * f + 2, 2);
    EXPECT_EQ(count, want[f][1]) << f;
    if (count) {
      EXPECT_EQ(first, want[f][0]) << f;
    }
  }
  ASSERT_EQ(engine->TotalAuxFields(), 3);
  // Three definitions of 48 bytes and one guard byte, which must still be 0xEE after the copy.
  std::vector<uint8_t> defs(48 * 3 + 1, 0xEE);
  engine->CopyAuxFieldDefs(defs.data());
  for (int16_t n = 0; n < 3; ++n) {
    // Goes from the flat position back to file and field: 0 and 1 are file 0's fields 0 and 1, and
    // 2 is file 2's field 0.
    const int16_t f = n < 2 ? 0 : 2;
    EXPECT_EQ(std::memcmp(defs.data() + 48 * n, engine->AuxDefAt(f, n < 2 ? n : 0), 48), 0) << n;
  }
  EXPECT_EQ(defs.back(), 0xEE);
}

}  // namespace
