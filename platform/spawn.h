// Starting programs: an argument vector handed to posix_spawnp, never a
// command line read by a shell, so no argument can become another command.
// Every descriptor of ours is close-on-exec: a started program holds none of
// our files or their locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A regular file with execute permission whose first bytes are an ELF header
// or "#!".
bool IsProgramFile(const char* path);

// True when a folder of $PATH holds a program file of that name; a name with
// a separator is never found.
bool ProgramOnPath(const std::string& name);

// Starts argv[0] (looked up in $PATH when it has no separator) with its
// arguments. With `exit_code`, waits for the program's end and stores its
// exit status, 128 + n for a kill by signal n; without, a thread of its own
// reaps that child alone when it ends. False with the last error set when the
// program cannot be started.
bool RunProgram(const std::vector<std::string>& argv, uint32_t* exit_code);

}  // namespace platform
