// Paths beside a database: names in its Multimedia folder, paths stored
// relative to its folder and resolved against where it lies now, and its
// links to other databases.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "capi/capi_errors.h"
#include "capi/relative_paths.h"
#include "capi/zv_base.h"
#include "capi/zv_paths.h"
#include "database_fixture.h"
#include "engine/engine_errors.h"

namespace {

using namespace dbtest;
namespace fs = std::filesystem;

// A minimal description for a base that the path tests open but write no records to; they use its
// folder, its Multimedia names and its links.
descbuild::Description Linked() {
  descbuild::Description d;
  d.version = 0x60000;
  d.size_classes = {32, 64, 128, 512};
  d.types = {{"Item;ITEM", 1, {{"Code", 0, 4, 1, 2, 1}}}};
  d.files = {{16, {}, 0, 100}};
  d.vracs = {{1, 200}};
  d.indexes = {{"ByCode;BC", 0, 0x02, {{0, 4, 2}}, 300}};
  return d;
}

// The parent folders are made first because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so the text is in the file before the next one runs.
void Touch(const fs::path& p, const std::string& text = "") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class PathsTest : public OpenDatabaseTest {
 protected:
  // The base lies in a subfolder of the scratch folder, so that "other", "far.db" and "moved" can
  // sit beside it, outside the database's own folder. This calls DatabaseTest's SetUp directly and
  // opens the base itself, because the folder must exist first.
  void SetUp() override {
    DatabaseTest::SetUp();
    folder = fs::path(scratch.At("base"));
    fs::create_directories(folder);
    OpenNew(Linked(), (folder / "db.zv").string());
  }
  // Resolves symbolic links in the folder's path, because the tests compare returned names with
  // this one as plain text. The database folder must exist, or canonical throws.
  std::string Media() const { return (fs::canonical(folder) / "Multimedia").string(); }
  size_t MediaEntries() const {
    size_t n = 0;
    // A directory entry has a file name, so each one adds 1, symbolic links included. The iterator
    // throws if Multimedia has not been made yet.
    for (const auto& e : fs::directory_iterator(Media())) n += e.path().filename() != "";
    return n;
  }

  fs::path folder;
};

TEST_F(PathsTest, MultimediaNames) {
  struct Case {
    const char* source;
    const char* name;  // or null
    std::string want;
  };
  // The order of the rows matters, since they share one folder and a repeated name is numbered
  // past the files made by earlier rows: the stem Photo_1 gives Photo_1.JPG, then Photo_11.JPG,
  // then Photo_12.JPG. A given name replaces the source's stem while the extension still comes
  // from the source, so "a:b\c" with x.txt becomes a_b_c.txt.
  const Case cases[] = {
      {"C:\\data\\Photo 1.JPG", nullptr, "Photo_1.JPG"},
      {"C:\\data\\Photo 1.JPG", nullptr, "Photo_11.JPG"},
      {"C:\\data\\Photo 1.JPG", nullptr, "Photo_12.JPG"},
      {"C:\\data\\README", "Notes", "Notes"},
      {"C:\\data\\README", "Notes", "Notes1"},
      {"C:\\data\\README", "Notes", "Notes2"},
      {"x.txt", "a:b\\c", "a_b_c.txt"},
      {"x.txt", "caf\xE9 s\xFBr?*\"", "caf\xE9_s\xFBr___.txt"},
      {"D:report", nullptr, "report"},
      {"/home/u/pictures/cat.png", nullptr, "cat.png"},
      {"../y", nullptr, "y"},
      {"../../etc/passwd", nullptr, "passwd"},
      {"..", nullptr, ".1."},  // never the folder above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    char result[260] = {};
    ASSERT_EQ(ZV_GetMultimediaPath(handle, c.name, c.source, result), 0);
    EXPECT_EQ(std::string(result), Media() + "/" + c.want);
    EXPECT_TRUE(fs::is_regular_file(result));
    // The call does more than choose a name: it leaves an empty file there, which holds the name
    // against later calls.
    EXPECT_EQ(fs::file_size(result), 0u);
  }
  // Had two rows been given the same file, the folder would hold fewer entries than there are
  // rows.
  EXPECT_EQ(MediaEntries(), std::size(cases));
}

// The folder, the name and the extension must fit 259 bytes; past that
// nothing is made and the result is left alone.
TEST_F(PathsTest, NamesThatReach260Bytes) {
  char result[260] = {};
  ASSERT_EQ(ZV_GetMultimediaPath(handle, "first", "a.txt", result), 0);
  // What is left of 259 bytes after the folder, one slash and the four bytes of ".txt". A name of
  // this length fills the 260-byte result exactly, terminator included.
  const size_t room = 259 - (Media().size() + 1) - 4;
  const std::string fits(room, 'n');
  ASSERT_EQ(ZV_GetMultimediaPath(handle, fits.c_str(), "a.txt", result), 0);
  EXPECT_EQ(std::strlen(result), 259u);
  // The same name again needs one more byte for its number.
  std::strcpy(result, "untouched");
  EXPECT_EQ(ZV_GetMultimediaPath(handle, fits.c_str(), "a.txt", result), -3206);
  EXPECT_STREQ(result, "untouched");
  // This name is not taken yet, so the refusal comes from its length alone and not from a number
  // added to it.
  const std::string longer(room + 1, 'n');
  EXPECT_EQ(ZV_GetMultimediaPath(handle, longer.c_str(), "a.txt", result), -3206);
  // The two files are first.txt and the longest name that fits; the two refused calls left nothing
  // behind.
  EXPECT_EQ(MediaEntries(), 2u);
}

TEST_F(PathsTest, APlantedLinkIsNotFollowed) {
  char result[260] = {};
  ASSERT_EQ(ZV_GetMultimediaPath(handle, nullptr, "x.txt", result), 0);  // makes the folder
  const fs::path target = folder / "precious";
  Touch(target, "keep me");
  fs::create_symlink(target, fs::path(Media()) / "link.txt");
  // This link points at nothing, so a test for existence that follows links would call link1.txt
  // free, and creating it would make "nowhere" outside the folder. The expected answer is
  // therefore link2.txt.
  fs::create_symlink(folder / "nowhere", fs::path(Media()) / "link1.txt");
  ASSERT_EQ(ZV_GetMultimediaPath(handle, nullptr, "link.txt", result), 0);
  EXPECT_EQ(std::string(result), Media() + "/link2.txt");
  // Opening link.txt for writing would have emptied this file through the link.
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// Two processes taking names in one folder at once each get files of their
// own: none is taken twice or emptied under the other.
TEST_F(PathsTest, TwoProcessesGetDistinctFiles) {
  constexpr int kEach = 150;
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child catches exceptions and leaves by _exit, so it does not return into the test
    // framework and run the parent's teardown on the shared scratch folder.
    if (pid == 0) {
      int status = 0;
      for (int i = 0; i < kEach && status == 0; ++i) {
        try {
          const std::string made = NewMultimediaFile(path.c_str(), nullptr, "same.txt");
          // The text is unique to the child and the round. If both were given one file, one text
          // would overwrite the other and be missing from the count below.
          std::ofstream(made) << "child " << c << " " << i;
        } catch (...) {
          status = 1;
        }
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  // Both children must have finished before the folder is read, or files still being written would
  // look empty.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A set, so equal contents count once: 2 times 150 files must give 300 different texts.
  std::set<std::string> contents;
  for (const auto& e : fs::directory_iterator(Media())) {
    std::ifstream in(e.path());
    contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(contents.size(), 2u * kEach) << "every file holds its own writer's text";
  EXPECT_EQ(contents.count(""), 0u);
}

TEST_F(PathsTest, AFolderThatCannotBeMadeIsASystemError) {
  // A regular file under the folder's name makes creating the folder fail whatever rights the test
  // runs with.
  Touch(folder / "Multimedia", "a file in the way");
  char result[260] = "untouched";
  EXPECT_EQ(ZV_GetMultimediaPath(handle, nullptr, "x.txt", result), -3183);
  EXPECT_STREQ(result, "untouched");
  EXPECT_EQ(ZV_GetMultimediaPath(29, nullptr, "x.txt", result), kErrBadHandle);
}

TEST_F(PathsTest, RelativePaths) {
  const std::string base = fs::canonical(folder).string();
  fs::create_directories(folder / "Sub" / "deeper");
  fs::create_directories(scratch.At("other"));
  struct Case {
    std::string path;
    std::string stored;
  };
  // A path inside the folder is stored as ".\" and the rest, whose slashes and case are kept; one
  // outside is stored unchanged. The first two rows reach the same file through the canonical and
  // the plain spelling of the folder.
  const Case cases[] = {
      {base + "/x.db", ".\\x.db"},
      {(folder / "x.db").string(), ".\\x.db"},
      {base + "/Sub/x.db", ".\\Sub/x.db"},
      {base + "/Sub/deeper/Y.DB", ".\\Sub/deeper/Y.DB"},
      {base + "/Sub/../z.db", ".\\z.db"},
      {scratch.At("other") + "/x.db", scratch.At("other") + "/x.db"},
      {base + "x/a.db", base + "x/a.db"},  // a sibling folder that begins like it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char stored[260] = {}, back[260] = {};
    ASSERT_EQ(ZV_SetPath(handle, c.path.c_str(), stored), 0);
    EXPECT_EQ(std::string(stored), c.stored);
    ASSERT_EQ(ZV_GetPath(handle, stored, back), 0);
    // Compared in canonical form because the spelling may change on the way, as with Sub/../z.db,
    // and weakly because the files do not exist.
    EXPECT_EQ(fs::weakly_canonical(back), fs::weakly_canonical(c.path));
  }
}

TEST_F(PathsTest, StoredPathsResolve) {
  Touch(folder / "subdir" / "x.db");
  // Made absolute without resolving symbolic links, unlike Media(), since the results are compared
  // as text.
  const std::string base = fs::absolute(folder).lexically_normal().string();
  struct Case {
    std::string stored;
    std::string want;
  };
  // Names that exist are matched without regard to case, so SUBDIR\X.DB finds subdir/x.db; a part
  // that does not exist keeps its spelling. A leading ".\" or "./" marks a stored relative path,
  // and the other rows come back unchanged.
  const Case cases[] = {
      {".\\name.db", base + "/name.db"},
      {"./name.db", base + "/name.db"},
      {".\\SUBDIR\\X.DB", base + "/subdir/x.db"},
      {".\\subdir\\MISSING.DB", base + "/subdir/MISSING.DB"},
      {"..\\x", "..\\x"},
      {".cfg", ".cfg"},
      {".", "."},
      {"/elsewhere/a.db", "/elsewhere/a.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    char out[260] = {};
    ASSERT_EQ(ZV_GetPath(handle, c.stored.c_str(), out), 0);
    EXPECT_EQ(std::string(out), c.want);
  }
  const std::string too_long = ".\\" + std::string(300, 'a');
  char out[260] = "untouched";
  EXPECT_EQ(ZV_GetPath(handle, too_long.c_str(), out), -3206);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(PathsTest, LinksAreStoredRelativeAndFollowAMovedFolder) {
  fs::create_directories(folder / "sub");
  const std::string near = (folder / "sub" / "x.db").string();
  const std::string far = scratch.At("far.db");
  ASSERT_EQ(ZV_SetBaseLink(handle, 7, near.c_str()), 0);
  ASSERT_EQ(ZV_SetBaseLink(handle, 9, far.c_str()), 0);
  char stored[260] = {};
  // Asks the engine object directly, to see the stored form before the C function resolves it.
  ASSERT_EQ(GetBaseObject(handle).GetBaseLink(7, stored), 0);
  EXPECT_STREQ(stored, ".\\sub/x.db");
  int16_t count = 0;
  ASSERT_EQ(ZV_GetBaseLinkNb(handle, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ZV_SetBaseLink(handle, 0, near.c_str()), ZorvikCore::kErrUnavailable);
  char out[260] = {};
  EXPECT_EQ(ZV_GetBaseLink(handle, 0, out), ZorvikCore::kErrUnavailable);
  // Closed before the folder is renamed, so that the reopen has to work out the links from the new
  // place.
  ASSERT_EQ(ZV_Ferme(handle), 0);
  handle = -1;
  const fs::path moved = scratch.At("moved");
  fs::rename(folder, moved);
  ASSERT_EQ(Open((moved / "db.zv").string(), &handle), 0);
  const std::string moved_base = fs::absolute(moved).lexically_normal().string();
  ASSERT_EQ(ZV_GetBaseLink(handle, 7, out), 0);
  // Link 7 follows the folder because it was stored relative; link 9 lies outside it and keeps its
  // full path.
  EXPECT_EQ(std::string(out), moved_base + "/sub/x.db");
  ASSERT_EQ(ZV_GetBaseLink(handle, 9, out), 0);
  EXPECT_EQ(std::string(out), far);
  int32_t link = 0;
  ASSERT_EQ(ZV_GetBaseLinkInd(handle, 0, &link, out), 0);
  EXPECT_EQ(link, 7);
  EXPECT_EQ(std::string(out), moved_base + "/sub/x.db");
  // Positions count from 0, so with two links position 2 is past the end. That answers 1, as does
  // asking for link 8, which was not set.
  EXPECT_EQ(ZV_GetBaseLinkInd(handle, 2, &link, out), 1);
  EXPECT_EQ(ZV_GetBaseLink(handle, 8, out), 1);
  // A null path removes the link.
  ASSERT_EQ(ZV_SetBaseLink(handle, 7, nullptr), 0);
  ASSERT_EQ(ZV_GetBaseLinkNb(handle, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ZV_GetBaseLinkNb(29, &count), kErrBadHandle);
}

}  // namespace
