// The program's small module framework: a module base with lifecycle hooks,
// a command-line part, the console module that drives the whole run, a
// holder of the program's resource module and the process's list of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/singleton.h"

namespace KVCore {

// Runs `creator` exactly once in the process, also when several threads ask
// at once; the others wait until it has run. A creator that raises leaves
// the word as it was (not created) and the next caller runs it again.
enum : uint32_t { kOnceNotCreated = 0, kOnceCreating = 1, kOnceCreated = 2 };
void InitOnce(const std::function<void()>& creator, std::atomic<uint32_t>& state);

class CMODULE {
 public:
  // Becomes the current module; the process exit code starts at 0.
  CMODULE();
  virtual ~CMODULE();
  CMODULE(const CMODULE&) = delete;
  CMODULE& operator=(const CMODULE&) = delete;

  virtual int RequestStop();
  virtual int IsStopAllowed() { return CanStop(); }
  virtual void OnResourcesInit() {}
  virtual void Initialize() {}
  virtual void TermResources() {}
  virtual void Terminate() {}
  virtual int CanStop() { return 1; }
  virtual void EndAndDelete();
  virtual void InitResources() { OnResourcesInit(); }
  virtual void AddRef() { ++references_; }
  virtual void OnResourcesTerm() {}
  virtual void OnRunEnd() {}
  virtual void RunEndHooks();
  virtual int Run(int argc, char** argv) = 0;

 protected:
  std::atomic<int32_t> references_{0};
};

// The current module, or null.
CMODULE* CurrentModule();
int16_t ProcessExitCode();
void SetProcessExitCode(int16_t code);

// The option set: each option by name, with a value or none.
struct CMDLINEOPTION {
  std::string name;  // "--config"
  bool takes_value = false;
  std::string help;
  bool enabled = false;  // given on the command line
  std::string value;
};
struct CCMDLINEOPTIONS {
  std::vector<CMDLINEOPTION> options;
  void Reset();
};
struct CCMDLINE {
  std::vector<std::string> arguments;  // without the program's name
};

// Raised by the parser for a command line it cannot read.
inline constexpr int16_t kErrBadOption = -2725;

class CMODULECMDLINE {
 public:
  virtual ~CMODULECMDLINE() = default;
  virtual std::string GetModuleInformation() { return {}; }
  virtual std::string GetModuleName() { return {}; }
  // Reads the command line into the option set: --help shows the help,
  // anything else unknown fails.
  virtual void ParseCmdLine();
  virtual void CheckOptions();
  virtual void DefineOptions() {}
  virtual void ShowHelp();
  // Writes the parser's error to standard error and raises `code` again.
  virtual void ShowError(int16_t code);
  virtual void OnParsed() {}
  virtual void OnOptions() {}

  // The value of an option given on the command line, or empty.
  std::string OptionValue(const std::string& name) const;

 protected:
  CCMDLINEOPTIONS options_;
  CCMDLINE command_line_;
  std::string parse_error_;
  bool help_shown_ = false;
};

class CMODULECONSOLE : public CMODULE, public CMODULECMDLINE {
 public:
  // Parses the command line, dispatches and runs the end hooks; a failure
  // becomes the process exit code. Deletes the module at its end.
  int Run(int argc, char** argv) override;
  virtual void Dispatch() {}
  virtual void BeforeDispatch() {}

 protected:
  int16_t argc_ = 0;
  char** argv_ = nullptr;
};

// A module handle: the program itself is kProgramModule (its texts are
// compiled in).
using MODULEHANDLE = uintptr_t;
inline constexpr MODULEHANDLE kProgramModule = 1;

class CRESOURCEMANAGER {
 public:
  static CRESOURCEMANAGER* Get();
  void Add(MODULEHANDLE module);
  void Remove(MODULEHANDLE module);
  std::vector<MODULEHANDLE> Modules() const;

 private:
  mutable std::mutex mutex_;
  std::vector<MODULEHANDLE> modules_;
};

class CMODULERES {
 public:
  virtual ~CMODULERES() = default;
  // Stores the handle and adds it to the resource manager's list once.
  virtual void RegisterModule(MODULEHANDLE module);
  // Takes it off the list, the others keeping their order.
  virtual void UnregisterModule();
  MODULEHANDLE Module() const { return registered_; }

 protected:
  MODULEHANDLE given_ = 0;
  MODULEHANDLE registered_ = 0;
};

}  // namespace KVCore
