/*
 * Checks how the server settings are found, read and refused. Each test starts in a folder of its
 * own with ZORVIK_CONF unset, writes the files it needs there and loads them. LoadSettings is
 * tested through the whole search, from an explicit name down to the defaults, while
 * ReadSettingsFile is given malformed files directly, so that its message and the untouched
 * settings can be compared.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "scratch_dir.h"

namespace {

class SettingsTest : public zvtest::ScratchDir {
 protected:
  // The variable is cleared after the base has set up its folder; a value inherited from the
  // caller would otherwise choose the file in tests that pass an empty name.
  void SetUp() override {
    ScratchDir::SetUp();
    unsetenv("ZORVIK_CONF");
  }
  void TearDown() override {
    // SearchOrder points the variable into the folder that the base is about to remove.
    unsetenv("ZORVIK_CONF");
    ScratchDir::TearDown();
  }
};

TEST_F(SettingsTest, DefaultsWithoutAnyFile) {
  platform::SERVERSETTINGS s;
  std::string error;
  ASSERT_TRUE(platform::LoadSettings("", &s, &error)) << error;
  ASSERT_EQ(s.data_roots.size(), 1u);
  // The only default root lies below the current folder, so it depends on where the process runs.
  EXPECT_EQ(s.data_roots[0], std::filesystem::current_path().string() + "/data");
  EXPECT_EQ(s.tcp_address, "127.0.0.1");
  EXPECT_EQ(s.tcp_port, 4867);
  EXPECT_EQ(s.guest_user, "nobody");
  // This is 4294967295, the same limit that the message for an oversized max_base_size names.
  EXPECT_EQ(s.max_base_size, 0xFFFFFFFFu);
  // The default follows the effective user: root gets the system folder, others one inside the
  // test's folder.
  if (geteuid() == 0)
    EXPECT_EQ(s.runtime_dir, "/run/zorvik");
  else
    EXPECT_EQ(s.runtime_dir, Root() + "/runtime/zorvik");
  EXPECT_TRUE(s.shares.empty());
  EXPECT_TRUE(s.source.empty());
}

// The text also covers the syntax: a semicolon comment with a CRLF ending, blanks around a key and
// its value, an equals sign without blanks, and an empty line. Port 0 is a valid value.
TEST_F(SettingsTest, EveryKeyAndTable) {
  Put(At("z.conf"),
      "; the server\r\n"
      "[server]\n"
      "  data_roots = /srv/a:/srv/b  \n"
      "tcp_address=0.0.0.0\n"
      "tcp_port = 0\n"
      "runtime_dir = /tmp/rt\n"
      "guest_user = guest\n"
      "max_base_size = 1048576\n"
      "\n"
      "[shares]\n"
      "Data = /srv/a/data\n"
      "[mac_volumes]\n"
      "Vol = /srv/mac\n");
  platform::SERVERSETTINGS s;
  std::string error;
  ASSERT_TRUE(platform::LoadSettings(At("z.conf"), &s, &error)) << error;
  // The colon separates the roots, and the blanks after the last one are not part of it.
  EXPECT_EQ(s.data_roots, (std::vector<std::string>{"/srv/a", "/srv/b"}));
  EXPECT_EQ(s.tcp_address, "0.0.0.0");
  EXPECT_EQ(s.tcp_port, 0);
  EXPECT_EQ(s.runtime_dir, "/tmp/rt");
  EXPECT_EQ(s.guest_user, "guest");
  EXPECT_EQ(s.max_base_size, 1048576u);
  ASSERT_EQ(s.shares.size(), 1u);
  EXPECT_EQ(s.shares[0], std::make_pair(std::string("Data"), std::string("/srv/a/data")));
  ASSERT_EQ(s.mac_volumes.size(), 1u);
  EXPECT_EQ(s.mac_volumes[0].second, "/srv/mac");
  EXPECT_EQ(s.source, At("z.conf"));
}

TEST_F(SettingsTest, MalformedFilesNameFileLineAndProblem) {
  struct Case {
    const char* text;
    const char* message;  // after "FILE:"
  };
  const Case cases[] = {
      {"[server]\ntcp_port = 70000\n", "2: tcp_port: '70000' is not a port number (0 to 65535)"},
      {"[server]\ntcp_port = -1\n", "2: tcp_port: '-1' is not a port number (0 to 65535)"},
      {"[server]\ntcp_port = 12ab\n", "2: tcp_port: '12ab' is not a port number (0 to 65535)"},
      {"tcp_port = 1\n", "1: 'tcp_port' outside any section"},
      {"[server]\nnoise\n", "2: expected 'key = value'"},
      {"[serv]\n", "1: unknown section [serv]"},
      {"[server\n", "1: section header without its closing ']'"},
      {"[server]\nport = 1\n", "2: unknown key 'port' in [server]"},
      {"[server]\ntcp_port = 1\ntcp_port = 2\n", "3: 'tcp_port' given twice"},
      {"[server]\ntcp_address = localhost\n", "2: tcp_address: 'localhost' is not an IPv4 address"},
      {"[server]\ndata_roots = /a::/b\n", "2: data_roots: '' is not an absolute folder"},
      {"[server]\ndata_roots = rel\n", "2: data_roots: 'rel' is not an absolute folder"},
      {"[server]\nruntime_dir = run\n", "2: runtime_dir: 'run' is not an absolute folder"},
      {"[server]\nguest_user =\n", "2: guest_user: empty name"},
      {"[server]\nmax_base_size = 4294967296\n",
       "2: max_base_size: '4294967296' is not a size in bytes (at most 4294967295)"},
      {"[shares]\nA = /x\na = /y\n", "3: 'a' given twice in [shares]"},
      {"[mac_volumes]\nV = x\n", "2: V: 'x' is not an absolute folder"},
      {"[shares]\n= /x\n", "2: empty key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Put(At("bad.conf"), c.text);
    platform::SERVERSETTINGS s = platform::DefaultSettings();
    platform::SERVERSETTINGS before = s;
    std::string error;
    EXPECT_FALSE(platform::ReadSettingsFile(At("bad.conf"), &s, &error));
    EXPECT_EQ(error, At("bad.conf") + ":" + c.message);
    // A refused file changes neither of these values, even when a valid line came first: with
    // tcp_port = 1 followed by tcp_port = 2, the port stays at the default and does not become 1.
    EXPECT_EQ(s.tcp_port, before.tcp_port);
    EXPECT_EQ(s.data_roots, before.data_roots);
  }
}

// The order is the name passed in, then ZORVIK_CONF, then the standard file if it exists, and last
// no file at all.
TEST_F(SettingsTest, SearchOrder) {
  const std::string standard = Root() + "/config/zorvik/zorvik.conf";
  std::filesystem::create_directories(Root() + "/config/zorvik");
  // The standard file is expected below the test's folder only for an ordinary user, so root skips
  // this part.
  if (geteuid() != 0) {
    // The standard file only when it exists.
    EXPECT_EQ(platform::FindSettingsFile(""), "");
    Put(standard, "[server]\ntcp_port = 1\n");
    EXPECT_EQ(platform::FindSettingsFile(""), standard);
  }
  setenv("ZORVIK_CONF", At("env.conf").c_str(), 1);
  // Neither env.conf nor opt.conf exists yet: finding returns the name as given, and only loading
  // reports that it cannot be read.
  EXPECT_EQ(platform::FindSettingsFile(""), At("env.conf"));
  EXPECT_EQ(platform::FindSettingsFile(At("opt.conf")), At("opt.conf"));

  // A file named explicitly must exist: a mistyped name never falls back to
  // the defaults unnoticed.
  platform::SERVERSETTINGS s;
  std::string error;
  EXPECT_FALSE(platform::LoadSettings("", &s, &error));
  // rfind from position 0 is a prefix test, which leaves the end of the message open.
  EXPECT_EQ(error.rfind(At("env.conf") + ": cannot be read", 0), 0u) << error;
  Put(At("env.conf"), "[server]\ntcp_port = 2\n");
  ASSERT_TRUE(platform::LoadSettings("", &s, &error)) << error;
  EXPECT_EQ(s.tcp_port, 2);
  // ZORVIK_CONF still names a readable file with port 2, so reading 3 proves that the argument
  // wins.
  Put(At("opt.conf"), "[server]\ntcp_port = 3\n");
  ASSERT_TRUE(platform::LoadSettings(At("opt.conf"), &s, &error)) << error;
  EXPECT_EQ(s.tcp_port, 3);
}

}  // namespace
