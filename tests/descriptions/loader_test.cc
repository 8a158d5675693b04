// The description loader: normalised headers and widened descriptors, from
// hand-written resources and from built ones of every version, and the
// refusal of what it cannot read.
#include <gtest/gtest.h>

#include <cstring>

#include "../scratch_dir.h"
#include "desc_fixture.h"
#include "descriptions/desc_loader.h"
#include "descriptions/desc_versions.h"
#include "engine/global_handle.h"
#include "engine/versions.h"
#include "foundation/descriptor_layouts.h"
#include "golden_resources.h"
#include "tools/builders/description_builder.h"

namespace {

using descbuild::Get16;
using descbuild::Get32;
using ZorvikDesc::LoadDescFiles;
using ZorvikDesc::LoadDescHeader;
using ZorvikDesc::LoadDescIndexes;

constexpr uint16_t kId = 7;

// Copies as many bytes as MemSize reports, not a size worked out from the header, so a block of
// the wrong length fails the comparisons below. The copy outlives the lock and the later MemFree.
std::vector<uint8_t> BlockBytes(platform::MemHandle h) {
  ZorvikCore::CGLOBALLOCK lock(h);
  const auto* p = static_cast<const uint8_t*>(lock.GetPtr());
  return std::vector<uint8_t>(p, p + platform::MemSize(h));
}

struct Loaded {
  short header_status = 0, index_status = 0, file_status = 0;
  DOSSIERHEADER header;
  std::vector<uint8_t> indexes, files;
};

class DescLoader : public zvtest::ScratchDir {
 protected:
  // Runs the three loaders whatever the first one returns, so a refusal can be checked for each of
  // them. The counter n_ gives each module its own file name, as the truncation test loads
  // hundreds of them.
  Loaded Load(const std::vector<uint8_t>& zorv) {
    auto module = descbuild::WriteModule(At("d" + std::to_string(n_++) + ".res"), {{"ZORV", zorv}}, kId);
    Loaded out;
    out.header_status = LoadDescHeader(module.get(), kId, &out.header);
    platform::MemHandle ix = nullptr, fx = nullptr;
    out.index_status = LoadDescIndexes(module.get(), kId, &ix);
    out.file_status = LoadDescFiles(module.get(), kId, &fx);
    if (ix) out.indexes = BlockBytes(ix);
    if (fx) out.files = BlockBytes(fx);
    // Status 0 must come with a block and any other status with a null handle, which also catches
    // a loader that fails after handing out a block.
    EXPECT_EQ(ix == nullptr, out.index_status != 0);
    EXPECT_EQ(fx == nullptr, out.file_status != 0);
    platform::MemFree(ix);
    platform::MemFree(fx);
    return out;
  }
  int n_ = 0;
};

// A widened index description as bytes: file, last segment, flags, segments.
std::vector<uint8_t> WideIndex(uint8_t file, uint16_t flags, std::vector<descbuild::Segment> segs) {
  // Four bytes and sixteen 4-byte segments make 68; unused segments stay zero. The list must hold
  // 1 to 16 segments: an empty one would store 255 as the last segment, and a seventeenth would be
  // written past the end. Segments {0, 4, 1} and {4, 10, 0} store 1 in byte 1 and fill bytes 4 to
  // 11.
  std::vector<uint8_t> e(68, 0);
  e[0] = file;
  e[1] = static_cast<uint8_t>(segs.size() - 1);
  descbuild::Put16(e, 2, flags);
  for (size_t s = 0; s < segs.size(); ++s) {
    descbuild::Put16(e, 4 + 4 * s, segs[s].offset);
    e[6 + 4 * s] = segs[s].length;
    e[7 + 4 * s] = segs[s].type;
  }
  return e;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(DescLoader, Golden20003CompletesTheHeaderAndWidensBoth) {
  const std::vector<uint8_t> zorv = golden::Zorv20003();
  // 178 is 48 for the header, 56 for the file, 2 * 34 for the indexes and 6 for the size class;
  // the offsets expected below are the running sums 48, 104, 172 and 178.
  ASSERT_EQ(zorv.size(), 178u);
  const Loaded r = Load(zorv);
  ASSERT_EQ(r.header_status, 0);
  const DOSSIERHEADER& h = r.header;
  EXPECT_EQ(h.version, 0x20003u);
  EXPECT_EQ(h.creator, 0x11111111u);
  EXPECT_EQ(h.file_type, 0x22222222u);
  EXPECT_EQ(h.file_size, 0x10000u);
  EXPECT_EQ(h.file_count, 1);
  EXPECT_EQ(h.index_count_byte, 2);
  EXPECT_EQ(h.size_class_count, 1);
  EXPECT_EQ(h.description_byte, 7);
  EXPECT_EQ(h.file_desc_offset, 48u);
  EXPECT_EQ(h.index_desc_offset, 104u);
  EXPECT_EQ(h.size_class_offset, 172u);
  EXPECT_EQ(h.record_count_offset, 178u);
  EXPECT_EQ(h.vrac_offset, 0x44444444u);
  EXPECT_EQ(h.state_offset, 0x55555555u);
  EXPECT_EQ(h.description_version, 0u);
  // This header ends at 48 and so has no room for a vrac count at +52; the expected count equals
  // the description byte.
  EXPECT_EQ(h.vrac_count, 7);
  EXPECT_EQ(h.index_count, 2);
  EXPECT_EQ(h.aux_field_count, 0);
  EXPECT_EQ(h.aux_def_offset, 0u);
  // +62 keeps the bytes copied from the resource: the file description's.
  EXPECT_EQ(h.aux_index_offset, 0x0006000Cu);
  EXPECT_EQ(h.base_link_offset, 0u);
  EXPECT_EQ(h.site_offset, 0u);
  EXPECT_EQ(h.subscription_offset, 0u);

  ASSERT_EQ(r.index_status, 0);
  EXPECT_EQ(r.indexes, Concat({WideIndex(0, 0, {{0, 4, 1}, {4, 10, 0}}), WideIndex(0, 0, {{14, 2, 3}})}));
  ASSERT_EQ(r.file_status, 0);
  // The 56-byte description grows to 72 because its sixteen index numbers go from one byte to two:
  // 00 01 becomes 00 00 01 00. The 40 bytes before them stay as they were. Bytes 14 to 17, 0C 00
  // 06 00, are what +62 of the header showed above, since 48 + 14 = 62.
  EXPECT_EQ(r.files, golden::Hex("14 00 02 00  0A 00 08 00  00 00 00 00  05 00 0C 00  06 00 10 00  0*20"
                                 " 00 00 01 00 0*28"));
}

TEST_F(DescLoader, Golden30001KeepsFlagsAndCountsIndexesFromTheByte) {
  const std::vector<uint8_t> zorv = golden::Zorv30001();
  ASSERT_EQ(zorv.size(), 158u);
  const Loaded r = Load(zorv);
  ASSERT_EQ(r.header_status, 0);
  const DOSSIERHEADER& h = r.header;
  EXPECT_EQ(h.version, 0x30001u);
  EXPECT_EQ(h.file_desc_offset, 54u);
  EXPECT_EQ(h.index_desc_offset, 110u);
  EXPECT_EQ(h.size_class_offset, 146u);
  EXPECT_EQ(h.record_count_offset, 158u);
  EXPECT_EQ(h.description_version, 0x10002u);
  EXPECT_EQ(h.vrac_count, 3);
  EXPECT_EQ(h.index_count, 1);
  EXPECT_EQ(h.aux_field_count, 0);
  EXPECT_EQ(h.aux_def_offset, 0u);
  // The file description starts at 54 here, so +62 falls on its bytes 8 to 11, 0B 00 0C 00.
  EXPECT_EQ(h.aux_index_offset, 0x000C000Bu);
  EXPECT_EQ(h.base_link_offset, 0u);
  ASSERT_EQ(r.index_status, 0);
  EXPECT_EQ(r.indexes, WideIndex(0, 3, {{0, 4, 2}, {4, 12, 0}}));
  ASSERT_EQ(r.file_status, 0);
  EXPECT_EQ(r.files, golden::Hex("30 00 01 00  20 00 10 00  0B 00 0C 00  0*28  00 00 0*30"));
}

TEST_F(DescLoader, Golden60000TakesEveryFieldAsItIs) {
  const std::vector<uint8_t> zorv = golden::Zorv60000();
  // 432 is 78 + 2 * 72 + 3 * 68 + 6. Descriptors of this version already have the widest form, so
  // the loaded blocks must equal the resource's own bytes from 78 to 222 and from 222 to 426.
  ASSERT_EQ(zorv.size(), 432u);
  const Loaded r = Load(zorv);
  ASSERT_EQ(r.header_status, 0);
  const DOSSIERHEADER& h = r.header;
  EXPECT_EQ(h.file_desc_offset, 78u);
  EXPECT_EQ(h.index_desc_offset, 222u);
  EXPECT_EQ(h.size_class_offset, 426u);
  EXPECT_EQ(h.record_count_offset, 432u);
  EXPECT_EQ(h.vrac_offset, 0x04030201u);
  EXPECT_EQ(h.state_offset, 0x08070605u);
  EXPECT_EQ(h.description_version, 9u);
  EXPECT_EQ(h.vrac_count, 5);
  EXPECT_EQ(h.index_count, 3);
  EXPECT_EQ(h.aux_field_count, 2);
  EXPECT_EQ(h.aux_def_offset, 0x44332211u);
  EXPECT_EQ(h.aux_index_offset, 0x88776655u);
  EXPECT_EQ(h.base_link_offset, 0xCCBBAA99u);
  EXPECT_EQ(h.site_offset, 1u);
  EXPECT_EQ(h.subscription_offset, 2u);
  ASSERT_EQ(r.index_status, 0);
  EXPECT_EQ(r.indexes, std::vector<uint8_t>(zorv.begin() + 222, zorv.begin() + 426));
  ASSERT_EQ(r.file_status, 0);
  EXPECT_EQ(r.files, std::vector<uint8_t>(zorv.begin() + 78, zorv.begin() + 222));
}

// Every library version, from the builder: the header the format implies
// and the descriptors in their widest form.
TEST_F(DescLoader, BuiltDescriptionsOfEveryVersion) {
  for (uint32_t v : descbuild::kLibraryVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    const descbuild::Description d = descbuild::SampleDescription(v);
    const Loaded r = Load(descbuild::Build(d).zorv);
    ASSERT_EQ(r.header_status, 0);
    const DOSSIERHEADER& h = r.header;
    const uint32_t files = static_cast<uint32_t>(d.files.size()), indexes = static_cast<uint32_t>(d.indexes.size());
    EXPECT_EQ(h.version, v);
    EXPECT_EQ(h.creator, d.creator);
    EXPECT_EQ(h.file_size, d.file_size);
    // The tables follow one another without gaps: each offset is the previous one plus entry size
    // times count, and record_count_offset is the end of the size classes at 6 bytes each.
    EXPECT_EQ(h.file_desc_offset, static_cast<uint32_t>(ZorvikCore::HeaderLength(v)));
    EXPECT_EQ(h.index_desc_offset, h.file_desc_offset + static_cast<uint32_t>(ZorvikDesc::FileDescSize(v)) * files);
    EXPECT_EQ(h.size_class_offset,
              h.index_desc_offset + static_cast<uint32_t>(ZorvikDesc::IndexDescSize(v)) * indexes);
    EXPECT_EQ(h.record_count_offset, h.size_class_offset + 6 * d.size_classes.size());
    EXPECT_EQ(h.vrac_offset, 0x44444444u);
    EXPECT_EQ(h.state_offset, 0x55555555u);
    EXPECT_EQ(h.description_version, d.description_version);
    EXPECT_EQ(h.vrac_count, v <= 0x30000 ? 7 : d.vracs.size());
    EXPECT_EQ(h.index_count, indexes);
    EXPECT_EQ(h.aux_field_count, v >= 0x30002 ? d.aux.size() : 0u);
    // A field is expected as 0 below the version that brings it in: 0x30002 for the auxiliary
    // ones, 0x40000 for base links, 0x60000 for sites and subscriptions.
    EXPECT_EQ(h.aux_def_offset, v >= 0x30002 ? 0x5858A0A0u : 0u);
    EXPECT_EQ(h.base_link_offset, v >= 0x40000 ? 0x6666C0C0u : 0u);
    EXPECT_EQ(h.site_offset, v >= 0x60000 ? 0x7070D0D0u : 0u);
    EXPECT_EQ(h.subscription_offset, v >= 0x60000 ? 0x7474E0E0u : 0u);

    ASSERT_EQ(r.index_status, 0);
    ASSERT_EQ(r.indexes.size(), 68u * indexes);
    for (size_t i = 0; i < indexes; ++i) {
      const descbuild::Index& ix = d.indexes[i];
      EXPECT_EQ(std::vector<uint8_t>(r.indexes.begin() + 68 * i, r.indexes.begin() + 68 * (i + 1)),
                WideIndex(ix.file, v >= 0x30001 ? ix.flags : 0, ix.segments))
          << "index " << i;
    }
    ASSERT_EQ(r.file_status, 0);
    namespace F = ZorvikCore::FileDescLayout;
    namespace L = ZorvikCore::LongFieldLayout;
    ASSERT_EQ(r.files.size(), size_t{F::kSize72} * files);
    // Runs on across the files, so files with 2 and 1 indexes must hold 0, 1 and then 2. Ending at
    // the number of indexes shows that none is missing or listed twice.
    uint16_t next_index = 0;
    for (size_t f = 0; f < files; ++f) {
      const size_t at = F::kSize72 * f;
      EXPECT_EQ(Get16(r.files, at + F::kRecordLength), d.files[f].record_length);
      for (size_t k = 0; k < d.files[f].long_fields.size(); ++k) {
        const size_t entry = at + F::kLongFields + L::kSize * k;
        EXPECT_EQ(Get16(r.files, entry + L::kMaxLength), d.files[f].long_fields[k].max_length);
        EXPECT_EQ(Get16(r.files, entry + L::kOffset), d.files[f].long_fields[k].offset);
      }
      const uint8_t count = r.files[at + F::kIndexCount];
      for (uint8_t k = 0; k < count; ++k) EXPECT_EQ(Get16(r.files, at + F::kIndexNumbers + 2 * k), next_index++);
    }
    EXPECT_EQ(next_index, indexes);
  }
}

TEST_F(DescLoader, RefusesVersionsTheLibraryDoesNotRead) {
  // 0x30005 lies between versions that are read, so checking just the lowest and highest version
  // would not be enough. The rest of the resource is intact, which leaves the version as the
  // reason for the refusal.
  for (uint32_t v : {0x70000u, 0x30005u, 0x10000u, 0u}) {
    std::vector<uint8_t> zorv = golden::Zorv60000();
    descbuild::Put32(zorv, 0, v);
    const Loaded r = Load(zorv);
    EXPECT_EQ(r.header_status, -2001) << std::hex << v;
    EXPECT_EQ(r.index_status, -2001);
    EXPECT_EQ(r.file_status, -2001);
  }
}

// Every length short of what the header and its tables claim is refused
// without reading past the resource (the sanitizer build watches the reads).
TEST_F(DescLoader, RefusesEveryTruncation) {
  for (const auto& zorv : {golden::Zorv20003(), golden::Zorv30001(), golden::Zorv60000()}) {
    // Goes from an empty resource to one byte short. A loader must check more than its own table:
    // with 177 of the 178 bytes of Zorv20003 the file and index tables are complete and just the
    // size class is cut, yet both loads must fail.
    for (size_t n = 0; n < zorv.size(); ++n) {
      const Loaded r = Load(std::vector<uint8_t>(zorv.begin(), zorv.begin() + n));
      ASSERT_EQ(r.header_status, -2001) << n;
      ASSERT_EQ(r.index_status, -2001) << n;
      ASSERT_EQ(r.file_status, -2001) << n;
    }
  }
}

TEST_F(DescLoader, MissingResourceIsMinus2000) {
  auto module = descbuild::WriteModule(At("other.res"), {{"ZTDS", golden::Ztds20003()}}, kId);
  DOSSIERHEADER h;
  EXPECT_EQ(LoadDescHeader(module.get(), kId, &h), -2000);
  // Starts as a non-null value that is not a real handle, so the null expected below has to come
  // from the loader, which must clear its output even when the resource is missing.
  platform::MemHandle block = reinterpret_cast<platform::MemHandle>(&h);
  EXPECT_EQ(LoadDescIndexes(module.get(), kId, &block), -2000);
  EXPECT_EQ(block, nullptr);
  auto with_zorv = descbuild::WriteModule(At("zorv.res"), {{"ZORV", golden::Zorv20003()}}, kId);
  EXPECT_EQ(LoadDescFiles(with_zorv.get(), kId + 1, &block), -2000);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
