/*
 * Checks where the temporary, preference and system folders are found, and how temporary files are
 * named, opened and removed. The folders follow environment variables that the tests change as
 * they go, so the steps within a test depend on their order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

class FileTemp : public zvtest::ScratchDir {};

TEST_F(FileTemp, FoldersFromTheEnvironment) {
  char out[260];
  ASSERT_EQ(FileGetTempPath(out), 0);
  EXPECT_EQ(std::string(out), TmpDir() + "/");
  ASSERT_EQ(FileGetPrefPath(out), 0);
  EXPECT_EQ(std::string(out), Root() + "/config/");
  // XDG_CONFIG_HOME is still set, so this shows that ZORVIK_PREF_DIR goes before it. Removing the
  // variables one by one then leads to .config under HOME, and at last to status 1 with an empty
  // string.
  setenv("ZORVIK_PREF_DIR", (Root() + "/prefs").c_str(), 1);
  ASSERT_EQ(FileGetPrefPath(out), 0);
  EXPECT_EQ(std::string(out), Root() + "/prefs/");
  unsetenv("ZORVIK_PREF_DIR");
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(FileGetPrefPath(out), 0);
  EXPECT_EQ(std::string(out), Root() + "/home/.config/");
  unsetenv("HOME");
  EXPECT_EQ(FileGetPrefPath(out), 1);
  EXPECT_STREQ(out, "");
  ASSERT_EQ(FileGetSysPath(out), 0);
  EXPECT_EQ(std::string(out), Root() + "/sys/");
  unsetenv("TMPDIR");
  ASSERT_EQ(FileGetTempPath(out), 0);
  EXPECT_STREQ(out, "/tmp/");
}

TEST_F(FileTemp, CreateTmpFollowsTheNameRule) {
  char a[260], b[260];
  ASSERT_EQ(FileCreateTmp(a), 0);
  // The first file still exists, so its number is taken and the second call must move on to 2.
  ASSERT_EQ(FileCreateTmp(b), 0);
  EXPECT_EQ(std::string(a), TmpDir() + "/KVT1.tmp");
  EXPECT_EQ(std::string(b), TmpDir() + "/KVT2.tmp");
  for (const char* name : {a, b}) {
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(st.st_size, 0);
  }
  // Numbers are hexadecimal: with 1 to 9 taken the next is a.
  for (int n = 3; n <= 9; ++n) Put(TmpDir() + "/KVT" + std::to_string(n) + ".tmp", "");
  ASSERT_EQ(FileCreateTmp(a), 0);
  EXPECT_EQ(std::string(a), TmpDir() + "/KVTa.tmp");
}

TEST_F(FileTemp, OpenTmpVanishesWithItsHandle) {
  char name[260];
  FILEHANDLE h = nullptr;
  ASSERT_EQ(FileOpenTmp(name, &h), 0);
  EXPECT_TRUE(std::regex_match(std::string(name), std::regex(TmpDir() + "/KVT[0-9a-f]+\\.tmp")));
  uint32_t n = 0;
  ASSERT_EQ(FileWrite(h, "scratch", 7, &n), 0);
  // Writing left the position at 7; without going back to 0 the read would not return the text.
  ASSERT_EQ(FileSetPos(h, 0, 0), 0);
  char buf[7];
  EXPECT_EQ(FileRead(h, buf, 7, &n), 0);
  EXPECT_EQ(std::string(buf, 7), "scratch");
  EXPECT_EQ(FileCloseTmp(name, h), 0);
  EXPECT_FALSE(Exists(name));
  EXPECT_EQ(FileCloseTmp(name, h), -3006);
}

TEST_F(FileTemp, FailuresOfTheTemporaryFolder) {
  char name[260];
  FILEHANDLE h = nullptr;
  setenv("TMPDIR", (Root() + "/absent").c_str(), 1);
  EXPECT_EQ(FileCreateTmp(name), -3003);
  EXPECT_EQ(FileOpenTmp(name, &h), -3003);
  // A folder whose names cannot fit in 260 bytes.
  const std::string deep = Root() + "/" + std::string(240, 'd');
  // The folder exists, so only length can fail. Its 240 letters, two slashes and "KVT1.tmp" make
  // 250 characters, and any root of ten or more passes the 259 that fit.
  std::filesystem::create_directories(deep);
  setenv("TMPDIR", deep.c_str(), 1);
  EXPECT_EQ(FileCreateTmp(name), -3206);
  // Thirty more letters make the folder path too long by itself, so asking for the folder already
  // fails, before any file name is added.
  setenv("TMPDIR", (deep + std::string(30, 'e')).c_str(), 1);
  EXPECT_EQ(FileGetTempPath(name), -3206);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(FileCreateTmp(nullptr), -3087);
}

}  // namespace
