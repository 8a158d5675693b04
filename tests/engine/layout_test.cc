// Header layouts worked out by hand for the sample description (two files,
// three indexes, four size classes, five vracs, two auxiliary fields), read
// back through the engine.
#include <gtest/gtest.h>

#include "engine/header_disk.h"
#include "engine/versions.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "foundation/header_layout.h"
#include "foundation/table_layouts.h"
#include "tests/engine/page_harness.h"
#include "tools/builders/database_builder.h"

namespace {

using namespace ZorvikCore;

struct Golden {
  uint32_t version;
  uint32_t file_desc, index_desc, size_class, record_count, vrac;
  uint32_t aux_index, aux_def, base_link, site, subscription;
  uint32_t state, data_start, file_size;
  uint16_t vracs;
  uint32_t roots[3];  // byte offsets of the three roots
};

// 0x20003: header 48; files 2x56 = 112; indexes 3x34 = 102; classes 4x6;
// counts 2x2; seven vracs 7x6 = 42; state 20 at 332 -> data at 352. Size:
// 352 + 3x512 + 10000 = 11888, rounded up to 12288. Roots at 12288 - 1536,
// - 1024, - 512.
// 0x30004: header 66; files 2x72 = 144; indexes 3x68 = 204; classes 24;
// counts 8; vracs 30; aux index 8; definitions 2x38 = 76; state 20 at 560.
// 580 + 1536 + 10000 = 12116 -> 12288.
// 0x40000: header 70, as 0x30004 up to the definitions (ending at 564),
// base links 8448, state 24 at 9012 -> 9036. 20572 -> 20992.
// 0x60000: header 78; definitions 2x48 = 96 at 496; base links at 592; sites
// 8704 at 9040; subscriptions 2040 at 17744; state 52 at 19784 -> 19836.
// 31372 -> 31744.
// 0x70000: as 0x60000 with 38-byte file layouts: files 2x38 = 76 at 78.
const Golden kGolden[] = {
    {0x20003, 48, 160, 262, 286, 290, 0, 0, 0, 0, 0, 332, 352, 12288, 7, {10752, 11264, 11776}},
    {0x30004, 66, 210, 414, 438, 446, 476, 484, 0, 0, 0, 560, 580, 12288, 5, {10752, 11264, 11776}},
    {0x40000, 70, 214, 418, 442, 450, 480, 488, 564, 0, 0, 9012, 9036, 20992, 5,
     {19456, 19968, 20480}},
    {0x60000, 78, 222, 426, 450, 458, 488, 496, 592, 9040, 17744, 19784, 19836, 31744, 5,
     {30208, 30720, 31232}},
    {0x70000, 78, 154, 358, 382, 390, 420, 428, 524, 8972, 17676, 19716, 19768, 31744, 5,
     {30208, 30720, 31232}},
};

TEST(GoldenLayout, BuilderAndEngineAgreeWithTheHandComputedOffsets) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(testing::Message() << std::hex << g.version);
    testdb::Database db(testdb::SampleDescription(g.version));
    const testdb::Layout& l = db.layout();
    EXPECT_EQ(l.state, g.state);
    EXPECT_EQ(l.data_start, g.data_start);
    EXPECT_EQ(l.file_size, g.file_size);

    testdb::PageHarness h(db.bytes());
    const DOSSIERHEADER& hd = h.tables.header;
    EXPECT_EQ(hd.version, g.version);
    EXPECT_EQ(hd.file_size, g.file_size);
    EXPECT_EQ(hd.file_count, 2);
    EXPECT_EQ(hd.index_count, 3);
    EXPECT_EQ(hd.size_class_count, 4);
    EXPECT_EQ(hd.vrac_count, g.vracs);
    EXPECT_EQ(hd.file_desc_offset, g.file_desc);
    EXPECT_EQ(hd.index_desc_offset, g.index_desc);
    EXPECT_EQ(hd.size_class_offset, g.size_class);
    EXPECT_EQ(hd.record_count_offset, g.record_count);
    EXPECT_EQ(hd.vrac_offset, g.vrac);
    EXPECT_EQ(hd.aux_index_offset, g.aux_index);
    EXPECT_EQ(hd.aux_def_offset, g.aux_def);
    EXPECT_EQ(hd.base_link_offset, g.base_link);
    EXPECT_EQ(hd.site_offset, g.site);
    EXPECT_EQ(hd.subscription_offset, g.subscription);
    EXPECT_EQ(hd.state_offset, g.state);
    EXPECT_EQ(hd.data_start, g.data_start);
    EXPECT_EQ(hd.aux_field_count, g.version >= 0x30002 ? 2 : 0);

    // The initial state.
    EXPECT_EQ(h.page->Cached().data_end.load(), g.data_start);
    EXPECT_EQ(h.page->Cached().index_area_size.load(), 3u * 512);
    EXPECT_EQ(h.page->Cached().free_block_head, 0u);

    // Each root is an empty leaf at its fixed place.
    for (int i = 0; i < 3; ++i) {
      const uint32_t position = (3u - i) * 512;
      EXPECT_EQ(g.file_size - position, g.roots[i]);
      uint8_t block[512];
      EXPECT_EQ(h.page->ReadIndexBlock(position, static_cast<int16_t>(i), block), BlockLayout::kLeaf);
      EXPECT_EQ(LoadU16LE(block + BlockLayout::kUsed), 0);
      EXPECT_EQ(block[BlockLayout::kFlags], IndexBlockFlags(g.version));
    }
  }
}

TEST(GoldenLayout, EveryVersionOpensWithItsDescription) {
  for (uint32_t v : testdb::kAllVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    const testdb::Description d = testdb::SampleDescription(v);
    testdb::Database db(d);
    testdb::PageHarness h(db.bytes());
    const DossierTables& t = h.tables;
    ASSERT_EQ(t.files.size(), 2u);
    ASSERT_EQ(t.indexes.size(), 3u);
    EXPECT_EQ(t.files[0].record_length, 40);
    EXPECT_EQ(t.files[1].record_length, 100);
    EXPECT_EQ(t.files[1].long_fields[0].max_length, 20);
    EXPECT_EQ(t.files[1].long_fields[0].offset, 30);
    EXPECT_EQ(t.files[0].index_count, 2);
    EXPECT_EQ(t.files[0].indexes[1], 1);
    EXPECT_EQ(t.files[1].index_count, 1);
    EXPECT_EQ(t.files[1].indexes[0], 2);
    EXPECT_EQ(t.indexes[1].last_segment, 1);
    EXPECT_EQ(t.indexes[1].segments[1].offset, 14);
    EXPECT_EQ(t.indexes[1].segments[0].length, 10);
    EXPECT_EQ(t.indexes[1].segments[0].type, 16);
    // Flags are stored from 0x30001.
    EXPECT_EQ(t.indexes[2].flags, v >= 0x30001 ? 0x11 : 0);
    ASSERT_EQ(t.size_classes.size(), 4u);
    EXPECT_EQ(t.size_classes[3].capacity, 1024);
    EXPECT_EQ(t.header.vrac_count, v >= 0x30001 ? 5 : 7);
    EXPECT_EQ(t.header.description_version, v >= 0x30000 ? 0x00010002u : 0u);
    EXPECT_EQ(t.header.description_byte, 0x11);
    if (v >= 0x30002) {
      ASSERT_EQ(t.aux_index.size(), 2u);
      EXPECT_EQ(t.aux_index[1].first, 0);
      EXPECT_EQ(t.aux_index[1].count, 2);
      EXPECT_EQ(t.aux_total, 2);
      const uint8_t* def = t.aux_defs.data() + 48;
      EXPECT_EQ(LoadU16LE(def + 0), 4);
      EXPECT_EQ(LoadU16LE(def + 4), 2);
      EXPECT_STREQ(reinterpret_cast<const char*>(def + 6), "Count");
      // The formula fields exist from 0x60000; earlier definitions widen with zeros.
      EXPECT_EQ(LoadU32LE(t.aux_defs.data() + 40), v >= 0x60000 ? 0x41424344u : 0u);
    } else {
      EXPECT_TRUE(t.aux_index.empty());
      EXPECT_EQ(t.aux_total, 0);
    }
  }
}

TEST(HeaderDisk, ToDiskGivesTheStoredHeaderBack) {
  for (uint32_t v : testdb::kAllVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    testdb::Database db(testdb::SampleDescription(v));
    DOSSIERHEADER h;
    HeaderFromDisk(h, db.bytes().data());
    uint8_t out[HeaderLayout::kSize];
    HeaderToDisk(out, h);
    EXPECT_TRUE(std::equal(out, out + HeaderLayout::kSize, db.bytes().begin()));
    // Completing fills what the version lacks, from the fields it has.
    CompleteHeader(h);
    EXPECT_EQ(h.index_count, 3);
    if (v < 0x30002) {
      EXPECT_EQ(h.aux_def_offset, 0u);
    }
    if (v < 0x40000) {
      EXPECT_EQ(h.base_link_offset, 0u);
    }
    if (v < 0x60000) {
      EXPECT_EQ(h.subscription_offset, 0u);
    }
  }
}

TEST(HeaderDisk, IndexCountComesFromTheByteBefore30002AndTheWordAfter) {
  for (uint32_t v : {0x30001u, 0x30002u}) {
    testdb::Database db(testdb::SampleDescription(v));
    // Disagreeing byte and word: each version reads its own.
    db.Put8(HeaderLayout::kIndexCountByte, 3);
    if (v == 0x30002) db.Put8(HeaderLayout::kIndexCountByte, 9);
    testdb::FaultPlanStorage s(db.bytes());
    EXPECT_EQ(ReadDossierHeader(s).index_count, 3) << std::hex << v;
  }
}

TEST(PageLayer, Version20003KeepsSixteenBitCountsAndSevenVracs) {
  testdb::Database db(testdb::SampleDescription(0x20003));
  db.Put16(db.layout().record_count + RecordCountLayout::kOldSize, 0x1234);
  testdb::PageHarness h(db.bytes());
  EXPECT_EQ(h.page->GetRecordCount(1), 0x1234u);
  h.page->SetRecordCount(0, 0xBEEF);
  EXPECT_EQ(testdb::Get16(h.storage.bytes, db.layout().record_count), 0xBEEF);
  EXPECT_EQ(testdb::Get16(h.storage.bytes, db.layout().record_count + RecordCountLayout::kOldSize), 0x1234) << "its neighbour stays";
  EXPECT_EQ(GuardedStatus([&] { h.page->GetVracLength(6); }), 0);
  EXPECT_EQ(GuardedStatus([&] { h.page->GetVracLength(7); }), kErrBadVracNumber);
}

}  // namespace
