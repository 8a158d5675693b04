// Standard folders. Each can be named by an environment variable, so tests
// and installations never depend on a real home or system folder.
#pragma once

#include <string>

namespace platform {

// Stands in for the Windows folder, where applications keep their settings:
// $ZORVIK_PREF_DIR, else $XDG_CONFIG_HOME, else $HOME/.config. Empty when
// none is set.
std::string PreferencesFolder();

// Stands in for the Windows system folder: $ZORVIK_SYSTEM_DIR, else the
// library folder of the installation.
std::string SystemFolder();

// The file of the module that holds `address` (any address inside a loaded
// module); a null address names the program. False with the last error set
// when no module holds it.
bool ModuleFileName(const void* address, std::string* path);

}  // namespace platform
