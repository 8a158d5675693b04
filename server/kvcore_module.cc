/*
 * Takes the program from its command line to its exit code, with the current module, that code and
 * the list of resource modules kept for the whole process. A console module's Run acquires
 * resources, initialises, reads the options and dispatches, then calls the end hooks and deletes
 * the module. A failure raised in those steps is caught there and becomes the exit code. The
 * process may also end by std::exit, where an exit handler ends the module that is still current;
 * the destructor clears that pointer, so a finished module is not ended twice.
 */
#include "server/kvcore_module.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace KVCore {
namespace {

std::atomic<CMODULE*> current_module{nullptr};
std::atomic<int16_t> exit_code{0};
std::atomic<uint32_t> resource_manager_once{kOnceNotCreated};
CRESOURCEMANAGER* resource_manager = nullptr;

void EndCurrentModule() {
  if (CMODULE* module = current_module.load()) module->EndAndDelete();
}

}  // namespace

void InitOnce(const std::function<void()>& creator, std::atomic<uint32_t>& state) {
  if (state.load(std::memory_order_acquire) == kOnceCreated) return;
  uint32_t expected = kOnceNotCreated;
  // Only the thread that moves the word from 0 to 1 runs the creator. The creator must not ask for
  // the same word again, as it would wait for itself.
  if (state.compare_exchange_strong(expected, kOnceCreating, std::memory_order_acq_rel)) {
    try {
      creator();
    } catch (...) {
      // A creator that failed leaves nothing made: the next caller tries again.
      state.store(kOnceNotCreated, std::memory_order_release);
      throw;
    }
    // This release pairs with the acquire loads: a thread that reads 2 also sees what the creator
    // wrote.
    state.store(kOnceCreated, std::memory_order_release);
    return;
  }
  // Another thread creates it: wait until it is made, or take over when
  // that creator failed.
  while (true) {
    const uint32_t now = state.load(std::memory_order_acquire);
    if (now == kOnceCreated) return;
    if (now == kOnceNotCreated) return InitOnce(creator, state);
    std::this_thread::yield();
  }
}

CMODULE::CMODULE() {
  current_module = this;
  exit_code = 0;
  // The static registers the exit handler once, however many modules are constructed; the handler
  // looks up the module current at exit.
  static const bool registered = [] { return std::atexit(&EndCurrentModule) == 0; }();
  (void)registered;
}

CMODULE::~CMODULE() {
  CMODULE* self = this;
  // Cleared only while it still names this module, since a later one may have taken its place.
  current_module.compare_exchange_strong(self, nullptr);
}

int CMODULE::RequestStop() {
  if (!CanStop()) return 0;
  // Does not return: exit runs EndCurrentModule, which calls the end hooks and deletes this
  // module, so it has to be made with new.
  std::exit(exit_code.load());
}

void CMODULE::EndAndDelete() {
  RunEndHooks();
  delete this;
}

// Goes against the order of Run: what Initialize set up is ended before the resources it may rest
// on.
void CMODULE::RunEndHooks() {
  OnRunEnd();
  Terminate();
  TermResources();
  OnResourcesTerm();
}

CMODULE* CurrentModule() { return current_module.load(); }
int16_t ProcessExitCode() { return exit_code.load(); }
void SetProcessExitCode(int16_t code) { exit_code = code; }

void CCMDLINEOPTIONS::Reset() {
  for (CMDLINEOPTION& option : options) {
    option.enabled = false;
    option.value.clear();
  }
}

void CMODULECMDLINE::ParseCmdLine() {
  FAILINFO failure = CatchFailure([&] {
    const std::vector<std::string>& args = command_line_.arguments;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--help" || args[i] == "-h") {
        ShowHelp();
        return;
      }
      std::string name = args[i], value;
      // "--config=a" splits into "--config" and "a". In "--config a" the next argument is the
      // value, and the ++i below keeps it from being read as an option.
      const size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
      auto option = std::find_if(options_.options.begin(), options_.options.end(),
                                 [&](const CMDLINEOPTION& o) { return o.name == name; });
      if (option == options_.options.end()) {
        parse_error_ = "unknown option '" + args[i] + "'";
        Raise(kErrBadOption);
      }
      if (option->takes_value && equals == std::string::npos) {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          parse_error_ = "option " + name + " needs a value";
          Raise(kErrBadOption);
        }
        value = args[++i];
      }
      // A repeated option overwrites the earlier value, so the last one counts.
      option->enabled = true;
      option->value = value;
    }
    OnParsed();
  });
  if (failure.GetErreur()) ShowError(failure.GetMsg() ? failure.GetMsg() : failure.GetErreur());
}

void CMODULECMDLINE::CheckOptions() {
  const bool any = std::any_of(options_.options.begin(), options_.options.end(),
                               [](const CMDLINEOPTION& o) { return o.enabled; });
  if (any) OnOptions();
}

void CMODULECMDLINE::ShowHelp() {
  std::string text = "usage: " + (GetModuleName().empty() ? std::string("program") : GetModuleName());
  for (const CMDLINEOPTION& o : options_.options) text += " [" + o.name + (o.takes_value ? " VALUE]" : "]");
  text += "\n";
  for (const CMDLINEOPTION& o : options_.options) text += "  " + o.name + "  " + o.help + "\n";
  std::fputs(text.c_str(), stdout);
  help_shown_ = true;
}

void CMODULECMDLINE::ShowError(int16_t code) {
  std::fprintf(stderr, "%s\n", parse_error_.empty() ? "bad command line" : parse_error_.c_str());
  Raise(code);
}

// An option given without a value also answers empty, so the answer cannot tell it from one not
// given.
std::string CMODULECMDLINE::OptionValue(const std::string& name) const {
  for (const CMDLINEOPTION& o : options_.options)
    if (o.name == name && o.enabled) return o.value;
  return {};
}

int CMODULECONSOLE::Run(int argc, char** argv) {
  bool resources = false, initialised = false;
  FAILINFO failure = CatchFailure([&] {
    argc_ = static_cast<int16_t>(argc);
    argv_ = argv;
    for (int i = 1; i < argc; ++i) command_line_.arguments.emplace_back(argv[i]);
    InitResources();
    resources = true;
    DefineOptions();
    Initialize();
    // Set only once Initialize has returned: when it fails halfway, Terminate is not called.
    initialised = true;
    ParseCmdLine();
    CheckOptions();
    if (help_shown_) return;
    BeforeDispatch();
    Dispatch();
  });
  if (failure.GetErreur()) {
    SetProcessExitCode(failure.GetErreur());
    if (initialised) Terminate();
    if (resources) {
      TermResources();
      OnResourcesTerm();
    }
  } else {
    RunEndHooks();
  }
  // Read after the end hooks, which may still change it. It can be nonzero without a failure
  // caught here: ServiceMain catches its own and sets the code.
  const int code = ProcessExitCode();
  delete this;
  return code;
}

CRESOURCEMANAGER* CRESOURCEMANAGER::Get() {
  InitOnce([] { resource_manager = new CRESOURCEMANAGER; }, resource_manager_once);
  return resource_manager;
}

void CRESOURCEMANAGER::Add(MODULEHANDLE module) {
  std::lock_guard lock(mutex_);
  if (std::find(modules_.begin(), modules_.end(), module) == modules_.end())
    modules_.push_back(module);
}

void CRESOURCEMANAGER::Remove(MODULEHANDLE module) {
  std::lock_guard lock(mutex_);
  modules_.erase(std::remove(modules_.begin(), modules_.end(), module), modules_.end());
}

std::vector<MODULEHANDLE> CRESOURCEMANAGER::Modules() const {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, so the caller can walk it while others add or remove.
  return modules_;
}

void CMODULERES::RegisterModule(MODULEHANDLE module) {
  given_ = module;
  registered_ = module;
  CRESOURCEMANAGER::Get()->Add(module);
}

void CMODULERES::UnregisterModule() {
  // 0 stands for not registered, so a second call does nothing.
  if (registered_) CRESOURCEMANAGER::Get()->Remove(registered_);
  registered_ = 0;
}

}  // namespace KVCore
