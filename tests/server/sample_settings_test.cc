// The commented sample of the settings file that the install puts in place
// reads as it says.
#include <gtest/gtest.h>

#include <string>

#include "platform/settings.h"

namespace {

TEST(SampleSettings, ReadsWithTheValuesItNames) {
  platform::SERVERSETTINGS s;
  std::string error;
  ASSERT_TRUE(platform::ReadSettingsFile(ZORVIK_SOURCE_DIR "/server/zorvik.conf", &s, &error)) << error;
  EXPECT_EQ(s.data_roots, std::vector<std::string>{"/var/lib/zorvik"});
  EXPECT_EQ(s.tcp_address, "127.0.0.1");
  EXPECT_EQ(s.tcp_port, 4867);
  EXPECT_EQ(s.runtime_dir, "/run/zorvik");
  EXPECT_EQ(s.guest_user, "nobody");
  EXPECT_EQ(s.max_base_size, 4294967295u);
  EXPECT_TRUE(s.shares.empty());
  EXPECT_TRUE(s.mac_volumes.empty());
}

}  // namespace
