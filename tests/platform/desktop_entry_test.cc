/*
 * Checks how an Exec line becomes an argument list and how a desktop file is read into a
 * DesktopEntry. The table test fills entries by hand; the file test parses one from disk and
 * passes it on to ExecArguments, so both stages of unescaping are seen together.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

using platform::DesktopEntry;
using platform::ExecArguments;
using Args = std::vector<std::string>;

struct ExecCase {
  const char* exec;
  Args documents;
  Args expected;
};

TEST(DesktopEntry, ExecLinesSplitAndTakeTheDocuments) {
  // A field code inside quotes stays literal and does not count as one, so the document is still
  // appended. An embedded %u takes the first document only, and %F after %U adds nothing. An
  // unclosed quote, or a line that leaves no argument, gives an empty list.
  const ExecCase cases[] = {
      {"prog %f", {"/a", "/b c"}, {"prog", "/a", "/b c"}},
      {"prog", {"/a"}, {"prog", "/a"}},  // no field code: appended
      {"prog %U", {}, {"prog"}},
      {"\"my prog\" \"quoted %f\" x%%y %c %k", {"/d"}, {"my prog", "quoted %f", "x%y", "Name", "/e.desktop", "/d"}},
      {"prog --file=%u", {"/a", "/b"}, {"prog", "--file=/a"}},
      {"prog %i %d %U %F", {"/a"}, {"prog", "--icon", "ic", "/a"}},
      {"prog \"a \\\"b\\\" \\$c \\\\ \\`\"", {}, {"prog", "a \"b\" $c \\ `"}},
      {"prog\t-x  -y", {}, {"prog", "-x", "-y"}},
      {"\"unclosed", {"/a"}, {}},
      {"%f", {}, {}},
      {"", {"/a"}, {"/a"}},
  };
  for (const ExecCase& c : cases) {
    DesktopEntry e;
    e.exec = c.exec;
    e.name = "Name";
    e.icon = "ic";
    e.path = "/e.desktop";
    EXPECT_EQ(ExecArguments(e, c.documents), c.expected) << c.exec;
  }
}

class DesktopFiles : public zvtest::ScratchDir {};

TEST_F(DesktopFiles, OnlyTheDesktopEntryGroupIsRead) {
  Put(At("e.desktop"),
      "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\r\nName = Spaced\r\nExec=run\\sit \\\\x\r\n"
      "Icon=ic\nHidden=true\n[Desktop Action new]\nExec=other\n");
  DesktopEntry e;
  ASSERT_TRUE(platform::ReadDesktopEntry(At("e.desktop"), &e));
  // The file holds run\sit \\x. Reading turns \s into a space and the double backslash into one,
  // and drops the carriage return; splitting then keeps the backslash before x, as it stands
  // outside quotes.
  EXPECT_EQ(e.exec, "run it \\x");
  EXPECT_EQ(e.name, "Spaced");
  EXPECT_EQ(e.icon, "ic");
  EXPECT_TRUE(e.hidden);
  EXPECT_EQ(ExecArguments(e, {}), (Args{"run", "it", "\\x"}));
  Put(At("none.desktop"), "[Desktop Entry]\nName=No exec\n");
  EXPECT_FALSE(platform::ReadDesktopEntry(At("none.desktop"), &e));
  EXPECT_FALSE(platform::ReadDesktopEntry(At("absent.desktop"), &e));
}

}  // namespace
