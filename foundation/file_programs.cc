// Starting programs and opening documents with the program associated with
// their type. A program gets an argument vector: the parameter text split as
// Windows splits a command line, and each path as one full-path argument, so
// no path can turn into other arguments.
#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/command_line.h"
#include "foundation/file_appl_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/desktop_entry.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/spawn.h"
#include "platform/xdg_mime.h"

using zvfile::FailWin;

namespace {

// App Paths keys were built in 268 bytes, which holds names of 215.
constexpr size_t kMaxApplName = 215;

// The program associated with files of the extension: 0, or 1 when none is
// (also for an extension holding a separator, which no file name has).
int16_t FindExtensionProgram(const char* extension, platform::DesktopEntry* entry) {
  if (!extension) return 1;
  const std::string ext = extension;
  if (ext.find_first_of("/\\") != std::string::npos) return 1;
  // The type of a file named for the extension; no file is made.
  const std::string type = platform::MimeTypeOfName("KVTMP1." + ext);
  if (type.empty() || !platform::DefaultApplication(type, entry)) return 1;
  return 0;
}

// The paths of a null-ended list, each in its full form.
std::vector<std::string> FullPaths(const std::vector<const char*>& paths) {
  std::vector<std::string> full;
  for (const char* p : paths) full.push_back(zvfile::FullPathOf(p));
  return full;
}

// Reads a null-ended list of paths; a status when memory runs out.
int16_t ListOf(va_list list, std::vector<const char*>* paths) {
  return GuardedStatus([&] {
    while (const char* p = va_arg(list, const char*)) paths->push_back(p);
  });
}

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

void Start(const std::vector<std::string>& argv, uint32_t* exit_code) {
  if (argv.empty()) FailWin(platform::kErrNoAssociation);
  zvfile::FailSystemUnless(platform::RunProgram(argv, exit_code));
}

}  // namespace

namespace zvfile {

std::string ExistingFile(const char* file) {
  if (!file) FailWin(platform::kErrInvalidParameter);
  const std::string full = zvfile::FullPathOf(file);
  if (!platform::PathExists(full.c_str())) FailWin(platform::kErrFileNotFound);
  return full;
}

}  // namespace zvfile

namespace {

using zvfile::ExistingFile;

// Opens a file: a program runs with the arguments; a document goes, followed
// by them, to the program associated with its type (1 when none is).
short OpenFile(const std::string& full, const std::vector<std::string>& arguments) {
  if (platform::IsProgramFile(full.c_str())) {
    Start(Joined({full}, arguments), nullptr);
    return 0;
  }
  platform::DesktopEntry entry;
  if (!platform::DefaultApplication(platform::MimeTypeOfFile(full), &entry)) return 1;
  Start(platform::ExecArguments(entry, Joined({full}, arguments)), nullptr);
  return 0;
}

int16_t ExecuteFile(const char* document, const char* parameters, const std::vector<const char*>& paths) {
  return GuardedStatus([&]() -> short {
    const std::string full = ExistingFile(document);
    return OpenFile(full, Joined(zvfile::SplitCommandLine(parameters), FullPaths(paths)));
  });
}

int16_t ExecuteApplAndWait(const char* extension, const char* parameters, bool wait, uint32_t* exit_code,
                           const std::vector<const char*>& paths) {
  if (exit_code) *exit_code = 0;
  return GuardedStatus([&]() -> short {
    platform::DesktopEntry entry;
    if (FindExtensionProgram(extension, &entry) != 0) return 1;
    const std::vector<std::string> arguments = Joined(zvfile::SplitCommandLine(parameters), FullPaths(paths));
    uint32_t code = 0;
    Start(platform::ExecArguments(entry, arguments), wait ? &code : nullptr);
    if (exit_code) *exit_code = code;
    return 0;
  });
}

}  // namespace

extern "C" {

int16_t FileExecute(const char* file, int16_t /*volume*/, const char* parameters) {
  return GuardedStatus([&]() -> short { return OpenFile(ExistingFile(file), zvfile::SplitCommandLine(parameters)); });
}

int16_t FileExecuteFile(const char* document, const char* parameters, ...) {
  std::vector<const char*> paths;
  va_list list;
  va_start(list, parameters);
  const int16_t listed = ListOf(list, &paths);
  va_end(list);
  return listed != 0 ? listed : ExecuteFile(document, parameters, paths);
}

int16_t FileExistAppl(const char* program) {
  if (!program || std::char_traits<char>::length(program) > kMaxApplName) return 0;
  return platform::ProgramOnPath(program) ? 1 : 0;
}

int16_t FileExistExtension(const char* extension) {
  platform::DesktopEntry entry;
  return FindExtensionProgram(extension, &entry) == 0 ? 1 : 0;
}

int16_t FileExecuteAppl(const char* extension) {
  return GuardedStatus([&]() -> short {
    platform::DesktopEntry entry;
    if (FindExtensionProgram(extension, &entry) != 0) return 1;
    Start(platform::ExecArguments(entry, {}), nullptr);
    return 0;
  });
}

int16_t FileExecuteApplAndWait(const char* extension, const char* parameters, int16_t wait, uint32_t* exit_code,
                               ...) {
  std::vector<const char*> paths;
  va_list list;
  va_start(list, exit_code);
  const int16_t listed = ListOf(list, &paths);
  va_end(list);
  if (listed != 0) {
    if (exit_code) *exit_code = 0;
    return listed;
  }
  return ExecuteApplAndWait(extension, parameters, wait != 0, exit_code, paths);
}

}  // extern "C"
