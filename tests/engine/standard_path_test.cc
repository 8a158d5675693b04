// The standard-path registry: the machine's folders it registers, the two
// directions between full paths and stored standard texts, and the counted
// path objects it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/standard_folders.h"
#include "foundation/failinfo.h"
#include "foundation/file_api.h"
#include "standard_path_fixture.h"

namespace {

using namespace testdb;
using ZorvikCore::kPathSize;

// The folder that a failed folder lookup falls back to, asked from the platform layer at run time
// because it depends on where the test program lies. An ASSERT cannot stand here, as it needs a
// function that returns nothing; the zeroed buffer gives an empty string if the call fails without
// writing.
std::string ProgramFolder() {
  char out[kPathSize] = {};
  EXPECT_EQ(FileGetApplPath(nullptr, out), 0);
  return out;
}

// A path object that says when it is deleted.
class WatchedPath : public CSTANDARDPATH {
 public:
  // The flag belongs to the test and must outlive the object, since the destructor writes through
  // the pointer.
  WatchedPath(uint16_t id, const char* name, const std::string& folder, bool* deleted)
      : CSTANDARDPATH(id, "", name, PathRef(folder)), deleted_(deleted) {}
  // Runs when the last Release deletes the object through its base class.
  ~WatchedPath() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// --- The machine's folders -----------------------------------------------------

TEST_F(StandardPathTest, TheSixFoldersAreRegisteredInOrderAndMissingOnesMade) {
  // SetUp has already set the six variables but made just the common files folder, so folders 1 to
  // 5 found on disk below are the manager's work.
  CSTANDARDPATHMANAGER manager;
  const char* names[] = {"APPLDATAPATH",      "APPLDATASHAREPATH", "USERDATAPATH",
                         "USERDATASHAREPATH", "PROGRAMPATH",       "PROGCOMMONPATH"};
  for (uint16_t id = 1; id <= 6; ++id) {
    SCOPED_TRACE(names[id - 1]);
    CSTANDARDPATH* path = manager.FindById(id);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetId(), id);
    EXPECT_STREQ(path->GetName(), names[id - 1]);
    EXPECT_STREQ(path->GetLabel(), "");
    PATHREF folder;
    // GetPath fills the caller's buffer and returns that same pointer; the 0 asks it not to make
    // the folder.
    EXPECT_EQ(path->GetPath(&folder, 0), &folder);
    EXPECT_EQ(std::string(folder.path), Folder(id));
    EXPECT_TRUE(std::filesystem::is_directory(Folder(id)));
    // The registry keeps the one reference.
    EXPECT_EQ(path->GetUseCount(), 1);
    EXPECT_EQ(manager.FindByName(names[id - 1]), path);
  }
  EXPECT_EQ(manager.FindById(7), nullptr);
  // Names match without regard to case but must match whole: USERDATA, the start of two registered
  // names, finds nothing.
  EXPECT_EQ(manager.FindByName("userdatapath"), manager.FindById(3));
  EXPECT_EQ(manager.FindByName("USERDATA"), nullptr);
  EXPECT_EQ(manager.FindByName(nullptr), nullptr);
}

TEST_F(StandardPathTest, WithoutACommonFilesFolderItsNameIsAPlainPath) {
  // The folder has to go before the manager is built, because that is when it decides which
  // folders to register.
  std::filesystem::remove(Folder(6));
  CSTANDARDPATHMANAGER manager;
  for (uint16_t id = 1; id <= 5; ++id) EXPECT_NE(manager.FindById(id), nullptr) << id;
  EXPECT_EQ(manager.FindById(6), nullptr);
  EXPECT_EQ(manager.FindByName("PROGCOMMONPATH"), nullptr);
  // An unregistered name is no error: the text comes back unchanged, even its backslashes.
  EXPECT_EQ(Expand(manager, "%PROGCOMMONPATH%\\lib\\x.zv"), "%PROGCOMMONPATH%\\lib\\x.zv");
  // Never made by the registry.
  EXPECT_FALSE(std::filesystem::exists(Folder(6)));
}

TEST_F(StandardPathTest, AFolderThatCannotBeHadGivesTheProgramsFolderWithStatus1) {
  Put(Root() + "/plain", "a file");
  const std::string cases[] = {
      Root() + "/plain/below",      // under a file
      "relative/folder",            // no full path
      Root() + "/" + std::string(300, 'n'),  // too long
  };
  for (const std::string& folder : cases) {
    SCOPED_TRACE(folder);
    // Sets the variable as well, so both the direct call and the manager built below meet the bad
    // folder.
    SetFolder(1, folder);
    char out[kPathSize];
    // Status 1 still comes with a usable path, unlike the negative codes, so a caller has to tell
    // it from 0 to know that the folder is a substitute.
    EXPECT_EQ(ZorvikCore::GetApplDataFolder(out), 1);
    EXPECT_EQ(std::string(out), ProgramFolder());
    CSTANDARDPATHMANAGER manager;
    // Id 1 stays registered with the substitute folder, where a missing common files folder leaves
    // its id out.
    CSTANDARDPATH* path = manager.FindById(1);
    ASSERT_NE(path, nullptr);
    PATHREF got;
    path->GetPath(&got, 0);
    EXPECT_EQ(std::string(got.path), ProgramFolder());
  }
  // The relative case must not have been made below the working folder either.
  EXPECT_FALSE(std::filesystem::exists(Work() + "/relative"));
}

TEST_F(StandardPathTest, EachFolderRoutineMakesItsFolderWithItsParents) {
  // In the order of kFolderVariables, since one index picks both the routine and its variable. The
  // sixth routine is left out because it makes no folder.
  int16_t (*const routines[])(char*) = {&ZorvikCore::GetApplDataFolder, &ZorvikCore::GetSharedApplDataFolder,
                                        &ZorvikCore::GetUserDocumentsFolder,
                                        &ZorvikCore::GetSharedDocumentsFolder, &ZorvikCore::GetProgramsFolder};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kFolderVariables[i]);
    const std::string folder = Root() + "/made/" + std::to_string(i) + "/deep";
    // The slash at the end is dropped from the answer, which lets callers add their own separator.
    env_.Set(kFolderVariables[i], folder + "/");
    char out[kPathSize];
    EXPECT_EQ(routines[i](out), 0);
    EXPECT_EQ(std::string(out), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // An existing folder is given as it is.
    EXPECT_EQ(routines[i](out), 0);
    EXPECT_EQ(std::string(out), folder);
  }
}

TEST_F(StandardPathTest, TheCommonFilesRoutineNeedsAnExistingFolder) {
  char out[kPathSize];
  EXPECT_EQ(ZorvikCore::GetCommonFilesFolder(out), 0);
  EXPECT_EQ(std::string(out), Folder(6));
  // The buffer still holds the first answer here, so the empty string below shows that a failing
  // call clears it.
  std::filesystem::remove(Folder(6));
  EXPECT_EQ(ZorvikCore::GetCommonFilesFolder(out), -3002);
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(std::filesystem::exists(Folder(6)));
}

TEST_F(StandardPathTest, TheDirectoryTreeCreatorMakesEveryLevel) {
  const std::string deep = Root() + "/tree/a/b/c";
  EXPECT_EQ(ZorvikCore::CreateDirectoryTree(deep.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  // A tree that is already there has its own code here, while the folder routines answer 0 for an
  // existing folder.
  EXPECT_EQ(ZorvikCore::CreateDirectoryTree(deep.c_str()), -3183);
  Put(Root() + "/plain", "a file");
  // Takes any code from -3000 down, so the test does not depend on which file error the platform
  // reports.
  EXPECT_LE(ZorvikCore::CreateDirectoryTree((Root() + "/plain/below").c_str()), -3000);
  EXPECT_EQ(ZorvikCore::CreateDirectoryTree(""), -3003);
  EXPECT_EQ(ZorvikCore::CreateDirectoryTree(nullptr), -3003);
}

TEST_F(StandardPathTest, GetPathMakesAMissingFolderOnlyWhenAsked) {
  CSTANDARDPATHMANAGER manager;
  CSTANDARDPATH* path = manager.FindById(1);
  ASSERT_NE(path, nullptr);
  // Takes the parent away too, so the call with 1 has two levels to make again. The registered
  // object keeps its path text without the folder.
  std::filesystem::remove_all(Root() + "/appdata");
  PATHREF out;
  path->GetPath(&out, 0);
  EXPECT_FALSE(std::filesystem::exists(Folder(1)));
  path->GetPath(&out, 1);
  EXPECT_TRUE(std::filesystem::is_directory(Folder(1)));
  EXPECT_EQ(std::string(out.path), Folder(1));

  Put(Root() + "/plain", "a file");
  // Building the object over an impossible folder succeeds, as the disk is not touched until
  // GetPath is asked to make it. It lives on the stack, so it must not be registered or released:
  // the last Release deletes.
  CSTANDARDPATH below(9, "", "BELOW", PathRef(Root() + "/plain/below"));
  // The failure arrives as a thrown FAILINFO, not as a null result.
  try {
    below.GetPath(&out, 1);
    FAIL() << "a folder under a file was made";
  } catch (const FAILINFO& e) {
    EXPECT_LE(e.GetErreur(), -3000);
  }
}

// --- The two directions ----------------------------------------------------------

TEST_F(StandardPathTest, StandardTextsExpandAgainstTheirFolders) {
  CSTANDARDPATHMANAGER manager;
  const std::string appdata = Folder(1);
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"%APPLDATAPATH%\\bases\\clients.zv", appdata + "/bases/clients.zv"},
      {"%appldatapath%/bases/clients.zv", appdata + "/bases/clients.zv"},
      {"%APPLDATAPATH%bases\\clients.zv", appdata + "/bases/clients.zv"},
      {"%APPLDATAPATH%\\clients.zv", appdata + "/clients.zv"},
      {"%APPLDATAPATH%", appdata + "/"},
      {"%USERDATASHAREPATH%\\x.zv", Folder(4) + "/x.zv"},
      {"%PROGCOMMONPATH%\\x.zv", Folder(6) + "/x.zv"},
      // Plain paths: an unknown name, two leading '%', no second '%'.
      {"%NOSUCHPATH%\\x.zv", "%NOSUCHPATH%\\x.zv"},
      {"%%APPLDATAPATH%\\x.zv", "%%APPLDATAPATH%\\x.zv"},
      {"%APPLDATAPATH\\x.zv", "%APPLDATAPATH\\x.zv"},
      {"%", "%"},
      {"/data/bases/x.zv", "/data/bases/x.zv"},
      {"C:\\data\\x.zv", "C:\\data\\x.zv"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(manager, c.text), c.expected) << c.text;
  // Expand fills its buffer with 'x' first, so an empty result means that a terminator was written
  // even for a null text.
  EXPECT_EQ(Expand(manager, nullptr), "");
  // Without a buffer there is nothing to check but that the call returns.
  manager.ExpandStandardPath(nullptr, "%APPLDATAPATH%");
}

TEST_F(StandardPathTest, PathsInsideAFolderAreWrittenRelativeToItWithBackslashes) {
  CSTANDARDPATHMANAGER manager;
  const std::string appdata = Folder(1);
  // The folder itself gives the bare name, with or without a slash at its end. The '..' is
  // resolved before the comparison although no bases folder exists on disk.
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {appdata + "/bases/clients.zv", "%APPLDATAPATH%\\bases\\clients.zv"},
      {appdata + "/clients.zv", "%APPLDATAPATH%\\clients.zv"},
      {appdata, "%APPLDATAPATH%"},
      {appdata + "/", "%APPLDATAPATH%"},
      {appdata + "/bases/../clients.zv", "%APPLDATAPATH%\\clients.zv"},
      {Folder(5) + "/bin/x", "%PROGRAMPATH%\\bin\\x"},
      {Folder(6) + "/x", "%PROGCOMMONPATH%\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Make(manager, c.path), c.expected) << c.path;
  // Outside every folder, or beside one with the same start: as it is.
  for (const std::string& path : {Root() + "/elsewhere/x.zv", Root() + "/docs2/x.zv", std::string("/")})
    EXPECT_EQ(Make(manager, path), path);
  EXPECT_EQ(Make(manager, ""), "");
  // The 'x' filling shows that a null path still writes the terminator.
  std::vector<char> out(kPathSize, 'x');
  manager.MakeStandardPath(nullptr, out.data());
  EXPECT_EQ(out[0], '\0');
  PATHREF unterminated;
  // All 260 bytes are 'a' with no zero among them: such a path gives an empty text instead of a
  // read past its end.
  std::memset(unterminated.path, 'a', sizeof unterminated.path);
  EXPECT_EQ(MakeFrom(manager, unterminated), "");
}

TEST_F(StandardPathTest, TheLongestMatchingFolderNamesThePath) {
  // Shorter folder registered first, then after the longer one.
  SetFolder(2, Folder(1) + "/shared");
  SetFolder(5, Root() + "/programs");
  SetFolder(4, Root() + "/programs/docs");
  {
    CSTANDARDPATHMANAGER manager;
    // The path lies in folders 1 and 2; the shorter one would have given
    // %APPLDATAPATH%\shared\x.zv.
    EXPECT_EQ(Make(manager, Folder(2) + "/x.zv"), "%APPLDATASHAREPATH%\\x.zv");
    EXPECT_EQ(Make(manager, Folder(1) + "/x.zv"), "%APPLDATAPATH%\\x.zv");
    EXPECT_EQ(Make(manager, Folder(4) + "/a/x.zv"), "%USERDATASHAREPATH%\\a\\x.zv");
    EXPECT_EQ(Make(manager, Folder(5) + "/a/x.zv"), "%PROGRAMPATH%\\a\\x.zv");
  }
  // Two equal folders: the first registered.
  SetFolder(4, Folder(2));
  // A new manager is needed, as the earlier one was built with the old folder 4. Ids 2 and 4 now
  // share a folder, and 2 comes first.
  CSTANDARDPATHMANAGER manager;
  EXPECT_EQ(Make(manager, Folder(2) + "/x.zv"), "%APPLDATASHAREPATH%\\x.zv");
}

TEST_F(StandardPathTest, AFolderReachedThroughALinkCountsItsOwnComponents) {
  // The folder's link is longer than what it names: the rest is still the
  // path's part below the folder.
  std::filesystem::create_directories(Root() + "/r");
  // The link's name has 16 characters, its target's has one. Cutting the length of the folder's
  // text off Root()/r/b/x.zv would run past the end of the path, so components have to be counted
  // instead.
  std::filesystem::create_symlink(Root() + "/r", Root() + "/a-long-link-name");
  SetFolder(1, Root() + "/a-long-link-name");
  CSTANDARDPATHMANAGER manager;
  EXPECT_EQ(Make(manager, Root() + "/r/b/x.zv"), "%APPLDATAPATH%\\b\\x.zv");
  EXPECT_EQ(Make(manager, Root() + "/a-long-link-name/b/x.zv"), "%APPLDATAPATH%\\b\\x.zv");
}

TEST_F(StandardPathTest, PathsAndTextsRoundTrip) {
  CSTANDARDPATHMANAGER manager;
  for (int id = 1; id <= 6; ++id) {
    for (const char* rest : {"x.zv", "bases/clients.zv", "a b/c.d/é.zv"}) {
      const std::string path = Folder(id) + "/" + rest;
      const std::string text = Make(manager, path);
      // A path left plain would also survive the round trip, so this makes sure that the folder
      // was really replaced.
      EXPECT_EQ(text[0], '%') << path;
      EXPECT_EQ(Expand(manager, text.c_str()), path);
      EXPECT_EQ(Make(manager, Expand(manager, text.c_str())), text);
    }
  }
}

TEST_F(StandardPathTest, ResultsThatDoNotFit260BytesAreEmpty) {
  // A name longer than its folder makes the standard form the longer one,
  // as "%APPLDATASHAREPATH%" is beside /var/lib.
  CSTANDARDPATHREGISTRY registry;
  const std::string name(60, 'N');
  const std::string folder = Root() + "/f";
  CSTANDARDPATH* path = new CSTANDARDPATH(1, "", name.c_str(), PathRef(folder));
  registry.Register(path);
  const std::string prefix = "%" + name + "%\\";
  // The rest that makes the standard form 259 bytes fits; one more does not.
  const size_t fits = 259 - prefix.size();
  // Keeps the full path below 260 even with the extra 'r', so the empty result can come just from
  // the standard form being too long.
  ASSERT_LT(folder.size() + 1 + fits + 1, 260u);
  const std::string rest(fits, 'r');
  EXPECT_EQ(Make(registry, folder + "/" + rest), prefix + rest);
  EXPECT_EQ(Make(registry, folder + "/" + rest + "r"), "");

  // The other way: a long folder under a short name.
  CSTANDARDPATHREGISTRY other;
  // 201 characters whatever the length of Root(). With a slash and a tail of 57 that makes 259;
  // the text itself stays short, so one more 't' overflows the result and not the input.
  const std::string long_folder = Root() + "/" + std::string(200 - Root().size(), 'f');
  other.Register(new CSTANDARDPATH(2, "", "S", PathRef(long_folder)));
  const std::string tail(259 - long_folder.size() - 1, 't');
  EXPECT_EQ(Expand(other, ("%S%\\" + tail).c_str()), long_folder + "/" + tail);
  EXPECT_EQ(Expand(other, ("%S%\\" + tail + "t").c_str()), "");
  // Plain texts: 259 bytes are a path, 260 are none.
  const std::string plain(259, 'p');
  EXPECT_EQ(Expand(other, plain.c_str()), plain);
  EXPECT_EQ(Expand(other, (plain + "p").c_str()), "");
}

// --- Registration and references ------------------------------------------------

TEST_F(StandardPathTest, RegisterOfATakenIdGivesTheFirstAndChangesNothing) {
  CSTANDARDPATHREGISTRY registry;
  bool first_deleted = false, second_deleted = false;
  auto* first = new WatchedPath(3, "FIRST", Root() + "/first", &first_deleted);
  // Null means that the id was free. The registry's reference is the first one, as a new object
  // starts at a count of 0.
  EXPECT_EQ(registry.Register(first), nullptr);
  EXPECT_EQ(first->GetUseCount(), 1);
  auto* second = new WatchedPath(3, "SECOND", Root() + "/second", &second_deleted);
  // The test's own reference, which keeps the object usable after the refusal and is given back by
  // the Release below.
  second->AddRef();
  EXPECT_EQ(registry.Register(second), first);
  // Still the test's reference alone: a refused object is not counted by the registry.
  EXPECT_EQ(second->GetUseCount(), 1);
  EXPECT_EQ(first->GetUseCount(), 1);
  EXPECT_EQ(registry.FindById(3), first);
  EXPECT_EQ(registry.FindByName("SECOND"), nullptr);
  EXPECT_EQ(Expand(registry, "%SECOND%\\x"), "%SECOND%\\x");
  second->Release();
  EXPECT_TRUE(second_deleted);
  EXPECT_FALSE(first_deleted);
  // A null argument also gives null, so that result alone does not prove a registration.
  EXPECT_EQ(registry.Register(nullptr), nullptr);
}

TEST_F(StandardPathTest, UnregisterDropsTheReferenceAndTheLastOneFreesThePath) {
  // Declared outside the block because the registry's end, at the closing brace, still writes to
  // kept's flag.
  bool kept_deleted = false, dropped_deleted = false, held_deleted = false;
  {
    CSTANDARDPATHREGISTRY registry;
    auto* kept = new WatchedPath(1, "KEPT", Root() + "/kept", &kept_deleted);
    auto* dropped = new WatchedPath(2, "DROPPED", Root() + "/dropped", &dropped_deleted);
    auto* held = new WatchedPath(3, "HELD", Root() + "/held", &held_deleted);
    registry.Register(kept);
    registry.Register(dropped);
    // A second holder beside the registry, so Unregister takes the count from 2 to 1 and the
    // object lives on.
    held->AddRef();
    registry.Register(held);
    EXPECT_EQ(held->GetUseCount(), 2);

    // The registry held the sole reference, so the pointer is dead after this call and just the
    // flag may be looked at.
    registry.Unregister(dropped);
    EXPECT_TRUE(dropped_deleted);
    EXPECT_EQ(registry.FindById(2), nullptr);
    EXPECT_EQ(registry.FindByName("DROPPED"), nullptr);
    // Another holder keeps its object alive.
    registry.Unregister(held);
    EXPECT_FALSE(held_deleted);
    EXPECT_EQ(held->GetUseCount(), 1);
    EXPECT_EQ(registry.FindById(3), nullptr);
    held->Release();
    EXPECT_TRUE(held_deleted);
    // Null is accepted and leaves the other entries alone.
    registry.Unregister(nullptr);
    EXPECT_EQ(registry.FindById(1), kept);
  }
  // The registry's end drops what it still holds.
  EXPECT_TRUE(kept_deleted);
}

}  // namespace
