/*
 * Runs the description library's version queries over the engine's own version list, pinning the
 * version at which each layout size or form changes.
 */
#include "descriptions/desc_versions.h"

#include <gtest/gtest.h>

#include "engine/versions.h"

namespace {

TEST(DescVersions, TheLibraryKnowsNeither70000NorThe38ByteLayout) {
  for (uint32_t v : ZorvikCore::kFileVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << v);
    EXPECT_EQ(ZorvikDesc::IsSupportedFileVersion(v), v != 0x70000);
    EXPECT_EQ(ZorvikDesc::FileDescSize(v), v <= 0x30001 ? 56 : 72);
    EXPECT_EQ(ZorvikDesc::IndexDescSize(v), v <= 0x30000 ? 34 : v <= 0x30003 ? 36 : 68);
    EXPECT_EQ(ZorvikDesc::AuxFieldDefSize(v), v <= 0x50000 ? 38 : 48);
    EXPECT_EQ(ZorvikDesc::HasStampedForm(v), v >= 0x50000);
  }
  EXPECT_FALSE(ZorvikDesc::IsSupportedFileVersion(0x30005));
  // Size lookup does not depend on support: 0x30005 is refused above, yet lies past 0x30001 and so
  // still gets 72.
  EXPECT_EQ(ZorvikDesc::FileDescSize(0x30005), 72);
}

}  // namespace
