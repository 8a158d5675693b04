/*
 * Tests listing, creating and removing folders, file attributes and times, and then moves, copies,
 * renames and unique names. Listings run through the Collect callback, which fills a Seen passed
 * as the user pointer. The move tests start from a source and a target with different text, so the
 * contents show afterwards which file survived. Entry counts include "." and "..", and serve to
 * prove that no temporary file is left beside a target.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

class FileFolders : public zvtest::ScratchDir {};

// Carries the results of one enumeration from Collect to the test. Nothing resets it, so a second
// listing needs a fresh one.
struct Seen {
  std::set<std::string> files;
  std::set<std::string> folders;
  int16_t stop_at = 0;  // stop with status 42 after this many calls
  int calls = 0;
};

// Callback for FileEnumDir; user must point to a live Seen. Attribute bit 0x10 marks a folder and
// decides which set gets the name. Any nonzero result ends the enumeration and becomes the status
// of FileEnumDir.
int16_t Collect(const char* name, int32_t attributes, void* user) {
  auto* seen = static_cast<Seen*>(user);
  ++seen->calls;
  (attributes & 0x10 ? seen->folders : seen->files).insert(name);
  // A stop_at of 0 means no early stop. With 1, the first call already returns 42.
  return (seen->stop_at && seen->calls == seen->stop_at) ? 42 : 0;
}

TEST_F(FileFolders, EnumeratesEveryEntry) {
  Put(At("a.txt"), "a");
  Put(At("b.txt"), "b");
  Seen seen;
  int16_t count = 0;
  ASSERT_EQ(FileEnumDir(Work().c_str(), 0, Collect, &seen, &count), 0);
  EXPECT_EQ(count, 4);  // "." and ".." count but are not shown
  EXPECT_EQ(seen.files, (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(seen.folders.empty());

  std::filesystem::create_directory(At("sub"));
  Seen again;
  // A slash at the end of the folder name must make no difference. The count is now two files, one
  // folder, "." and "..", so 5.
  ASSERT_EQ(FileEnumDir((Work() + "/").c_str(), 0, Collect, &again, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(again.folders, (std::set<std::string>{"sub"}));

  Seen stop;
  stop.stop_at = 1;
  EXPECT_EQ(FileEnumDir(Work().c_str(), 0, Collect, &stop, &count), 42);
  // Two files and a folder were there to show, so a single call proves that the listing really
  // stopped.
  EXPECT_EQ(stop.calls, 1);

  // A missing folder and a plain file get the same status, and the count is set to 0 even though
  // the call fails.
  EXPECT_EQ(FileEnumDir(At("absent").c_str(), 0, Collect, &seen, &count), -3003);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FileEnumDir(At("a.txt").c_str(), 0, Collect, &seen, &count), -3003);
}

TEST_F(FileFolders, CreatesAndRemovesFolders) {
  const std::string dir = At("new");
  EXPECT_EQ(FileExistDir(dir.c_str(), 0), 0);
  ASSERT_EQ(FileCreateDir(dir.c_str(), 0), 0);
  EXPECT_EQ(FileExistDir(dir.c_str(), 0), 1);
  EXPECT_EQ(FileIsDir(dir.c_str()), 1);
  EXPECT_EQ(FileCreateDir(dir.c_str(), 0), -3183);
  // Only the last part of a path is created; the missing parent "x" is an error.
  EXPECT_EQ(FileCreateDir(At("x/y").c_str(), 0), -3003);
  Put(dir + "/f", "x");
  EXPECT_EQ(FileIsDir((dir + "/f").c_str()), 0);
  EXPECT_EQ(FileExistDir("", 0), 0);
  // A folder must be empty to be removed, and a file is refused with a status of its own. Once "f"
  // is gone the same call succeeds, and repeating it finds nothing.
  EXPECT_EQ(FileDeleteDir(dir.c_str()), -3145);
  EXPECT_EQ(FileDeleteDir((dir + "/f").c_str()), -3267);
  std::filesystem::remove(dir + "/f");
  EXPECT_EQ(FileDeleteDir(dir.c_str()), 0);
  EXPECT_EQ(FileDeleteDir(dir.c_str()), -3002);
}

TEST_F(FileFolders, AttributesAndTimes) {
  const std::string path = At("t.dat");
  Put(path, "x");
  Put(At(".hidden"), "x");
  EXPECT_EQ(FileIsVisible(path.c_str()), 1);
  EXPECT_EQ(FileIsVisible(At(".hidden").c_str()), 0);
  // Questions about a missing file are answered with 0, while changing one reports -3002.
  EXPECT_EQ(FileIsVisible(At("missing").c_str()), 0);
  EXPECT_EQ(FileIsLocked(At("missing").c_str()), 0);
  EXPECT_EQ(FileSetLocked(At("missing").c_str(), 1), -3002);

  // 2001-02-03 04:05:06 UTC in 100 ns steps since 1601.
  const uint64_t when = (981173106ull * 10000000ull) + 116444736000000000ull;
  // The first number above is seconds since 1970, scaled to 10000000 steps a second, and the added
  // constant moves the origin back to 1601. The stat() call below must give the same seconds
  // again.
  ASSERT_EQ(FileSetModificationDate(path.c_str(), when), 0);
  uint64_t got = 0;
  ASSERT_EQ(FileGetModificationDate(path.c_str(), &got), 0);
  EXPECT_EQ(got, when);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 981173106);
  ASSERT_EQ(FileGetCreationDate(path.c_str(), &got), 0);
  // The file was made during this test, so its creation time lies after the 2001 date just set for
  // its modification.
  EXPECT_GT(got, when);
  EXPECT_EQ(FileSetCreationDate(path.c_str(), when), -3050);
  EXPECT_EQ(FileGetModificationDate(At("missing").c_str(), &got), -3002);
  FILEHANDLE h = nullptr;
  ASSERT_EQ(FileOpen(path.c_str(), 0, &h, 0), 0);
  // Even a change of the time stamp is refused while a handle holds the file.
  EXPECT_EQ(FileSetModificationDate(path.c_str(), when), -3032);
  EXPECT_EQ(FileClose(h), 0);
}

class FileMoves : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    src_ = At("src.dat");
    dst_ = At("dst.dat");
    // Both texts are eight bytes long, so only the content, not the size, tells the files apart.
    Put(src_, "new data");
    Put(dst_, "old data");
  }
  std::string src_, dst_;
};

TEST_F(FileMoves, MoveReplacesTheTargetInOneStep) {
  ASSERT_EQ(FileMove(src_.c_str(), 0, dst_.c_str(), 0), 0);
  EXPECT_FALSE(Exists(src_));
  EXPECT_EQ(Get(dst_), "new data");
  // Onto a missing name in a missing folder.
  EXPECT_EQ(FileMove(dst_.c_str(), 0, At("no/where").c_str(), 0), -3003);
  // A failed move must leave the target as it was, which the next line checks.
  EXPECT_EQ(FileMove(At("absent").c_str(), 0, dst_.c_str(), 0), -3002);
  EXPECT_EQ(Get(dst_), "new data");
}

TEST_F(FileMoves, RefusalsLeaveBothFilesAlone) {
  // A read-only target.
  ASSERT_EQ(FileSetLocked(dst_.c_str(), 1), 0);
  EXPECT_EQ(FileMove(src_.c_str(), 0, dst_.c_str(), 0), -3005);
  EXPECT_EQ(FileCopy(src_.c_str(), 0, dst_.c_str()), -3005);
  // Rename takes bare names and the folder separately, but must respect the read-only mark just
  // like move and copy.
  EXPECT_EQ(FileRename("src.dat", "dst.dat", Work().c_str()), -3005);
  EXPECT_EQ(Get(dst_), "old data");
  // Needed before the next step, as a read-only file cannot be opened with mode 0.
  ASSERT_EQ(FileSetLocked(dst_.c_str(), 0), 0);

  // A target that some handle holds open.
  FILEHANDLE h = nullptr;
  ASSERT_EQ(FileOpen(dst_.c_str(), 0, &h, 0), 0);
  EXPECT_EQ(FileMove(src_.c_str(), 0, dst_.c_str(), 0), -3032);
  EXPECT_EQ(FileCopy(src_.c_str(), 0, dst_.c_str()), -3032);
  EXPECT_EQ(Get(dst_), "old data");
  ASSERT_EQ(FileClose(h), 0);

  // A source that some handle holds open.
  ASSERT_EQ(FileOpen(src_.c_str(), 0, &h, 0), 0);
  EXPECT_EQ(FileMove(src_.c_str(), 0, dst_.c_str(), 0), -3032);
  ASSERT_EQ(FileClose(h), 0);
  EXPECT_EQ(Get(src_), "new data");
  EXPECT_EQ(Get(dst_), "old data");
}

TEST_F(FileMoves, SameFileIsLeftAsItIs) {
  EXPECT_EQ(FileMove(src_.c_str(), 0, src_.c_str(), 0), 0);
  // Resolves to src_ through the current folder, so the two must be recognised as one file despite
  // the different spelling.
  EXPECT_EQ(FileMove(src_.c_str(), 0, "../work/./src.dat", 0), 0);
  EXPECT_EQ(FileRename("src.dat", "src.dat", Work().c_str()), 0);
  EXPECT_EQ(Get(src_), "new data");
  // Moving a file onto itself succeeds without doing anything, but copying onto itself is refused.
  EXPECT_EQ(FileCopy(src_.c_str(), 0, src_.c_str()), -3032);
  EXPECT_EQ(Get(src_), "new data");
}

TEST_F(FileMoves, RenameJoinsTheFolder) {
  ASSERT_EQ(FileRename("src.dat", "renamed.dat", Work().c_str()), 0);
  EXPECT_EQ(Get(At("renamed.dat")), "new data");
  // The slash at the end of the folder is accepted, and the existing dst.dat is replaced as in a
  // move.
  ASSERT_EQ(FileRename("renamed.dat", "dst.dat", (Work() + "/").c_str()), 0);
  EXPECT_EQ(Get(dst_), "new data");
  ASSERT_EQ(FileRename("dst.dat", "back.dat", nullptr), 0);  // the current folder
  EXPECT_EQ(Get(At("back.dat")), "new data");
}

TEST_F(FileMoves, CopyKeepsContentModeAndTime) {
  ASSERT_EQ(chmod(src_.c_str(), 0640), 0);
  uint64_t when = 0;
  // Less the offset between 1601 and 1970 this is exactly 1355526400 seconds, so a file system
  // that keeps whole seconds loses nothing.
  ASSERT_EQ(FileSetModificationDate(src_.c_str(), 130000000000000000ull), 0);
  ASSERT_EQ(FileCopy(src_.c_str(), 0, dst_.c_str()), 0);
  EXPECT_EQ(Get(dst_), "new data");
  EXPECT_EQ(Get(src_), "new data");
  struct stat st {};
  ASSERT_EQ(stat(dst_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(FileGetModificationDate(dst_.c_str(), &when), 0);
  EXPECT_EQ(when, 130000000000000000ull);
  EXPECT_EQ(FileCopy(At("absent").c_str(), 0, dst_.c_str()), -3002);
  EXPECT_EQ(Get(dst_), "new data");
  // No temporary name is left beside the target.
  int16_t count = 0;
  ASSERT_EQ(FileEnumDir(Work().c_str(), 0, nullptr, nullptr, &count), 0);
  // src.dat, dst.dat, "." and "..".
  EXPECT_EQ(count, 4);
}

// Across file systems a move copies beside the target and renames.
TEST_F(FileMoves, AcrossFileSystems) {
  struct stat here {}, there {};
  // A rename works only within one file system, so the two device numbers must differ for this
  // test to reach the copying path.
  if (stat(Work().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string other = "/dev/shm/zvtest.XXXXXX";
  // mkdtemp replaces the X characters in place, so other holds the real folder name from here on.
  if (!mkdtemp(other.data())) GTEST_SKIP() << "cannot use /dev/shm";
  const std::string target = other + "/moved.dat";
  Put(target, "old");
  // The checks from here on use EXPECT, since a failing ASSERT would return before remove_all
  // below and leave the folder in /dev/shm.
  EXPECT_EQ(FileMove(src_.c_str(), 0, target.c_str(), 0), 0);
  EXPECT_EQ(Get(target), "new data");
  EXPECT_FALSE(Exists(src_));
  int16_t count = 0;
  EXPECT_EQ(FileEnumDir(other.c_str(), 0, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, 3);  // no temporary left beside it
  std::filesystem::create_directory(At("folder"));
  // Only files are carried across; a folder is refused.
  EXPECT_EQ(FileMove(At("folder").c_str(), 0, (other + "/folder").c_str(), 0), -3017);
  std::filesystem::remove_all(other);
}

TEST_F(FileMoves, UniqueNames) {
  char out[260];
  Put(At("F.TXT"), "");
  Put(At("F1.TXT"), "");
  // F.TXT and F1.TXT are taken, so 2 is the first free number. A name that is free comes back
  // unchanged, and one without an extension gets the number at its end.
  ASSERT_EQ(FileGetUniqueName(At("F.TXT").c_str(), out), 0);
  EXPECT_EQ(std::string(out), At("F2.TXT"));
  ASSERT_EQ(FileGetUniqueName(At("G.TXT").c_str(), out), 0);
  EXPECT_EQ(std::string(out), At("G.TXT"));
  Put(At("noext"), "");
  ASSERT_EQ(FileGetUniqueName(At("noext").c_str(), out), 0);
  EXPECT_EQ(std::string(out), At("noext1"));

  // The base name gives way so that the name part keeps within 255 (a name
  // relative to the current folder, as no absolute one is that short).
  const std::string long_base(251, 'b');
  const std::string taken = long_base + ".txt";
  Put(taken, "");
  // The name is 251 + 4 = 255 long already. One "b" is dropped for the digit: 250 + 1 + 4 = 255.
  ASSERT_EQ(FileGetUniqueName(taken.c_str(), out), 0);
  EXPECT_EQ(std::string(out), long_base.substr(0, 250) + "1.txt");
  EXPECT_EQ(FileGetUniqueName(taken.c_str(), nullptr), -3087);

  // A folder so deep that no candidate fits in 260 bytes.
  const std::string deep = Root() + "/" + std::string(230, 'd');
  std::filesystem::create_directories(deep);
  // Keeps the subtraction below positive: with at most 249 characters here, the file name still
  // gets at least 9.
  ASSERT_LT(deep.size(), 250u);
  // Brings the whole path to 259 characters, which with the closing null fills all 260 bytes.
  const std::string tight = deep + "/" + std::string(259 - deep.size() - 1, 'f');
  Put(tight, "");
  EXPECT_EQ(FileGetUniqueName(tight.c_str(), out), -3206);
}

}  // namespace
