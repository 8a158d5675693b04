// A file's type name and icons, from the desktop tables of the scratch
// folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "desktop_tables.h"
#include "foundation/file_appl_api.h"
#include "foundation/mem_api.h"

namespace {

class TypeInfo : public zvtest::DesktopTables {
 protected:
  std::string Icon(const std::string& size, const std::string& name) {
    const std::string dir = Root() + "/data/icons/hicolor/" + size + "/mimetypes";
    std::filesystem::create_directories(dir);
    Put(dir + "/" + name + ".png", "png");
    return dir + "/" + name + ".png";
  }
  // The text is copied before the unlock, since the pointer should not be used after it. The block
  // must hold terminated text, and the caller still has to free it.
  static std::string TextOf(FILEMEMBLOCK block) {
    std::string text = static_cast<const char*>(ZvMemLock(block));
    ZvMemUnlock(block);
    return text;
  }
};

TEST_F(TypeInfo, DescriptionsAreTheTypesComment) {
  char out[kFileDescriptionSize];
  Put(At("doc.txt"), "x");
  ASSERT_EQ(FileGetDescription("doc.txt", out), 0);
  EXPECT_STREQ(out, "Plain text & more");  // the comment without a language
  Put(At("doc.zvt"), "x");
  ASSERT_EQ(FileGetDescription("doc.zvt", out), 0);
  EXPECT_STREQ(out, "application/x-zvtest");  // no comment: the type's name
  ASSERT_EQ(FileGetDescription(Work().c_str(), out), 0);
  EXPECT_STREQ(out, "inode/directory");
  Put(At("doc.unknown"), "x");
  EXPECT_EQ(FileGetDescription("doc.unknown", out), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(FileGetDescription("absent.txt", out), -3002);
  EXPECT_EQ(FileGetDescription("doc.txt", nullptr), -3087);

  // UTF-8 comes out in host text, cut to 79 bytes.
  Put(Root() + "/data/mime/text/plain.xml",
      "<mime-type type=\"text/plain\"><comment>Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\x80" + std::string(100, 'z') +
          "</comment></mime-type>");
  // The same type was already described above, so the rewritten table must be read again. The
  // accented letter and the euro sign become one byte each and the character without a host byte
  // becomes '?', making 8 bytes with the blanks and leaving 71 for the z's.
  ASSERT_EQ(FileGetDescription("doc.txt", out), 0);
  EXPECT_EQ(std::string(out), "Caf\xE9 \x80 ?" + std::string(79 - 8, 'z'));
}

TEST_F(TypeInfo, IconsArePathsOfTheThemesFiles) {
  Put(At("doc.txt"), "x");
  const std::string large_file = Icon("32x32", "text-plain");
  const std::string small_file = Icon("16x16", "text-x-generic");  // the generic icon serves at 16
  FILEMEMBLOCK large = nullptr, small = nullptr;
  // Starting from 5 shows that the 0 checked below was really written.
  int16_t index = 5;
  ASSERT_EQ(FileGetIcon("doc.txt", &large, &small, &index), 0);
  EXPECT_EQ(TextOf(large), large_file);
  EXPECT_EQ(TextOf(small), small_file);
  EXPECT_EQ(index, 0);
  ZvMemFree(large);
  ZvMemFree(small);
  // Each output may be null on its own; the small icon is still delivered.
  ASSERT_EQ(FileGetIcon("doc.txt", nullptr, &small, nullptr), 0);
  EXPECT_EQ(TextOf(small), small_file);
  ZvMemFree(small);

  Put(At("doc.zvt"), "x");
  // No icon was written for this type. Both variables still hold the freed blocks, so the null
  // checks prove that the call clears them.
  EXPECT_EQ(FileGetIcon("doc.zvt", &large, &small, &index), 1);
  EXPECT_EQ(large, nullptr);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(FileGetIcon("absent.txt", &large, nullptr, nullptr), -3002);
}

}  // namespace
