// Client paths to server paths: the share and Macintosh volume tables, the
// data roots, and every spelling that must not reach a file outside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "server/client_path.h"
#include "server/csession.h"
#include "client_paths.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using zvtest::ClientPathCase;

class ClientPaths : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    tree_ = zvtest::MakeClientPathTree(Root(), {0x5A});
  }
  zvtest::ClientPathTree tree_;
};

TEST_F(ClientPaths, MapToRegularFilesUnderADataRootOrAreRefused) {
  for (const ClientPathCase& c : zvtest::ClientPathCases(tree_)) {
    SCOPED_TRACE(c.client);
    std::string server;
    EXPECT_EQ(MapClientPath(tree_.settings, c.client.c_str(), &server), c.code);
    EXPECT_EQ(server, c.code == 0 ? tree_.root + "/" + c.server : std::string());
  }
}

TEST_F(ClientPaths, TablesAreReadIgnoringCaseAndLoseTheirTrailingSeparator) {
  EXPECT_EQ(LookupShare(tree_.settings, "SHARE"), tree_.root + "/share");
  EXPECT_EQ(LookupMacVolume(tree_.settings, "macvol"), tree_.root + "/mac");
  EXPECT_EQ(LookupShare(tree_.settings, "MacVol"), "");
  EXPECT_EQ(LookupMacVolume(tree_.settings, "nothing"), "");
}

// Read and write by owner, group or others, as the mode bits give them.
TEST_F(ClientPaths, AccessFollowsTheOwnerGroupAndModeBits) {
  const std::string file = tree_.root + "/base.zv";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  struct Case {
    USERIDENTITY who;
    mode_t mode;
    int16_t allowed;
  };
  const uid_t other_uid = st.st_uid + 1000;  // owns nothing here
  const gid_t other_gid = 65000;
  const std::vector<Case> cases = {
      {{st.st_uid, st.st_gid}, 0600, 1},
      {{st.st_uid, st.st_gid}, 0400, 0},
      {{other_uid, st.st_gid}, 0660, 1},
      {{other_uid, st.st_gid}, 0640, 0},
      {{other_uid, other_gid}, 0666, 1},
      {{other_uid, other_gid}, 0664, 0},
      {{other_uid, other_gid}, 0660, 0},
      {{0, 0}, 0000, 1},  // the superuser reads and writes every file
      {{}, 0666, 0},      // nobody identified
  };
  CSESSION session;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.who.uid << " " << std::oct << c.mode);
    if (c.who.uid == st.st_uid && st.st_uid == 0) continue;  // root owns the file: bits do not bind it
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    session.identity = c.who;
    EXPECT_EQ(CheckAccess(session, file), c.allowed);
  }
  EXPECT_EQ(CheckAccess(session, tree_.root + "/none"), 0);
}

}  // namespace
