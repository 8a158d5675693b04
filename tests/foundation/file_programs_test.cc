// Starting programs and documents: the argument vector a started program
// receives, the association found through the desktop tables, exit codes,
// and what is left behind (no zombie, no probe file, no inherited lock).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_tables.h"
#include "foundation/command_line.h"
#include "foundation/file_api.h"
#include "foundation/file_appl_api.h"
#include "foundation/mem_api.h"

namespace {

using Args = std::vector<std::string>;

class Programs : public zvtest::DesktopTables {};

TEST_F(Programs, ADocumentGoesWholeToItsProgram) {
  // Blanks, quotes, a leading '-', and ANSI bytes in the name.
  for (const std::string name : {"a b.txt", "say \"hi\" x.txt", "-p.txt", ".hidden.txt", "caf\xE9 \x80 \xFF.txt"}) {
    SCOPED_TRACE(name);
    Put(At(name), "text");
    ASSERT_EQ(FileExecuteFile(name.c_str(), "-p", nullptr), 0);
    EXPECT_EQ(Recorded(), (Args{"--from-entry", At(name), "-p"}));
  }
}

TEST_F(Programs, ParametersSplitAsACommandLineAndFurtherPathsFollow) {
  Put(At("doc.txt"), "text");
  Put(At("one two.txt"), "1");
  ASSERT_EQ(FileExecuteFile(At("doc.txt").c_str(), "-p \"two words\" x\\\"y", "one two.txt", "/abs/\"q\"", nullptr), 0);
  EXPECT_EQ(Recorded(), (Args{"--from-entry", At("doc.txt"), "-p", "two words", "x\"y", At("one two.txt"), "/abs/\"q\""}));
  // Neither parameters nor paths: the document alone.
  ASSERT_EQ(FileExecuteFile("doc.txt", "", nullptr), 0);
  EXPECT_EQ(Recorded(), (Args{"--from-entry", At("doc.txt")}));
  ASSERT_EQ(FileExecute("doc.txt", 0, nullptr), 0);
  EXPECT_EQ(Recorded(), (Args{"--from-entry", At("doc.txt")}));
}

// A program document runs itself and is given the parameters and paths.
TEST_F(Programs, AProgramDocumentRunsWithTheParameters) {
  const std::string program = At("prog");
  WriteProgram(program);
  ASSERT_EQ(FileExecuteFile("prog", "-p a", "rel", nullptr), 0);
  EXPECT_EQ(Recorded(), (Args{"-p", "a", At("rel")}));
  ASSERT_EQ(FileExecute(program.c_str(), 0, "x \"y z\""), 0);
  EXPECT_EQ(Recorded(), (Args{"x", "y z"}));
  // A script without execute permission is a document like any other.
  Put(At("notrun.txt"), "#!/bin/sh\nexit 9\n");
  ASSERT_EQ(FileExecuteFile("notrun.txt", nullptr, nullptr), 0);
  EXPECT_EQ(Recorded(), (Args{"--from-entry", At("notrun.txt")}));
}

TEST_F(Programs, MissingDocumentsAndAssociations) {
  EXPECT_EQ(FileExecuteFile(At("absent.txt").c_str(), "-p", nullptr), -3002);
  EXPECT_EQ(FileExecute(At("absent.txt").c_str(), 0, nullptr), -3002);
  EXPECT_EQ(FileExecuteFile(nullptr, nullptr, nullptr), -3087);
  Put(At("doc.noapp"), "x");
  Put(At("doc.unknown"), "x");
  EXPECT_EQ(FileExecuteFile("doc.noapp", nullptr, nullptr), 1);
  EXPECT_EQ(FileExecuteFile("doc.unknown", "-p", nullptr), 1);
  EXPECT_EQ(FileExecute("doc.unknown", 0, nullptr), 1);
  // An added association serves where no default is named.
  Put(At("special1.txt"), "x");
  ASSERT_EQ(FileExecuteFile("special1.txt", nullptr, nullptr), 0);
  EXPECT_EQ(Recorded(), (Args{"--from-entry", At("special1.txt")}));
}

struct ExitCase {
  const char* exit;
  int16_t wait;
  uint32_t code;
};

TEST_F(Programs, WaitingGivesTheExitCode) {
  Put(At("p1"), "1");
  const ExitCase cases[] = {{"0", 1, 0}, {"3", 1, 3}, {"255", 1, 255}, {"kill", 1, 128 + 9}, {"3", 0, 0}};
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(std::string(c.exit) + (c.wait ? " waited" : " not waited"));
    env_.Set("ZV_EXIT", c.exit);
    uint32_t code = 77;
    // The first default named is not installed: the second serves.
    ASSERT_EQ(FileExecuteApplAndWait("zvt", "-p", c.wait, &code, "p1", nullptr), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Recorded(), (Args{"--second", "-p", At("p1")}));
  }
  EXPECT_TRUE(NoZombieWithin(10));
  EXPECT_EQ(FileExecuteApplAndWait("noapp", nullptr, 1, nullptr, nullptr), 1);
  uint32_t code = 5;
  EXPECT_EQ(FileExecuteApplAndWait("none", nullptr, 1, &code, nullptr), 1);
  EXPECT_EQ(code, 0u);
}

TEST_F(Programs, AProgramStartedWithoutWaitingLeavesNoZombie) {
  Put(At("doc.txt"), "x");
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(FileExecuteFile("doc.txt", nullptr, nullptr), 0);
    Recorded();
  }
  ASSERT_EQ(FileExecuteAppl("txt"), 0);
  EXPECT_EQ(Recorded(), (Args{"--from-entry"}));
  EXPECT_TRUE(NoZombieWithin(10));
}

// A started program inherits none of our descriptors: a file held while it
// runs is closed and opened again exclusively.
TEST_F(Programs, AStartedProgramHoldsNoLock) {
  Put(At("base.zv"), std::string(1024, 'b'));
  Put(At("doc.txt"), "x");
  FILEHANDLE h = nullptr;
  ASSERT_EQ(FileOpen(At("base.zv").c_str(), 0, &h, kFileModeExclusive), 0);
  env_.Set("ZV_WAIT_FOR", Root() + "/go");
  ASSERT_EQ(FileExecuteFile("doc.txt", nullptr, nullptr), 0);
  struct Stop {  // the program ends with the test, whatever fails
    std::string go;
    ~Stop() { Put(go, ""); }
  } stop{Root() + "/go"};
  ASSERT_EQ(FileClose(h), 0);
  EXPECT_FALSE(Exists(Root() + "/record"));  // still running
  ASSERT_EQ(FileOpen(At("base.zv").c_str(), 0, &h, kFileModeExclusive), 0);
  Put(Root() + "/go", "");
  EXPECT_EQ(Recorded(), (Args{"--from-entry", At("doc.txt")}));
  EXPECT_EQ(FileClose(h), 0);
}

TEST_F(Programs, ExtensionsAndProgramsAreFoundWithoutProbeFiles) {
  EXPECT_EQ(FileExistExtension("txt"), 1);
  EXPECT_EQ(FileExistExtension("TXT"), 1);
  EXPECT_EQ(FileExistExtension("zvt"), 1);
  EXPECT_EQ(FileExistExtension("noapp"), 0);
  EXPECT_EQ(FileExistExtension("none"), 0);
  EXPECT_EQ(FileExistExtension("a/txt"), 0);
  EXPECT_EQ(FileExistExtension("..\\txt"), 0);
  EXPECT_EQ(FileExecuteAppl("x/txt"), 1);
  EXPECT_EQ(FileExistExtension(nullptr), 0);
  EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));

  env_.Set("PATH", Root() + "/bin:/nowhere");
  EXPECT_EQ(FileExistAppl("record.sh"), 1);
  EXPECT_EQ(FileExistAppl("absent"), 0);
  EXPECT_EQ(FileExistAppl("bin/record.sh"), 0);
  EXPECT_EQ(FileExistAppl(nullptr), 0);
  Put(Root() + "/bin/plain", "not a program");
  EXPECT_EQ(FileExistAppl("plain"), 0);
  const std::string long_name(216, 'p');
  WriteProgram(Root() + "/bin/" + long_name);
  WriteProgram(Root() + "/bin/" + long_name.substr(1));
  EXPECT_EQ(FileExistAppl(long_name.c_str()), 0);
  EXPECT_EQ(FileExistAppl(long_name.substr(1).c_str()), 1);
}

TEST(CommandLine, SplitsAsWindowsProgramsDo) {
  const std::pair<const char*, Args> cases[] = {
      {"", {}},
      {"  a   b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\"", {""}},
      {"a\"b c\"d", {"ab cd"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"a \"\"b\"\" c\"", {"a \"b\" c"}},
      {"\"unclosed a", {"unclosed a"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(zvfile::SplitCommandLine(text), expected) << text;
  EXPECT_TRUE(zvfile::SplitCommandLine(nullptr).empty());
}

}  // namespace
