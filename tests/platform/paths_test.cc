/*
 * Checks which error number a failed path gets, how names are brought to a comparable form, and
 * how long a full path may be. Folders and a link are made in a scratch folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.h"
#include "scratch_dir.h"

namespace {

using namespace platform;

class PlatformPaths : public zvtest::ScratchDir {};

TEST_F(PlatformPaths, MissingFileOrFolder) {
  // One errno splits in two: here the parent folder exists and just the last part is missing,
  // whereas below the folder "no" is missing as well.
  EXPECT_EQ(SetLastErrorForPath(ENOENT, At("missing").c_str()), kErrFileNotFound);
  EXPECT_EQ(SetLastErrorForPath(ENOENT, At("no/missing").c_str()), kErrPathNotFound);
  EXPECT_EQ(SetLastErrorForPath(EACCES, At("x").c_str()), kErrAccessDenied);
}

TEST_F(PlatformPaths, ComparisonFormResolvesWhatExists) {
  std::filesystem::create_directories(At("real/sub"));
  ASSERT_EQ(symlink(At("real").c_str(), At("ln").c_str()), 0);
  struct Case {
    std::string name;
    std::string form;
  };
  // A missing tail is appended to the resolved part: "ln" becomes "real" and "new/deeper" follows
  // unchanged. The root gives an empty form.
  const Case cases[] = {
      {At("ln/sub/"), At("real/sub")},
      {At("ln/new/deeper"), At("real/new/deeper")},
      {"ln\\sub", At("real/sub")},
      {"/", ""},
  };
  for (const auto& c : cases) {
    std::string form;
    ASSERT_TRUE(ComparisonForm(c.name.c_str(), &form)) << c.name;
    EXPECT_EQ(form, c.form) << c.name;
  }
  EXPECT_TRUE(SameFile(At("ln/sub").c_str(), At("real/sub").c_str()));
  // Equal names are not enough: a file that does not exist matches nothing, itself included.
  EXPECT_FALSE(SameFile(At("ln/none").c_str(), At("ln/none").c_str()));
}

TEST_F(PlatformPaths, FullPathLimit) {
  std::string out;
  // 259 bytes fit; 260 do not.
  EXPECT_TRUE(FullPath(("/" + std::string(258, 'a')).c_str(), &out));
  EXPECT_FALSE(FullPath(("/" + std::string(259, 'a')).c_str(), &out));
  EXPECT_EQ(GetLastSystemError(), kErrFilenameTooLong);
  EXPECT_FALSE(FullPath(nullptr, &out));
  EXPECT_EQ(GetLastSystemError(), kErrInvalidName);
}

}  // namespace
