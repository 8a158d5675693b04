// The application's data folders: every kind with and without names, the
// fall-backs when a kind has no folder, the sharing of common folders made by
// the call, and names too long for a path.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "env_scope.h"
#include "foundation/file_api.h"
#include "foundation/file_appl_api.h"
#include "scratch_dir.h"

namespace {

using FolderFunction = int16_t (*)(char*);

class ApplFolders : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* v : {"ZORVIK_APPDATA_DIR", "ZORVIK_LOCAL_APPDATA_DIR", "ZORVIK_DOCUMENTS_DIR",
                          "ZORVIK_COMMON_FILES_DIR"})
      env_.Unset(v);
    env_.Set("ZORVIK_COMMON_APPDATA_DIR", Root() + "/common");
    std::filesystem::create_directories(Root() + "/common");
    // The process's own group, which it may give its folders to.
    const struct group* g = getgrgid(getgid());
    ASSERT_NE(g, nullptr);
    group_ = g->gr_name;
    env_.Set("ZORVIK_USERS_GROUP", group_);
    FileSetApplCompany(nullptr);
    FileSetApplName(nullptr);
  }
  void TearDown() override {
    FileSetApplCompany(nullptr);
    FileSetApplName(nullptr);
    env_.Restore();  // before the scratch folder gives back its own
    ScratchDir::TearDown();
  }

  static std::string Call(FolderFunction f, int16_t expected = 0) {
    char out[260] = "junk";
    EXPECT_EQ(f(out), expected);
    return out;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  static gid_t GroupOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_gid;
  }
  // The test program's folder, where applications fall back to.
  static std::string ProgramFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
  }

  zvtest::EnvScope env_;
  std::string group_;
};

struct KindCase {
  const char* label;
  FolderFunction application;
  FolderFunction company;
  std::string base;  // below the scratch folder
};

std::vector<KindCase> Kinds() {
  return {
      {"roaming", FileGetApplDataPath, FileGetCompanyDataPath, "/config"},
      {"local", FileGetApplLocalDataPath, FileGetCompanyLocalDataPath, "/data"},
      {"documents", FileGetApplUserDataPath, FileGetCompanyUserDataPath, "/home"},
      {"common", FileGetApplCommonDataPath, FileGetCompanyCommonDataPath, "/common"},
      {"common (alias)", FileGetApplCommonLocalDataPath, FileGetCompanyCommonLocalDataPath, "/common"},
  };
}

TEST_F(ApplFolders, EveryKindWithAndWithoutNames) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.label);
    const std::string base = Root() + k.base;
    FileSetApplCompany(nullptr);
    FileSetApplName(nullptr);
    EXPECT_EQ(Call(k.application), base);
    EXPECT_EQ(Call(k.company), base);
    // One name alone adds nothing to the application's folder.
    FileSetApplName("Ledger");
    EXPECT_EQ(Call(k.application), base);
    FileSetApplCompany("Acme Works");
    FileSetApplName(nullptr);
    EXPECT_EQ(Call(k.application), base);
    EXPECT_EQ(Call(k.company), base + "/Acme Works");
    FileSetApplName("Ledger");
    EXPECT_EQ(Call(k.application), base + "/Acme Works/Ledger");
    EXPECT_TRUE(std::filesystem::is_directory(base + "/Acme Works/Ledger"));
  }
}

TEST_F(ApplFolders, NamesAreKeptAndGivenBack) {
  char out[260];
  FileSetApplCompany("Acme");
  FileSetApplName("Ledger");
  FileGetApplCompany(out);
  EXPECT_STREQ(out, "Acme");
  FileGetApplName(out);
  EXPECT_STREQ(out, "Ledger");
  FileGetApplName(nullptr);  // nothing to write to
}

// Names longer than a path are cut to 259 characters, and a folder path
// that would not fit is refused before anything is made.
TEST_F(ApplFolders, NamesTooLongForAPathMakeNothing) {
  const std::string long_name(300, 'n');
  FileSetApplCompany(long_name.c_str());
  FileSetApplName(long_name.c_str());
  char out[260];
  FileGetApplName(out);
  EXPECT_EQ(std::string(out), std::string(259, 'n'));
  FileGetApplCompany(out);
  EXPECT_EQ(std::string(out), std::string(259, 'n'));
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.label);
    EXPECT_EQ(Call(k.application, -3206), "");
    EXPECT_EQ(Call(k.company, -3206), "");
    EXPECT_TRUE(std::filesystem::is_empty(Root() + k.base));
  }
  // Just short enough: the folder is made.
  FileSetApplCompany("c");
  FileSetApplName(std::string(259 - (Root() + "/data/c/").size(), 'a').c_str());
  EXPECT_EQ(Call(FileGetApplLocalDataPath).size(), 259u);
}

TEST_F(ApplFolders, CommonFoldersJustMadeAreSharedByTheGroup) {
  const mode_t root_mode = ModeOf(Root() + "/common");
  EXPECT_EQ(Call(FileGetApplCommonDataPath), Root() + "/common");
  EXPECT_EQ(ModeOf(Root() + "/common"), root_mode);  // the root itself is never changed
  FileSetApplCompany("Acme");
  FileSetApplName("Ledger");
  EXPECT_EQ(Call(FileGetApplCommonDataPath), Root() + "/common/Acme/Ledger");
  for (const std::string& made : {Root() + "/common/Acme", Root() + "/common/Acme/Ledger"}) {
    EXPECT_EQ(ModeOf(made), 02775u) << made;
    EXPECT_EQ(GroupOf(made), getgid()) << made;
    EXPECT_EQ(ModeOf(made) & S_IWOTH, 0u) << made;
  }
}

TEST_F(ApplFolders, ExistingCommonFoldersKeepTheirMode) {
  const std::string company = Root() + "/common/Acme";
  ASSERT_EQ(mkdir(company.c_str(), 0700), 0);
  ASSERT_EQ(chmod(company.c_str(), 0750), 0);
  FileSetApplCompany("Acme");
  FileSetApplName("Ledger");
  EXPECT_EQ(Call(FileGetApplCommonDataPath), company + "/Ledger");
  EXPECT_EQ(ModeOf(company), 0750u);
  EXPECT_EQ(ModeOf(company + "/Ledger"), 02775u);
  EXPECT_EQ(Call(FileGetCompanyCommonDataPath), company);
  EXPECT_EQ(ModeOf(company), 0750u);
  // Non-common folders are made as any folder is.
  EXPECT_EQ(Call(FileGetApplLocalDataPath), Root() + "/data/Acme/Ledger");
  EXPECT_EQ(ModeOf(Root() + "/data/Acme/Ledger") & (S_ISGID | S_IWOTH), 0u);
}

TEST_F(ApplFolders, AnUnknownGroupIsAnErrorAfterTheFoldersAreMade) {
  env_.Set("ZORVIK_USERS_GROUP", "zv-no-such-group");
  FileSetApplCompany("Acme");
  EXPECT_EQ(Call(FileGetCompanyCommonDataPath, -3000 - 1332), Root() + "/common/Acme");
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/common/Acme"));
}

TEST_F(ApplFolders, MissingKindFoldersAreMadeWithTheirParents) {
  env_.Set("ZORVIK_LOCAL_APPDATA_DIR", Root() + "/new/deep/local");
  EXPECT_EQ(Call(FileGetApplLocalDataPath), Root() + "/new/deep/local");
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/new/deep/local"));
}

TEST_F(ApplFolders, DocumentsComeFromTheUserFolders) {
  Put(Root() + "/config/user-dirs.dirs", "# written by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(Call(FileGetApplUserDataPath), Root() + "/home/Docs");
  env_.Set("ZORVIK_DOCUMENTS_DIR", Root() + "/mine");
  EXPECT_EQ(Call(FileGetApplUserDataPath), Root() + "/mine");
}

// With no folder of the kind, applications take the program's folder without
// names, and companies the common-files folder (documents: the program's).
TEST_F(ApplFolders, KindsWithoutAFolderFallBack) {
  env_.Unset("HOME");
  env_.Unset("XDG_CONFIG_HOME");
  env_.Unset("XDG_DATA_HOME");
  Put(Root() + "/file", "x");
  env_.Set("ZORVIK_COMMON_APPDATA_DIR", Root() + "/file/below");  // cannot be made
  env_.Set("ZORVIK_COMMON_FILES_DIR", Root() + "/shared");
  std::filesystem::create_directories(Root() + "/shared");
  FileSetApplCompany("Acme");
  FileSetApplName("Ledger");
  for (FolderFunction f : {FileGetApplDataPath, FileGetApplLocalDataPath, FileGetApplUserDataPath,
                           FileGetApplCommonDataPath})
    EXPECT_EQ(Call(f), ProgramFolder());
  EXPECT_EQ(Call(FileGetCompanyDataPath), Root() + "/shared/Acme");
  EXPECT_EQ(Call(FileGetCompanyLocalDataPath), Root() + "/shared/Acme");
  EXPECT_EQ(Call(FileGetCompanyUserDataPath), ProgramFolder());
  // Made below the common-files folder, not the common root: not shared.
  EXPECT_EQ(Call(FileGetCompanyCommonDataPath), Root() + "/shared/Acme");
  EXPECT_EQ(ModeOf(Root() + "/shared/Acme") & S_ISGID, 0u);

  // Neither folder: -3003, and nothing made.
  std::filesystem::remove_all(Root() + "/shared");
  for (FolderFunction f : {FileGetCompanyDataPath, FileGetCompanyLocalDataPath, FileGetCompanyCommonDataPath})
    EXPECT_EQ(Call(f, -3003), "");
  EXPECT_FALSE(Exists(Root() + "/shared"));
  EXPECT_FALSE(Exists(Work() + "/Acme"));
}

TEST_F(ApplFolders, ANullBufferIsRefused) {
  EXPECT_EQ(FileGetApplDataPath(nullptr), -3087);
  EXPECT_EQ(FileGetCompanyDataPath(nullptr), -3087);
}

}  // namespace
