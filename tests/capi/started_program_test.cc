// Programs that the application starts share none of its descriptors: a
// database held while such a program runs is closed and opened exclusively
// again. The description comes from a module of FileResOpen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "database_fixture.h"
#include "foundation/file_appl_api.h"

namespace {

using dbtest::DatabaseTest;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool AppearsWithin(const std::string& path, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(DatabaseTest, ADatabaseHeldWhileAStartedProgramRunsIsOpenedExclusivelyAgain) {
  UseDescription(testdb::SampleDescription(0x30001));
  const std::string path = scratch.At("base.zv");
  ASSERT_EQ(Create(path), 0);
  FILERESMODULE description = nullptr;
  ASSERT_EQ(FileResOpen(scratch.At("desc.res").c_str(), &description), 0);
  int16_t handle = -1;
  ASSERT_EQ(ZV_Ouvre(description, path.c_str(), 0, ZorvikCore::kAppOpenExclusive, dbtest::kResource, &handle), 0);

  // Runs until told to stop.
  const std::string program = scratch.At("waiter.sh"), started = scratch.At("started"), go = scratch.At("go"),
                    done = scratch.At("done");
  WriteText(program,
            "#!/bin/sh\n: > \"$1\"\ni=0\nwhile [ ! -e \"$2\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
            ": > \"$3\"\n");
  chmod(program.c_str(), 0755);
  const std::string parameters = "\"" + started + "\" \"" + go + "\" \"" + done + "\"";
  ASSERT_EQ(FileExecute(program.c_str(), 0, parameters.c_str()), 0);
  struct Stop {  // the program ends with the test, whatever fails
    std::string go;
    ~Stop() { WriteText(go, ""); }
  } stop{go};
  ASSERT_TRUE(AppearsWithin(started, 10));

  ASSERT_EQ(ZV_Ferme(handle), 0);
  ASSERT_EQ(ZV_Ouvre(description, path.c_str(), 0, ZorvikCore::kAppOpenExclusive, dbtest::kResource, &handle), 0);
  WriteText(go, "");
  EXPECT_TRUE(AppearsWithin(done, 10));
  EXPECT_EQ(ZV_Ferme(handle), 0);
  EXPECT_EQ(FileResClose(description), 0);
}

}  // namespace
