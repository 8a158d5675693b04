/*
 * Checks how path text is split, made absolute, joined, edited by part or extension, and compared,
 * in a scratch folder that also serves as the base for relative names. Most tests walk a table and
 * stream the case into the failure message. Edits happen in place, so each one starts from a
 * freshly copied path. The comparison test alone creates files and links, because two spellings of
 * one existing file can be matched only on the disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

class FilePaths : public zvtest::ScratchDir {};

using PathFn = void (*)(const char*, char*);

// The '#' fill makes a function that writes nothing fail, even where the expected result is empty.
// The result is read up to its terminator, so fn must write one within the 260 bytes.
std::string Call(PathFn fn, const char* path) {
  char out[260];
  std::memset(out, '#', sizeof out);
  fn(path, out);
  return out;
}

struct SplitCase {
  const char* path;
  const char* name;
  const char* extension;
  const char* base;
};

TEST_F(FilePaths, SplitsNames) {
  const SplitCase cases[] = {
      {"/a/b.txt", "b.txt", "txt", "b"},
      {"C:\\A\\B.TXT", "B.TXT", "TXT", "B"},  // a stored path: '\' separates too
      {"HD:Folder", "Folder", "", "Folder"},  // a Macintosh path
      {"NAME", "NAME", "", "NAME"},
      {"/a.b/c", "c", "", "c"},                // the dot is in the folder part
      {"x.tar.gz", "x.tar.gz", "gz", "x.tar"},
      {"/dir/", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // The Str form and the plain form must agree. For "x.tar.gz" both give the whole text, while
    // the extension and the base divide at the last dot.
    EXPECT_EQ(Call(FileGetNameStr, c.path), c.name) << c.path;
    EXPECT_EQ(Call(FileGetName, c.path), c.name) << c.path;
    EXPECT_EQ(Call(FileGetExtension, c.path), c.extension) << c.path;
    EXPECT_EQ(Call(FileGetBaseName, c.path), c.base) << c.path;
  }
  EXPECT_EQ(Call(FileGetDisplayName, "/a/Report.doc"), "Report.doc");
  EXPECT_EQ(FilePathIsNull(""), 1);
  EXPECT_EQ(FilePathIsNull(nullptr), 1);
  EXPECT_EQ(FilePathIsNull("a"), 0);
}

TEST_F(FilePaths, FullPaths) {
  struct Case {
    const char* name;
    std::string full;
  };
  // The test creates neither sub nor f.dat and still expects full paths, so a name need not exist
  // to be resolved. Going up from the root stays at the root.
  const Case cases[] = {
      {"f.dat", Work() + "/f.dat"},
      {"sub/../f.dat", Work() + "/f.dat"},
      {"./sub/./f", Work() + "/sub/f"},
      {"sub\\f", Work() + "/sub/f"},
      {"/x//y/", "/x/y/"},
      {"/../..", "/"},
  };
  char out[260];
  for (const auto& c : cases) {
    ASSERT_EQ(FileGetFullPathStr(c.name, out), 0) << c.name;
    EXPECT_EQ(out, c.full) << c.name;
    ASSERT_EQ(FileGetFullPath(0, c.name, out), 0) << c.name;
    EXPECT_EQ(out, c.full) << c.name;
  }
  EXPECT_EQ(FileGetFullPathStr("", out), -3123);
  // The slash and 300 letters make 301 characters, too many for the buffer. The call must fail and
  // leave an empty string, since a cut path could name another file.
  EXPECT_EQ(FileGetFullPathStr(("/" + std::string(300, 'n')).c_str(), out), -3206);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Call(FileGetPathStr, "f.dat"), Work() + "/");
  EXPECT_EQ(Call(FileGetPath, "/a/b/"), "/a/b/");
  EXPECT_EQ(Call(FileGetPathStr, ""), "");
}

TEST_F(FilePaths, JoinsAndExtensions) {
  char out[260];
  FileMakePath("/data/", "f", out);
  EXPECT_STREQ(out, "/data/f");
  FileMakePath("/data", "f", out);
  EXPECT_STREQ(out, "/data/f");
  FileMakePath("C:\\", "F", out);
  EXPECT_STREQ(out, "C:\\F");
  // An empty or null folder adds no separator; otherwise "f" would turn into the absolute "/f".
  FileMakePath("", "f", out);
  EXPECT_STREQ(out, "f");
  FileMakePath(nullptr, "f", out);
  EXPECT_STREQ(out, "f");
  FileMakePathStr("/d", "f", out);
  EXPECT_STREQ(out, "/d/f");
  // 200 + 1 + 100 characters exceed the 259 that fit before the terminator.
  FileMakePath(std::string(200, 'd').c_str(), std::string(100, 'n').c_str(), out);
  EXPECT_STREQ(out, "");  // would not fit

  struct ExtCase {
    const char* path;
    const char* ext;
    const char* set;
    const char* add;
  };
  // Setting replaces the extension, or removes it with its dot when the new one is empty; adding
  // appends, and an empty one changes nothing. The dot in "/d.x" belongs to the folder and must
  // survive both.
  const ExtCase cases[] = {
      {"/d/a.dat", "gz", "/d/a.gz", "/d/a.dat.gz"},
      {"/d/a", "gz", "/d/a.gz", "/d/a.gz"},
      {"/d/a.dat", "", "/d/a", "/d/a.dat"},
      {"/d.x/a", "y", "/d.x/a.y", "/d.x/a.y"},
  };
  for (const auto& c : cases) {
    std::strcpy(out, c.path);
    FileSetExtension(out, c.ext);
    EXPECT_STREQ(out, c.set) << c.path;
    std::strcpy(out, c.path);
    FileAddExtension(out, c.ext);
    EXPECT_STREQ(out, c.add) << c.path;
  }
  // A name part would reach 256 characters: left as it was.
  const std::string long_name = "/d/" + std::string(253, 'n');
  // With ".gz" the path would be 3 + 256 = 259 characters, which still fits the buffer, so it is
  // the limit on the name part that is tested here.
  std::strcpy(out, long_name.c_str());
  FileAddExtension(out, "gz");
  EXPECT_EQ(out, long_name);
  FileSetExtension(out, "gz");
  EXPECT_EQ(out, long_name);
}

TEST_F(FilePaths, NumberedParts) {
  EXPECT_EQ(FileGetNbPathPart("/A/B/"), 3);
  EXPECT_EQ(FileGetNbPathPart("/A/B"), 3);
  EXPECT_EQ(FileGetNbPathPart("/"), 0);
  EXPECT_EQ(FileGetNbPathPart(""), 0);
  char out[260];
  // Part 1 is the empty text before the leading slash, so A is part 2 and B is part 3. Numbers
  // outside 1 to 3 also give an empty string, and the trailing slash adds no part.
  const std::pair<int16_t, const char*> parts[] = {{0, ""}, {1, ""}, {2, "A"}, {3, "B"}, {4, ""}};
  for (const auto& [n, text] : parts) {
    std::memset(out, '#', sizeof out);
    FileGetPathPart("/A/B/", n, out);
    EXPECT_STREQ(out, text) << n;
  }
  std::strcpy(out, "/A/B/C");
  FileSetPathPart(out, 2, "XY");
  EXPECT_STREQ(out, "/XY/B/C");
  std::strcpy(out, "/A/B/");
  FileSetPathPart(out, 3, "Z");
  EXPECT_STREQ(out, "/A/Z/");
  // There is no part 4 to replace, and the call does not append one.
  std::strcpy(out, "/A/B");
  FileSetPathPart(out, 4, "Z");
  EXPECT_STREQ(out, "/A/B");
  std::strcpy(out, "rel/x");
  // The count covers the folders of the full path too, so it picks the last part, x. The buffer
  // then receives the whole full path, not just the relative text.
  FileSetPathPart(out, FileGetNbPathPart("rel/x"), "y");  // parts of the full path
  EXPECT_EQ(std::string(out), Work() + "/rel/y");
}

TEST_F(FilePaths, BaseAndEqualNames) {
  std::filesystem::create_directories(At("data/sub"));
  std::filesystem::create_directories(At("database"));
  struct Case {
    std::string base;
    std::string path;
    int16_t is_base;
  };
  const Case cases[] = {
      {At("data"), At("data/sub/f"), 1},
      {At("data/"), At("data/sub/f"), 1},
      {At("data"), At("data"), 1},
      {At("data"), At("database"), 0},  // a base ends at a separator
      {At("data"), At("database/f"), 0},
      {"/", At("data"), 1},
      {"data", "data/sub/../x", 1},
      {At("data/sub"), At("data"), 0},
      {"", At("data"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FileIsBasePath(c.base.c_str(), c.path.c_str()), c.is_base) << c.base << " " << c.path;

  Put(At("data/f"), "x");
  // One file becomes reachable through a symbolic link to its folder and through a second hard
  // link. The paths differ as text, so the matches below depend on what the names refer to.
  ASSERT_EQ(symlink(At("data").c_str(), At("link").c_str()), 0);
  ASSERT_EQ(link(At("data/f").c_str(), At("hard").c_str()), 0);
  EXPECT_EQ(FileEqualName(At("data/f").c_str(), "data/sub/../f"), 1);
  EXPECT_EQ(FileEqualName(At("link/f").c_str(), At("data/f").c_str()), 1);
  EXPECT_EQ(FileIsBasePath(At("link").c_str(), At("data/f").c_str()), 1);
  EXPECT_EQ(FileEqualName(At("hard").c_str(), At("data/f").c_str()), 1);
  EXPECT_EQ(FileEqualName(At("data/F").c_str(), At("data/f").c_str()), 0);  // case counts
  // Neither file exists, so there is nothing to compare directly; equality has to come from the
  // folders, which are the same once the link is followed.
  EXPECT_EQ(FileEqualName(At("data/new").c_str(), At("link/new").c_str()), 1);
  EXPECT_EQ(FileEqualName("", ""), 0);
}

TEST_F(FilePaths, ApplicationFolder) {
  char out[260];
  ASSERT_EQ(FileGetApplPath(nullptr, out), 0);
  char exe[4096] = {};
  // readlink writes no terminator. The zeroed array and the byte held back keep the text
  // terminated.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(std::string(out), std::string(exe).substr(0, std::string(exe).rfind('/') + 1));
  // The address of a local variable is not a module that was opened, and must be refused as a bad
  // handle.
  int on_stack = 0;
  EXPECT_EQ(FileGetApplPath(&on_stack, out), -3006);
}

}  // namespace
