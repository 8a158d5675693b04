// Records, vracs, keys and auxiliary data converted by description through
// a stand-in engine object.
#include <gtest/gtest.h>

#include <functional>

#include "../scratch_dir.h"
#include "desc_fixture.h"
#include "descriptions/desc_conversions.h"
#include "golden_resources.h"
#include "tools/builders/description_builder.h"

namespace {

using desctest::FakeHost;
using desctest::MakeIndex;
using desctest::StatusOf;
using golden::Hex;
using ZorvikDesc::DescConverter;

constexpr uint16_t kId = 3;

class Conversions : public zvtest::ScratchDir {
 protected:
  // A host over a module holding `r`, as the given version opened it.
  FakeHost& Open(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items, uint32_t version) {
    module_ = descbuild::WriteModule(At("m" + std::to_string(n_++) + ".res"), items, kId);
    host_ = FakeHost();
    host_.source = {module_.get(), kId};
    host_.version = version;
    return host_;
  }
  FakeHost& OpenSample(uint32_t version) {
    sample_ = descbuild::SampleDescription(version);
    const descbuild::Resources r = descbuild::Build(sample_);
    Open({{"ZORV", r.zorv}, {"ZTDS", r.ztds}}, version);
    host_ = FakeHost::FromDescription(sample_, {module_.get(), kId});
    return host_;
  }
  DescConverter Converter() const { return DescConverter(host_); }

  std::unique_ptr<platform::ResourceModule> module_;
  FakeHost host_;
  descbuild::Description sample_;
  int n_ = 0;
};

TEST_F(Conversions, GoldenRecordAndVracOf20003) {
  FakeHost& h = Open({{"ZORV", golden::Zorv20003()}, {"ZTDS", golden::Ztds20003()}}, 0x20003);
  h.files[0].record_length = 20;
  h.settings = {1, 1};
  const std::vector<uint8_t> stored = Hex("01 02 03 04  03 41 62 8E 0*6  A0 21  00 05 FF FF");
  std::vector<uint8_t> record = stored;
  ASSERT_EQ(Converter().CvtGetRecord(0, record.data()), 0);
  EXPECT_EQ(record, Hex("04 03 02 01  03 41 62 E9 0*6  01 00  05 00 FF FF"));
  ASSERT_EQ(Converter().CvtSetRecord(0, record.data()), 0);
  EXPECT_EQ(record, stored);

  std::vector<uint8_t> vrac = Hex("12 34 56");
  ASSERT_EQ(Converter().CvtGetVrac(0, vrac.data(), 3), 0);
  EXPECT_EQ(vrac, Hex("34 12 56"));
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetVrac(1, vrac.data(), 3); }), -2376);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetVrac(0, vrac.data(), 1); }), -2001);
  EXPECT_EQ(vrac, Hex("34 12 56"));
}

TEST_F(Conversions, GoldenStampedLayoutWithAComposite) {
  FakeHost& h = Open({{"ZORV", golden::Zorv60000()}, {"ZTDS", golden::Ztds60000()}}, 0x60000);
  h.files[0].record_length = 16;
  h.files[1].record_length = 8;
  h.settings = {1, 3};
  const std::vector<uint8_t> stored = Hex("00 00 01 02  41 8E 00 0*5  00 05 00 06");
  std::vector<uint8_t> record = stored;
  Converter().CvtGetRecord(0, record.data());
  EXPECT_EQ(record, Hex("02 01 00 00  02 41 82 0*5  05 00 06 00"));
  Converter().CvtSetRecord(0, record.data());
  EXPECT_EQ(record, stored);

  const std::vector<uint8_t> stored1 = Hex("00 01 00 02 00 03  A0 21");
  record = stored1;
  Converter().CvtGetRecord(1, record.data());
  EXPECT_EQ(record, Hex("01 00 02 00 03 00  01 00"));
  Converter().CvtSetRecord(1, record.data());
  EXPECT_EQ(record, stored1);
}

// A layout with a wrong stamp for the version does not fit.
TEST_F(Conversions, StampedVersionWithAWrongStampIsRefused) {
  std::vector<uint8_t> ztds = golden::Ztds60000();
  descbuild::Put32(ztds, 0, 0x20000);
  FakeHost& h = Open({{"ZTDS", ztds}}, 0x60000);
  h.files[0].record_length = 16;
  std::vector<uint8_t> record(16, 1);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetRecord(0, record.data()); }), -2001);
  h.version = 0x40000;  // the unstamped form reads the stamp as offsets
  EXPECT_NE(StatusOf([&] { Converter().CvtGetRecord(0, record.data()); }), 0);
  EXPECT_EQ(record, std::vector<uint8_t>(16, 1));
}

// One converter kept across changes of what its plans were built from
// converts every record as a new converter does: a stale plan is never
// used. Each step changes one thing of the key.
TEST_F(Conversions, AKeptPlanIsNeverUsedOnceWhatItWasBuiltFromChanged) {
  const std::vector<uint8_t> stored = Hex("00 00 01 02  41 8E 00 0*5  00 05 00 06  0*4");
  const DescConverter kept(host_);
  const auto open60000 = [&] {
    FakeHost& h = Open({{"ZORV", golden::Zorv60000()}, {"ZTDS", golden::Ztds60000()}}, 0x60000);
    h.files[0].record_length = 16;
    h.settings = {1, 3};
  };
  const struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first", open60000},
      {"the interface kind", [&] { host_.settings.interface_kind = 1; }},
      {"the stored platform", [&] { host_.settings.platform_code = 3; }},
      {"back", [&] { host_.settings = {1, 3}; }},
      {"the file version", [&] { host_.version = 0x40000; }},
      {"the version back", [&] { host_.version = 0x60000; }},
      {"the record length", [&] { host_.files[0].record_length = 20; }},
      {"the resource", [&] { host_.source.id = kId + 1; }},
      {"the resource back", [&] { host_.source.id = kId; }},
      // Closed, and another opened, most often at the same address.
      {"another module", [&] {
         module_.reset();
         FakeHost& h = Open({{"ZORV", golden::Zorv20003()}, {"ZTDS", golden::Ztds20003()}}, 0x20003);
         h.files[0].record_length = 20;
         h.settings = {1, 3};
       }},
      {"the first again", open60000},
      // Of the same version and record length, most often at the same address.
      {"another module of the same form", [&] {
         module_.reset();
         const descbuild::Resources r = descbuild::Build(descbuild::SampleDescription(0x60000));
         FakeHost& h = Open({{"ZORV", r.zorv}, {"ZTDS", r.ztds}}, 0x60000);
         h.files[0].record_length = 16;
         h.settings = {1, 3};
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (const bool get : {true, false}) {
      std::vector<uint8_t> by_kept = stored, by_new = stored;
      const auto run = [&](const DescConverter& c, std::vector<uint8_t>& r) {
        return StatusOf([&] { get ? c.CvtGetRecord(0, r.data()) : c.CvtSetRecord(0, r.data()); });
      };
      EXPECT_EQ(run(kept, by_kept), run(DescConverter(host_), by_new)) << get;
      EXPECT_EQ(by_kept, by_new) << get;
    }
  }
}

TEST_F(Conversions, HostFormAndKind2ChangeNothing) {
  OpenSample(0x60000);
  host_.settings = {3, 2};
  const auto c = Converter();
  EXPECT_TRUE(c.PlanRecord(0).empty());
  EXPECT_TRUE(c.PlanRecord(1).empty());
  EXPECT_TRUE(c.PlanVrac(0, 36).empty());
  EXPECT_TRUE(c.PlanAuxData(0).empty());
  for (int16_t i = 0; i < 5; ++i) EXPECT_TRUE(c.PlanKey(i).empty());
  EXPECT_TRUE(c.PlanRecordKeys(0, 0, true).empty());
}

// The sample's records in stored form round-trip under every kind, in every
// description version.
TEST_F(Conversions, SampleRecordsRoundTripInEveryVersionAndKind) {
  std::vector<uint8_t> customer = Hex(
      "00 00 30 39"                                  // Code
      " 06 4D 8E 6C 61 6E 67 0*14"                   // Name, 21 bytes
      " A0 21  41"                                   // Born, Grade
      " 40 09 21 FB 54 44 2D 18"                     // Balance
      " 00 02 00 00 01 00  FF FE 00 00 00 10"        // Lines, two elements
      " 4E 6F 8E 6C 00 0*7"                          // Memo, C string of 12
      " 00 2A"                                       // Flags
      " 03 41 42 43 0*6");                           // Secret, before scrambling
  {
    ZorvikDesc::Plan scramble;
    ZorvikDesc::PlanFieldElement(scramble, {1, 0}, 17, 62, 10, -2001);
    ZorvikDesc::ApplySet(scramble, customer.data());
  }
  const std::vector<uint8_t> order = [] {
    std::vector<uint8_t> o = Hex("00 00 00 07  00 00 30 39  00 04 54 8E 78 74 00");
    o.resize(308, 0);
    return o;
  }();
  for (uint32_t v : descbuild::kLibraryVersions) {
    OpenSample(v);
    for (int16_t kind : {1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << std::hex << v << " kind " << kind);
      host_.settings = {1, kind};
      for (const auto& [file, stored] : {std::pair{int16_t{0}, customer}, std::pair{int16_t{1}, order}}) {
        std::vector<uint8_t> record = stored;
        Converter().CvtGetRecord(file, record.data());
        EXPECT_NE(record, stored);
        Converter().CvtSetRecord(file, record.data());
        EXPECT_EQ(record, stored);
      }
    }
  }
}

TEST_F(Conversions, CompositeOfTwoElementsConvertsEachMember) {
  descbuild::Description d = descbuild::SampleDescription(0x50000);
  d.types = {{"Outer", 0, {{"Pairs", 2, 6, 2, -1}}},
             {"Inner", 0, {{"A", 0, 2, 1, 1}, {"B", 2, 2, 1, 1}, {"C", 4, 2, 1, 1}}}};
  d.files = {{14, {}, 0, 1}};
  d.indexes = {{"I", 0, 0, {{2, 2, 1}}}};
  const descbuild::Resources r = descbuild::Build(d);
  FakeHost& h = Open({{"ZTDS", r.ztds}}, 0x50000);
  h.files[0].record_length = 14;
  const ZorvikDesc::Plan plan = Converter().PlanRecord(0);
  ASSERT_EQ(plan.size(), 6u);
  for (size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].at, 2 + 2 * i);
    EXPECT_EQ(plan[i].op, ZorvikDesc::Op::kSwap16);
  }
}

// Layouts nested 16 deep are read; one more level, or a type that contains
// itself, is refused before any byte changes.
TEST_F(Conversions, CompositeNestingIsBounded) {
  const auto nested = [](int depth, bool cycle) {
    descbuild::Description d = descbuild::SampleDescription(0x60000);
    d.types.clear();
    for (int t = 0; t < depth; ++t)
      d.types.push_back({"T", 0, {{"F", 0, 2, 1, static_cast<int16_t>(-(t + 1))}}});
    d.types.push_back({"Leaf", 0, {{"V", 0, 2, 1, cycle ? int16_t{-1} : int16_t{1}}}});
    d.files = {{2, {}, 0, 1}};
    return descbuild::Build(d).ztds;
  };
  for (const auto& [depth, cycle, status] :
       std::vector<std::tuple<int, bool, short>>{{16, false, 0}, {17, false, -2001}, {3, true, -2001}}) {
    FakeHost& h = Open({{"ZTDS", nested(depth, cycle)}}, 0x60000);
    h.files[0].record_length = 2;
    std::vector<uint8_t> record = Hex("12 34");
    EXPECT_EQ(StatusOf([&] { Converter().CvtGetRecord(0, record.data()); }), status) << depth;
    EXPECT_EQ(record, status == 0 ? Hex("34 12") : Hex("12 34")) << depth;
  }
  // A type that is its own member.
  descbuild::Description d = descbuild::SampleDescription(0x60000);
  d.types = {{"Self", 0, {{"Me", 0, 2, 1, 0}}}};
  d.files = {{2, {}, 0, 1}};
  FakeHost& h = Open({{"ZTDS", descbuild::Build(d).ztds}}, 0x60000);
  h.files[0].record_length = 2;
  std::vector<uint8_t> record(2);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetRecord(0, record.data()); }), -2001);
}

TEST_F(Conversions, FieldsOutsideTheRecordAreRefusedWithNothingChanged) {
  OpenSample(0x60000);
  host_.settings = {1, 1};
  host_.files[0].record_length = 71;  // the layout ends at 72
  std::vector<uint8_t> record(71, 0x11);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetRecord(0, record.data()); }), -2001);
  EXPECT_EQ(record, std::vector<uint8_t>(71, 0x11));
  // A composite whose elements run past the vrac.
  std::vector<uint8_t> vrac(35, 0x11);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetVrac(0, vrac.data(), 35); }), -2001);
  EXPECT_EQ(vrac, std::vector<uint8_t>(35, 0x11));
}

TEST_F(Conversions, WithoutADescriptionOnlyKeysAndAuxiliaryDataConvert) {
  OpenSample(0x60000);
  host_.source = {nullptr, 0};
  host_.settings = {1, 1};
  const auto c = Converter();
  EXPECT_TRUE(c.PlanRecord(0).empty());
  EXPECT_TRUE(c.PlanVrac(0, 36).empty());
  EXPECT_FALSE(c.PlanKey(0).empty());
  EXPECT_FALSE(c.PlanRecordKeys(0, 0, true).empty());
  std::vector<uint8_t> aux = Hex("00 00 00 2A  48 8E 00 0*13");
  c.CvtGetAuxData(0, aux.data());
  EXPECT_EQ(aux, Hex("2A 00 00 00  48 E9 00 0*13"));
  c.CvtSetAuxData(0, aux.data());
  EXPECT_EQ(aux, Hex("00 00 00 2A  48 8E 00 0*13"));
}

TEST_F(Conversions, KeysArePackedSegments) {
  OpenSample(0x60000);
  host_.settings = {1, 2};
  std::vector<uint8_t> key = Hex("03 41 42 8E 0*17  00 00 30 39");  // ByName: text of 21, then a long
  key.resize(128, 0);
  const std::vector<uint8_t> stored = key;
  Converter().CvtGetKey(1, key.data());
  std::vector<uint8_t> expect = Hex("41 42 E9 00 0*17  39 30 00 00");
  expect.resize(128, 0);
  EXPECT_EQ(key, expect);
  Converter().CvtSetKey(1, key.data());
  EXPECT_EQ(key, stored);
}

// Code is in two indexes of file 0 and Name's first 11 bytes in a third:
// converting every index's key fields touches each once.
TEST_F(Conversions, SharedAndOverlappingKeyFieldsConvertOnce) {
  OpenSample(0x60000);
  host_.settings = {1, 1};
  // A temporary index over the same Code field, and one over another file.
  host_.indexes[-1] = MakeIndex(0, {{0, 4, 2}});
  host_.indexes[-2] = MakeIndex(1, {{0, 4, 2}});
  host_.temp_indexes = {-1, -2};
  const ZorvikDesc::Plan plan = Converter().PlanRecordKeys(0, 0, true);
  ASSERT_EQ(plan.size(), 3u);  // Code, Name, Born
  EXPECT_EQ(plan[0].at, 0u);
  EXPECT_EQ(plan[1].at, 4u);
  EXPECT_EQ(plan[1].max, 20u);  // the description's Name field, not the 255 of a record
  EXPECT_EQ(plan[2].at, 25u);

  std::vector<uint8_t> record(72, 0);
  const std::vector<uint8_t> head = Hex("00 00 30 39  03 41 42 8E 0*17  A0 21");
  std::copy(head.begin(), head.end(), record.begin());
  const std::vector<uint8_t> stored = record;
  Converter().CvtGetRecordKeys(0, 0, record.data(), true);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 27),
            Hex("39 30 00 00  03 41 42 E9 0*17  01 00"));
  Converter().CvtSetRecordKeys(0, 0, record.data(), true);
  EXPECT_EQ(record, stored);

  // Segments of one index that overlap: the first decides.
  host_.indexes[-3] = MakeIndex(0, {{0, 4, 2}, {2, 2, 1}, {0, 2, 1}});
  EXPECT_EQ(Converter().PlanRecordKeys(0, -3, false).size(), 1u);
  // With the skip rule, what the file's first indexes cover is left alone.
  EXPECT_EQ(Converter().PlanRecordKey(0, 1, host_.indexes[1], true).size(), 1u);   // Name only
  EXPECT_EQ(Converter().PlanRecordKey(0, 0, host_.indexes[1], true).size(), 2u);
}

// Text in a record ends with its field, or with the record when the
// description does not place one there.
TEST_F(Conversions, KeyTextInARecordIsBounded) {
  OpenSample(0x60000);
  host_.settings = {1, 1};
  std::vector<uint8_t> record(72, 0x8E);
  record[4] = 0xFF;  // Name claims 255 characters
  Converter().CvtGetRecordKeys(0, 1, record.data(), false);
  EXPECT_EQ(record[24], 0xE9);  // the last byte of Name
  EXPECT_EQ(record[25], 0x8E);  // Born is not text

  host_.source = {nullptr, 0};
  std::vector<uint8_t> exact(72, 0x8E);
  exact[4] = 0xFF;
  Converter().CvtGetRecordKeys(0, 1, exact.data(), false);  // the sanitizer build checks the end
  EXPECT_EQ(exact[71], 0xE9);
}

// A temporary file has no layout: its records convert by the key fields of
// its indexes.
TEST_F(Conversions, TemporaryFileRecordsConvertTheirKeyFields) {
  OpenSample(0x60000);
  host_.settings = {1, 2};
  host_.files[-1] = {10, {-4}, {}};
  host_.indexes[-4] = MakeIndex(-1, {{0, 2, 1}, {2, 8, 0}});
  host_.indexes[-5] = MakeIndex(-1, {{2, 4, 2}});  // overlaps the text
  host_.temp_indexes = {-4, -5};
  const std::vector<uint8_t> stored = Hex("00 07  02 41 8E 0*5");
  std::vector<uint8_t> record = stored;
  Converter().CvtGetRecord(-1, record.data());
  EXPECT_EQ(record, Hex("07 00  41 E9 00 0*5"));
  Converter().CvtSetRecord(-1, record.data());
  EXPECT_EQ(record, stored);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetRecord(-9, record.data()); }), -2426);
}

TEST_F(Conversions, BadIndexDescriptorsAreRefused) {
  OpenSample(0x60000);
  host_.settings = {1, 1};
  host_.indexes[-1] = MakeIndex(0, {{70, 4, 2}});  // past the 72-byte record
  std::vector<uint8_t> record(72, 0);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetRecordKeys(0, -1, record.data(), false); }), -2017);
  host_.indexes[-2] = MakeIndex(0, {{0, 100, 0}, {100, 40, 0}});  // longer than a key
  std::vector<uint8_t> key(128, 0);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetKey(-2, key.data()); }), -2017);
  EXPECT_EQ(StatusOf([&] { Converter().CvtGetKey(-3, key.data()); }), -2374);
}

}  // namespace
