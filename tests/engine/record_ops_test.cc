// The edges of the record operations: growth, the cell walk, vracs, the
// marks a position can hold, and refusals that must change nothing.
#include <gtest/gtest.h>

#include "engine/engine_errors.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using ZorvikCore::kNoIndexPos;

TEST(SetBaseLen, GrowsAFileWithALargeIndexAreaAndEveryRecordReadsBack) {
  RecordFile f(RecordDescription(0x60000, 700000));
  std::vector<std::pair<uint32_t, Record>> added;
  for (uint32_t k = 0; k < 1500; ++k) {
    Record r = MakeRecord(k * 3 + 1, static_cast<uint16_t>(k % 5), 0, "growth", 0x5A);
    added.emplace_back(f.Add(r), r);
  }
  const uint32_t area = f.e().IndexBlockLimit(0);
  ASSERT_GT(area, 40u * 512);
  const uint32_t size = f.e().Header().file_size;
  const uint32_t free_before = f.e().GetBaseFree();
  // A whole size still grows by a further block.
  EXPECT_EQ(f.e().SetBaseLen(100000 - (size + 100000) % 512), 0);
  EXPECT_EQ(f.e().Header().file_size % 512, 0u);
  const uint32_t grown = f.e().Header().file_size - size;
  EXPECT_EQ(grown, 100000 - (size + 100000) % 512 + 512);
  EXPECT_EQ(f.e().GetBaseFree(), free_before + grown);
  f.e().Checkpoint();
  EXPECT_EQ(f.disk.Bytes().size(), f.e().Header().file_size);
  EXPECT_EQ(testdb::Get32(f.disk.Bytes(), 12), f.e().Header().file_size);
  for (int16_t i = 0; i < kIndexes; ++i)
    EXPECT_EQ(f.e().Tree()->WalkIndexTree(i, f.e().Tree()->RootPosition(i), f.e().IndexBlockLimit(i)), added.size());
  Record buffer(kRecordLength);
  for (const auto& [p, r] : added) {
    RECORDPOS pos;
    ASSERT_EQ(f.e().SetRecordPos(kUnique, p, buffer.data(), &pos), 0);
    ASSERT_EQ(buffer, r);
  }
  // And the file goes on working after a reopen.
  f.engine->CloseBase();
  ASSERT_EQ(f.engine->OpenBase(ZorvikCore::kOpenExclusive), 0);
  f.engine->LeaveCall();
  Record more = MakeRecord(1, 1, 0, "", 1);
  EXPECT_EQ(RecordFile::Status([&] { RECORDPOS p; return f.e().WriteRecord(0, more.data(), &p, nullptr, 0); }),
            ZorvikCore::kErrDuplicateKey);
  more = MakeRecord(2, 1, 0, "", 1);
  f.Add(more);
  uint32_t n = 0;
  EXPECT_EQ(f.e().GetNbElem(0, 0, &n), added.size() + 1);
}

TEST(SetBaseLen, RefusesASizeBeyond32Bits) {
  RecordFile f(RecordDescription(0x60000));
  const std::vector<uint8_t> before = f.disk.Bytes();
  EXPECT_EQ(RecordFile::Status([&] { return f.e().SetBaseLen(0xFFFFFFFFu - 100); }), -3087);
  EXPECT_EQ(f.disk.Bytes(), before);
  EXPECT_EQ(f.e().SetBaseLen(0), 0);
  EXPECT_EQ(f.disk.Bytes().size(), before.size() + 512);
}

TEST(GetDirect, WalksEveryCellAndEndsWithStatusOne) {
  RecordFile f(RecordDescription(0x60000));
  Record r1 = MakeRecord(10, 1, 0, "first", 1), r2 = MakeRecord(20, 2, 0, "", 2);
  const uint32_t p1 = f.Add(r1), p2 = f.Add(r2);
  const std::vector<uint8_t> vrac(100, 0x77);
  ASSERT_EQ(f.e().WriteVrac(3, 100, vrac.data()), 0);
  std::map<uint32_t, int> records;
  int vracs = 0, others = 0;
  uint32_t position = 0;
  std::vector<uint8_t> buffer(16384);
  for (;;) {
    uint16_t kind = 0, number = 0;
    int16_t size = 0;
    const short s = RecordFile::Status([&] { return f.e().GetDirect(&kind, &position, &size, buffer.data(), &number); });
    if (s == 1) break;
    ASSERT_GE(s, 0);
    if (kind == 1) {
      EXPECT_EQ(size, kRecordLength);
      EXPECT_EQ(Record(buffer.begin(), buffer.begin() + kRecordLength), position == p1 ? r1 : r2);
      ++records[position];
    } else if (kind == 0) {
      EXPECT_EQ(number, 3);
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), vrac);
      ++vracs;
    } else {
      ++others;
    }
  }
  EXPECT_EQ(records, (std::map<uint32_t, int>{{p1, 1}, {p2, 1}}));
  EXPECT_EQ(vracs, 1);
  EXPECT_EQ(others, 1);  // the long field of the first record
}

TEST(Vracs, MoveToALargerCellAndRefuseBadNumbersAndLengths) {
  RecordFile f(RecordDescription(0x60000));
  CZVLOCAL& e = f.e();
  std::vector<uint8_t> small(10, 1), large(120, 2), got(120);
  EXPECT_EQ(e.ExistVrac(0), 0);
  EXPECT_EQ(RecordFile::Status([&] { return e.ReadVrac(0, 10, got.data()); }), ZorvikCore::kErrBadVracNumber);
  ASSERT_EQ(e.WriteVrac(0, 10, small.data()), 0);
  const uint32_t first = e.Pages()->GetVracPosition(0);
  EXPECT_EQ(e.ExistVrac(0), 1);
  EXPECT_EQ(e.ReadVrac(0, 0, nullptr), 0);  // only a check that it has data
  EXPECT_EQ(RecordFile::Status([&] { return e.ReadVrac(0, 11, got.data()); }), -2419);
  ASSERT_EQ(e.WriteVrac(0, 120, large.data()), 0);
  EXPECT_NE(e.Pages()->GetVracPosition(0), first);
  ASSERT_EQ(e.ReadVrac(0, 120, got.data()), 0);
  EXPECT_EQ(got, large);
  for (int16_t bad : {int16_t{-1}, static_cast<int16_t>(kVracs)}) {
    EXPECT_EQ(RecordFile::Status([&] { return e.ReadVrac(bad, 10, got.data()); }), ZorvikCore::kErrBadVracNumber);
    EXPECT_EQ(RecordFile::Status([&] { return e.WriteVrac(bad, 10, got.data()); }), ZorvikCore::kErrBadVracNumber);
    EXPECT_EQ(RecordFile::Status([&] { return e.ExistVrac(bad); }), ZorvikCore::kErrBadVracNumber);
  }
  ASSERT_EQ(e.WriteVrac(0, 0, nullptr), 0);
  EXPECT_EQ(e.ExistVrac(0), 0);
  EXPECT_EQ(e.Pages()->GetVracPosition(0), 0u);
}

TEST(Positions, MarksThroughAnotherIndexAndUnreadPositions) {
  RecordFile f(RecordDescription(0x60000));
  CZVLOCAL& e = f.e();
  std::vector<uint32_t> p;
  for (uint32_t k = 1; k <= 4; ++k) {
    Record r = MakeRecord(k * 10, static_cast<uint16_t>(5 - k), 0, "", 0);
    p.push_back(f.Add(r));
  }
  int32_t end = 0;
  // Before the first, read through another index: that index's first.
  RECORDPOS before{0, ZorvikCore::kRecordBeforeFirst, kUnique, 0};
  EXPECT_EQ(e.ReadNext(kDuplicates, nullptr, &before, &end), 0);
  EXPECT_EQ(before.record, p[3]);
  // After a delete, the cursor belongs to its own index.
  RECORDPOS pos;
  ASSERT_EQ(e.SetRecordPos(kUnique, p[1], nullptr, &pos), 0);
  ASSERT_EQ(e.DeleteRecord(0, &pos, 0), 0);
  EXPECT_EQ(pos.record, ZorvikCore::kRecordAfterDelete);
  RECORDPOS other = pos;
  EXPECT_EQ(RecordFile::Status([&] { return e.ReadNext(kDuplicates, nullptr, &other, &end); }), ZorvikCore::kErrBadMarker);
  EXPECT_EQ(RecordFile::Status([&] { return e.ReadRelative(kUnique, 1, nullptr, nullptr, &other, &end); }), ZorvikCore::kErrBadMarker);
  EXPECT_EQ(e.ReadNext(kUnique, nullptr, &other, &end), 0);
  EXPECT_EQ(other.record, p[2]);
  RECORDPOS none{};
  EXPECT_EQ(RecordFile::Status([&] { return e.ReadNext(kUnique, nullptr, &none, &end); }), ZorvikCore::kErrBadMarker);
  RECORDPOS unread{0, 0, kUnique, 0};
  EXPECT_EQ(RecordFile::Status([&] { return e.DeleteRecord(0, &unread, 0); }), -2409);
  Record r(kRecordLength);
  EXPECT_EQ(RecordFile::Status([&] { return e.UpdateRecord(0, r.data(), &unread, 0, nullptr); }), -2410);
}

// The room an update asks for: 2560 free bytes first, then what each index
// insert asks for itself. A split that finds no block (the index area keeps
// 3073 bytes from the cells) rolls the whole update back.
TEST(UpdateRecord, RoomIsTestedWhereTheIndexesNeedIt) {
  struct Case {
    uint32_t gap;
    bool splits;  // the new key goes to a full leaf
    short status;
  };
  const Case cases[] = {
      {2559, false, ZorvikCore::kErrNoCellRoom}, {2560, false, 0}, {3072, true, ZorvikCore::kErrDossierFull},
      {3073, true, 0},                           {20000, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << (c.splits ? " split" : ""));
    RecordFile f(RecordDescription(0x60000, 1u << 20));
    CZVLOCAL& e = f.e();
    // Ascending keys: after 90 of them the last leaf of the unique index
    // holds 60 entries, and one more splits it.
    std::vector<std::pair<uint32_t, Record>> added;
    for (uint32_t k = 1; k <= 90; ++k) {
      Record r = MakeRecord(k * 10, 1, 0, "text", 0);
      added.emplace_back(f.Add(r), r);
    }
    ASSERT_EQ(f.e().Tree()->Depth(kUnique), 2);
    ZorvikCore::PageLayer& pages = *e.Pages();
    pages.SetDataEnd(pages.Cached().data_end.load() + (e.GetBaseFree() - c.gap));
    ASSERT_EQ(e.GetBaseFree(), c.gap);
    const uint32_t area = pages.Cached().index_area_size.load();
    const std::vector<uint8_t> before = f.disk.Bytes();

    // The first record moves: within the first leaf, or past every key.
    auto& [p, r] = added.front();
    Record changed = r;
    PutBE(changed, 0, c.splits ? 5000 : 15, 4);
    RECORDPOS pos{0, p, kNoIndexPos, 1};
    uint8_t bits[32] = {};
    EXPECT_EQ(RecordFile::Status([&] { return e.UpdateRecord(0, changed.data(), &pos, 0, bits); }), c.status);
    if (c.status == 0) {
      r = changed;
      EXPECT_EQ(bits[0], 1u << kUnique);
      EXPECT_EQ(pages.Cached().index_area_size.load(), area + (c.splits ? 512u : 0u));
    } else {
      EXPECT_EQ(f.disk.Bytes(), before);
      EXPECT_EQ(pages.Cached().index_area_size.load(), area);
    }
    EXPECT_EQ(e.Tree()->WalkIndexTree(kUnique, e.Tree()->RootPosition(kUnique), e.IndexBlockLimit(kUnique)),
              added.size());
    Record buffer(kRecordLength);
    for (const auto& [q, expected] : added) {
      RECORDPOS at;
      ASSERT_EQ(e.SetRecordPos(kUnique, q, buffer.data(), &at), 0);
      EXPECT_EQ(buffer, expected);
    }
  }
}

TEST(UpdateRecord, AnUpdateRefusedForRoomChangesNoByte) {
  // A full file whose key changes split blocks until no block is left for
  // the index area.
  RecordFile f(RecordDescription(0x60000, 40000));
  CZVLOCAL& e = f.e();
  std::vector<std::pair<uint32_t, Record>> added;
  for (uint32_t k = 0;; ++k) {
    Record r = MakeRecord(k * 2 + 1, static_cast<uint16_t>(k % 3), 0, "", 0);
    RECORDPOS pos;
    if (RecordFile::Status([&] { return e.WriteRecord(0, r.data(), &pos, nullptr, 0); }) != 0) break;
    added.emplace_back(pos.record, r);
  }
  ASSERT_GT(added.size(), 10u);
  // Room for one more index block, not two.
  ZorvikCore::PageLayer& pages = *e.Pages();
  pages.SetDataEnd(pages.Cached().data_end.load() + (e.GetBaseFree() - 3100));
  int refused = 0;
  // Every second record moves past the others, so that the leaves it
  // leaves keep entries and the moved keys need blocks of their own.
  for (int round = 0; round < 20 && refused == 0; ++round) {
    for (size_t i = static_cast<size_t>(round % 2); i < added.size(); i += 2) {
      auto& [p, r] = added[i];
      Record changed = r;
      PutBE(changed, 0, testdb::Get32(r, 0) + 100001, 4);
      PutBE(changed, 4, static_cast<uint16_t>(7 + round), 2);
      const std::vector<uint8_t> before = f.disk.Bytes();
      RECORDPOS pos{0, p, kNoIndexPos, 1};
      uint8_t bits[32] = {};
      const short s = RecordFile::Status([&] { return e.UpdateRecord(0, changed.data(), &pos, 0, bits); });
      if (s == 0) {
        r = changed;
        continue;
      }
      ASSERT_TRUE(s == ZorvikCore::kErrDossierFull || s == ZorvikCore::kErrNoCellRoom) << s;
      EXPECT_EQ(f.disk.Bytes(), before);
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  Record buffer(kRecordLength);
  for (const auto& [p, r] : added) {
    RECORDPOS pos;
    ASSERT_EQ(e.SetRecordPos(kDuplicates, p, buffer.data(), &pos), 0);
    EXPECT_EQ(buffer, r);
  }
}

}  // namespace
