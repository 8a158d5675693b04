/*
 * Checks gzip compression of files and memory buffers by round trips, by exchange with the
 * system's gzip tool, and by refusals. For files, the target argument works both ways: an empty
 * string asks for a derived name, which is written back into it, while a filled one names the
 * target. Two tests also count the folder's entries to show that no temporary file stays behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_api.h"
#include "scratch_dir.h"

namespace {

class FileCompression : public zvtest::ScratchDir {
 protected:
  // Text with some repetition and some noise, larger than one 4096 block.
  static std::string Sample(size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += (rng() % 3 == 0) ? std::string(1, static_cast<char>(rng())) : "record ";
    // The last piece can overshoot by up to six bytes, as "record " has seven.
    s.resize(n);
    return s;
  }
  // Hands back the raw status of system(), so callers compare it only with zero.
  static int Shell(const std::string& command) { return std::system(command.c_str()); }
  int16_t Entries() {
    int16_t count = 0;
    // The null callback asks for the count alone. It includes "." and "..", so an empty folder
    // gives 2.
    EXPECT_EQ(FileEnumDir(Work().c_str(), 0, nullptr, nullptr, &count), 0);
    return count;
  }
};

TEST_F(FileCompression, RoundTripWithDerivedNames) {
  const std::string data = Sample(10000);
  Put(At("A.DAT"), data);
  char target[260] = "";
  ASSERT_EQ(FileCompress(At("A.DAT").c_str(), target), 0);
  EXPECT_EQ(std::string(target), At("A.DAT.gz"));
  EXPECT_EQ(Get(At("A.DAT")), data);  // the source stays

  // The source has to go, or its name would be taken and the derived name would get a number.
  std::filesystem::remove(At("A.DAT"));
  char back[260] = "";
  ASSERT_EQ(FileUnCompress(target, back, 0, 0), 0);
  EXPECT_EQ(std::string(back), At("A.DAT"));
  EXPECT_EQ(Get(back), data);
  // An existing file is never overwritten: the next free name is used.
  back[0] = '\0';
  // A.DAT now exists from the first unpacking, so the number 1 goes in before the extension.
  ASSERT_EQ(FileUnCompress(target, back, 0, 0), 0);
  EXPECT_EQ(std::string(back), At("A1.DAT"));
  EXPECT_EQ(Get(back), data);
  // ".GZ" is removed without regard to case; another extension stays.
  std::filesystem::rename(target, At("B.GZ"));
  // Without this, back would still hold the A1.DAT path and name that file as the target.
  back[0] = '\0';
  ASSERT_EQ(FileUnCompress(At("B.GZ").c_str(), back, 0, 0), 0);
  EXPECT_EQ(std::string(back), At("B"));
  EXPECT_EQ(Get(back), data);
}

TEST_F(FileCompression, EmptyFile) {
  Put(At("empty"), "");
  char target[260] = "";
  ASSERT_EQ(FileCompress(At("empty").c_str(), target), 0);
  // Frees the derived name, so the empty file read below comes from the archive.
  std::filesystem::remove(At("empty"));
  char back[260] = "";
  ASSERT_EQ(FileUnCompress(target, back, 0, 0), 0);
  EXPECT_EQ(Get(back), "");
}

TEST_F(FileCompression, SystemGzipReadsOursAndWeReadIts) {
  if (Shell("gzip --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gzip is not installed";
  const std::string data = Sample(50000);
  Put(At("ours.dat"), data);
  char target[260] = "";
  ASSERT_EQ(FileCompress(At("ours.dat").c_str(), target), 0);
  ASSERT_EQ(Shell("gzip -t '" + std::string(target) + "'"), 0);
  ASSERT_EQ(Shell("gzip -dc '" + std::string(target) + "' > '" + At("check.dat") + "'"), 0);
  EXPECT_EQ(Get(At("check.dat")), data);

  Put(At("theirs.dat"), data);
  // gzip replaces theirs.dat by theirs.dat.gz, which leaves the derived name free for unpacking.
  ASSERT_EQ(Shell("gzip -9 '" + At("theirs.dat") + "'"), 0);
  char back[260] = "";
  ASSERT_EQ(FileUnCompress(At("theirs.dat.gz").c_str(), back, 0, 0), 0);
  EXPECT_EQ(std::string(back), At("theirs.dat"));
  EXPECT_EQ(Get(back), data);

  // Two members one after the other, as `cat a.gz b.gz` gives.
  Put(At("one"), "first ");
  Put(At("two"), "second");
  ASSERT_EQ(Shell("cd '" + Work() + "' && gzip one two && cat one.gz two.gz > both.gz"), 0);
  std::strcpy(back, At("both.out").c_str());
  // Unpacking must go on after the first member's trailer, or only "first " would come out.
  ASSERT_EQ(FileUnCompress(At("both.gz").c_str(), back, 0, 0), 0);
  EXPECT_EQ(Get(back), "first second");
}

TEST_F(FileCompression, DamagedArchivesLeaveNoTarget) {
  const std::string data = Sample(20000);
  Put(At("src"), data);
  char gz[260] = "";
  ASSERT_EQ(FileCompress(At("src").c_str(), gz), 0);
  const std::string whole = Get(gz);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x55;
  // The cuts hit different parts: five bytes end inside the ten-byte gzip header, and dropping the
  // last four removes the stored length but keeps the checksum.
  const Case cases[] = {
      {"plain.gz", "this is not gzip data at all"},
      {"empty.gz", ""},
      {"truncated.gz", whole.substr(0, whole.size() / 2)},
      {"headless.gz", whole.substr(0, 5)},
      {"flipped.gz", flipped},
      {"no_trailer.gz", whole.substr(0, whole.size() - 4)},
  };
  // Counted once src and its archive exist. Each pass deletes its own input, so the number must
  // come out the same after the loop.
  const int16_t before = Entries();
  for (const auto& c : cases) {
    Put(At(c.name), c.bytes);
    char out[260];
    std::strcpy(out, At("out.dat").c_str());
    // The target is named explicitly so that its absence can be checked under a known name.
    EXPECT_EQ(FileUnCompress(At(c.name).c_str(), out, 0, 0), 137) << c.name;
    EXPECT_FALSE(Exists(At("out.dat"))) << c.name;
    std::filesystem::remove(At(c.name));
  }
  EXPECT_EQ(Entries(), before);
}

TEST_F(FileCompression, CompressRefusalsKeepEveryFile) {
  Put(At("src"), "source");
  // The target named as the source itself.
  char same[260];
  std::strcpy(same, At("src").c_str());
  EXPECT_EQ(FileCompress(At("src").c_str(), same), -3087);
  std::strcpy(same, "../work/src");
  // The same file spelled in two ways, so comparing the strings would not be enough. Both names
  // count from the current folder, which must be the scratch folder.
  EXPECT_EQ(FileCompress("src", same), -3087);
  EXPECT_EQ(Get(At("src")), "source");

  // An existing target is replaced only by a complete archive.
  Put(At("t.gz"), "old");
  char target[260];
  std::strcpy(target, At("t.gz").c_str());
  ASSERT_EQ(FileSetLocked(target, 1), 0);
  EXPECT_EQ(FileCompress(At("src").c_str(), target), -3005);
  ASSERT_EQ(FileSetLocked(target, 0), 0);
  FILEHANDLE h = nullptr;
  // An open handle on the target gives -3032, where the read-only mark gave -3005.
  ASSERT_EQ(FileOpen(target, 0, &h, 0), 0);
  EXPECT_EQ(FileCompress(At("src").c_str(), target), -3032);
  ASSERT_EQ(FileClose(h), 0);
  EXPECT_EQ(Get(target), "old");
  // A missing source must be noticed before the target is touched.
  EXPECT_EQ(FileCompress(At("missing").c_str(), target), -3002);
  EXPECT_EQ(Get(target), "old");
  ASSERT_EQ(FileCompress(At("src").c_str(), target), 0);
  char back[260];
  std::strcpy(back, At("src.back").c_str());
  ASSERT_EQ(FileUnCompress(target, back, 0, 0), 0);
  EXPECT_EQ(Get(back), "source");
  // Nothing left under a temporary name: src, t.gz, src.back.
  EXPECT_EQ(Entries(), 5);
  EXPECT_EQ(FileUnCompress(At("missing.gz").c_str(), back, 0, 0), -3002);
}

TEST_F(FileCompression, Buffers) {
  const std::string data = Sample(8000);
  std::vector<unsigned char> packed(9000);
  // Goes in as the room available and comes back as the bytes used.
  uint32_t packed_len = static_cast<uint32_t>(packed.size());
  ASSERT_EQ(FileCompressBuff(data.data(), 8000, packed.data(), &packed_len), 0);
  EXPECT_LT(packed_len, 8000u);
  std::string back(8000, '\0');
  uint32_t back_len = 8000;
  ASSERT_EQ(FileUnCompressBuff(packed.data(), packed_len, back.data(), &back_len), 0);
  EXPECT_EQ(back_len, 8000u);
  EXPECT_EQ(back, data);

  uint32_t small = 10;
  // Too little room gives -100, which a caller can tell from the 137 for damaged data.
  EXPECT_EQ(FileCompressBuff(data.data(), 8000, packed.data(), &small), -100);
  back_len = 100;
  EXPECT_EQ(FileUnCompressBuff(packed.data(), packed_len, back.data(), &back_len), -100);
  packed[1] ^= 0xFF;
  // Full room again, so that the damaged byte is what makes the next call fail.
  back_len = 8000;
  EXPECT_EQ(FileUnCompressBuff(packed.data(), packed_len, back.data(), &back_len), 137);
  EXPECT_EQ(FileCompressBuff(nullptr, 5, packed.data(), &small), -3087);
  EXPECT_EQ(FileCompressBuff(data.data(), 5, packed.data(), nullptr), -3087);
}

}  // namespace
