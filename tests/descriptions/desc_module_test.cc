// One description, packed by each tool that makes modules, loads to the same
// header, descriptors and layout as the builder's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scratch_dir.h"
#include "desc_fixture.h"
#include "descriptions/desc_conversions.h"
#include "descriptions/desc_loader.h"
#include "engine/global_handle.h"
#include "tools/builders/description_builder.h"

namespace {

// The embedded resources and the packed files must carry this identifier, since LoadAll looks for
// it in whichever module it is given.
constexpr uint16_t kId = 5;

// Holds copies, so that two modules can be compared after their blocks are freed.
struct Loaded {
  std::vector<uint64_t> header;
  std::vector<uint8_t> indexes, files, ztds, record;
};

std::vector<uint8_t> TakeBlock(platform::MemHandle h) {
  std::vector<uint8_t> out;
  {
    // The inner scope ends the lock before MemFree gives the block back.
    ZorvikCore::CGLOBALLOCK lock(h);
    const auto* p = static_cast<const uint8_t*>(lock.GetPtr());
    out.assign(p, p + platform::MemSize(h));
  }
  platform::MemFree(h);
  return out;
}

Loaded LoadAll(ZorvikDesc::DescModule module) {
  Loaded out;
  DOSSIERHEADER h;
  // EXPECT is used because a failing ASSERT returns without a value, which a function returning
  // Loaded does not allow; a failure is recorded and loading goes on.
  EXPECT_EQ(ZorvikDesc::LoadDescHeader(module, kId, &h), 0);
  out.header = {h.version, h.creator, h.file_type, h.file_size, h.file_count, h.index_count_byte,
                h.size_class_count, h.description_byte, h.data_start, h.file_desc_offset, h.index_desc_offset,
                h.size_class_offset, h.record_count_offset, h.vrac_offset, h.state_offset,
                h.description_version, h.vrac_count, h.index_count, h.aux_field_count, h.aux_def_offset,
                h.aux_index_offset, h.base_link_offset, h.site_offset, h.subscription_offset};
  platform::MemHandle block = nullptr;
  EXPECT_EQ(ZorvikDesc::LoadDescIndexes(module, kId, &block), 0);
  if (block) out.indexes = TakeBlock(block);
  EXPECT_EQ(ZorvikDesc::LoadDescFiles(module, kId, &block), 0);
  if (block) out.files = TakeBlock(block);
  const auto ztds = ZorvikDesc::FindDescResource(module, "ZTDS", kId);
  out.ztds.assign(ztds.begin(), ztds.end());

  // A record converted through the module's layout.
  desctest::FakeHost host =
      desctest::FakeHost::FromDescription(descbuild::SampleDescription(0x60000), {module, kId});
  host.settings = {1, 1};
  // 72 is the record length of file 0 in the sample, and bytes 4 and 5 are the first two of its
  // Name field, so the 0x8E there shows whether the text was converted.
  out.record.assign(72, 0);
  out.record[4] = 3;
  out.record[5] = 0x8E;
  ZorvikDesc::DescConverter(host).CvtGetRecord(0, out.record.data());
  return out;
}

class DescModules : public zvtest::ScratchDir {};

TEST_F(DescModules, EveryPackedFormLoadsAlike) {
  const descbuild::Resources r = descbuild::Build(descbuild::SampleDescription(0x60000));
  const auto reference_module = descbuild::WriteModule(At("reference.res"), r, kId);
  const Loaded reference = LoadAll(reference_module.get());
  // The reference is held against the builder's own bytes before other forms are held against it.
  // Byte 5 going from 0x8E to 0xE9 then shows that the conversion ran, so that equal records are
  // not merely untouched ones.
  ASSERT_EQ(reference.ztds, r.ztds);
  EXPECT_EQ(reference.record[5], 0xE9);

  // Embedded in this program: the null module.
  const Loaded embedded = LoadAll(nullptr);
  EXPECT_EQ(embedded.header, reference.header);
  EXPECT_EQ(embedded.indexes, reference.indexes);
  EXPECT_EQ(embedded.files, reference.files);
  EXPECT_EQ(embedded.ztds, reference.ztds);
  EXPECT_EQ(embedded.record, reference.record);

  std::vector<std::string> paths = {ZV_DESC_PACKED};
  // An empty string stands for a form that was not built; its first character is the closing zero.
  if (*ZV_DESC_WINDRES) paths.push_back(ZV_DESC_WINDRES);
  if (*ZV_DESC_DLL) paths.push_back(ZV_DESC_DLL);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::unique_ptr<platform::ResourceModule> module;
    // A failed open has to stop the test, because LoadAll takes a null module for the embedded
    // resources and would compare those.
    ASSERT_EQ(platform::ResourceModule::Open(path.c_str(), &module), 0u);
    const Loaded loaded = LoadAll(module.get());
    EXPECT_EQ(loaded.header, reference.header);
    EXPECT_EQ(loaded.indexes, reference.indexes);
    EXPECT_EQ(loaded.files, reference.files);
    EXPECT_EQ(loaded.ztds, reference.ztds);
    EXPECT_EQ(loaded.record, reference.record);
  }
  // This comes last so that the forms that do exist have been compared before the test is reported
  // as skipped.
  if (!*ZV_DESC_WINDRES) GTEST_SKIP() << "no mingw tools: the windres and PE forms were not built";
}

// Lookups are remembered for the module they were made in: a module opened
// after another was closed, most often at the same address, is looked up
// afresh.
TEST_F(DescModules, ALaterModuleIsNeverTakenForAClosedOne) {
  // Of a length of its own, so that a stale answer cannot pass for a fresh one.
  const auto bytes_of = [](int round) { return std::vector<uint8_t>(64 + 8 * round, static_cast<uint8_t>(round)); };
  std::vector<std::string> paths;
  for (int round = 0; round < 8; ++round) {
    paths.push_back(At("module" + std::to_string(round) + ".res"));
    descbuild::WriteModule(paths.back(), {{"ZTDS", bytes_of(round)}}, kId);
  }
  // The module is closed at the end of its round, before the next one opens, which lets the same
  // address be handed out again. Asking twice checks a first lookup and then a repeated one; round
  // 3 must give 88 bytes of 3 both times.
  for (int round = 0; round < 8; ++round) {
    std::unique_ptr<platform::ResourceModule> module;
    ASSERT_EQ(platform::ResourceModule::Open(paths[round].c_str(), &module), 0u);
    for (int again = 0; again < 2; ++again) {
      const auto found = ZorvikDesc::FindDescResource(module.get(), "ZTDS", kId);
      ASSERT_EQ(std::vector<uint8_t>(found.begin(), found.end()), bytes_of(round)) << round;
    }
    // Another identifier and another type must both be missing, so the hit just made may not
    // answer for them.
    EXPECT_EQ(desctest::StatusOf([&] { ZorvikDesc::FindDescResource(module.get(), "ZTDS", kId + 1); }),
              ZorvikDesc::kErrDescMissing);
    EXPECT_EQ(desctest::StatusOf([&] { ZorvikDesc::FindDescResource(module.get(), "ZORV", kId); }),
              ZorvikDesc::kErrDescMissing);
  }
}

}  // namespace
