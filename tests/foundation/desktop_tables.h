// A desktop of our own for the tests that start programs: glob tables,
// mimeapps.list and desktop entries in the scratch folder's XDG folders (the
// system's folders pointed at empty ones), and a program that records its
// arguments and exits as told.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "env_scope.h"
#include "scratch_dir.h"

namespace zvtest {

// Fixture whose SetUp builds the whole desktop anew for each test; a test starts something through
// it, then reads the arguments with Recorded() and can check with NoZombieWithin() that the child
// was reaped.
class DesktopTables : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* sub : {"/sysdata", "/sysconfig", "/bin", "/data/mime/text", "/data/applications"})
      std::filesystem::create_directories(Root() + sub);
    env_.Set("XDG_DATA_DIRS", Root() + "/sysdata");
    env_.Set("XDG_CONFIG_DIRS", Root() + "/sysconfig");
    env_.Set("ZV_RECORD", Root() + "/record");
    // Values inherited from the caller's environment would change how the recorder exits or make
    // it wait.
    env_.Unset("ZV_EXIT");
    env_.Unset("ZV_WAIT_FOR");
    recorder_ = Root() + "/bin/record.sh";
    WriteProgram(recorder_);
    // A name such as special1.txt matches both *.txt and special*.txt; the glob of weight 60
    // outranks the one of weight 50.
    Put(Root() + "/data/mime/globs2",
        "# weight:type:glob\n"
        "50:text/plain:*.txt\n"
        "50:application/x-zvtest:*.zvt\n"
        "50:text/x-noapp:*.noapp\n"
        "60:text/x-special:special*.txt\n");
    Put(Root() + "/data/mime/text/plain.xml",
        "<?xml version=\"1.0\"?>\n<mime-type xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\" "
        "type=\"text/plain\">\n  <comment xml:lang=\"fr\">document texte</comment>\n"
        "  <comment>Plain text &amp; more</comment>\n  <generic-icon name=\"text-x-generic\"/>\n</mime-type>\n");
    // No gone.desktop is written here, so the first default of application/x-zvtest leads nowhere
    // and zvsecond.desktop is the next choice. text/x-special has an added association but no
    // default, and text/x-noapp has neither.
    Put(Root() + "/config/mimeapps.list",
        "[Added Associations]\ntext/x-special=zvrecord.desktop\n\n"
        "[Default Applications]\ntext/plain=zvrecord.desktop\napplication/x-zvtest=gone.desktop;zvsecond.desktop;\n");
    Put(Root() + "/data/applications/zvrecord.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + recorder_ + "\" --from-entry %F\n");
    Put(Root() + "/data/applications/zvsecond.desktop",
        "[Desktop Entry]\nType=Application\nName=Second\nExec=" + recorder_ + " --second %U\n");
  }
  void TearDown() override {
    // The variables set on top of the scratch folder's own are undone first, in the reverse order
    // of SetUp.
    env_.Restore();
    ScratchDir::TearDown();
  }

  // Records its arguments, each ended by a zero byte, once it may start.
  static void WriteProgram(const std::string& path) {
    // The arguments are gathered in a .part file and renamed at the end, so a reader that sees the
    // record sees all of it. The wait for ZV_WAIT_FOR gives up after 1000 sleeps of 0.02 s, about
    // 20 seconds, and the script then records anyway. ZV_EXIT=kill makes it die by a signal
    // instead of exiting with a status.
    Put(path,
        "#!/bin/sh\n"
        "i=0\n"
        "if [ -n \"$ZV_WAIT_FOR\" ]; then\n"
        "  while [ ! -e \"$ZV_WAIT_FOR\" ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
        "fi\n"
        ": > \"$ZV_RECORD.part\"\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$ZV_RECORD.part\"; done\n"
        "mv \"$ZV_RECORD.part\" \"$ZV_RECORD\"\n"
        "if [ \"$ZV_EXIT\" = kill ]; then kill -9 $$; fi\n"
        "exit \"${ZV_EXIT:-0}\"\n");
    chmod(path.c_str(), 0755);
  }

  // The arguments the program recorded, waiting for it; the record is taken.
  std::vector<std::string> Recorded() {
    const std::string record = Root() + "/record";
    // Polls for at most about 10 seconds, 1000 times 10 ms.
    for (int i = 0; i < 1000 && !Exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    const std::string bytes = Get(record);
    // Each zero byte ends one argument, so empty arguments are kept: a, zero, zero, b, zero gives
    // "a", "" and "b".
    for (size_t start = 0; start < bytes.size();) {
      const size_t end = bytes.find('\0', start);
      args.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    // Without this the next call would return the old record at once instead of waiting for a new
    // one.
    std::filesystem::remove(record);
    return args;
  }

  // Children of this process that ended and were not reaped.
  static int Zombies() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The command name stands in parentheses and may itself hold spaces or parentheses, so the
      // fields are read from behind the last one: first the state, then the parent's process
      // number.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == getpid() && state == 'Z')
        ++zombies;
    }
    closedir(proc);
    return zombies;
  }
  static bool NoZombieWithin(int seconds) {
    // 50 tries of 20 ms make up one second; with 0 seconds nothing is looked at and the result is
    // false.
    for (int i = 0; i < seconds * 50; ++i) {
      if (Zombies() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  EnvScope env_;
  std::string recorder_;
};

}  // namespace zvtest
