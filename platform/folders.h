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

// The data folders of applications, each named first by its own variable:
// roaming data ($ZORVIK_APPDATA_DIR, else $XDG_CONFIG_HOME, else
// $HOME/.config), local data ($ZORVIK_LOCAL_APPDATA_DIR, else $XDG_DATA_HOME,
// else $HOME/.local/share), the user's documents ($ZORVIK_DOCUMENTS_DIR, else
// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME), common
// data of all users ($ZORVIK_COMMON_APPDATA_DIR, else /var/lib) and common
// files of programs ($ZORVIK_COMMON_FILES_DIR, else share under the
// installation prefix). Empty when none is set.
std::string RoamingDataFolder();
std::string LocalDataFolder();
std::string DocumentsFolder();
std::string CommonDataFolder();
std::string CommonFilesFolder();
// The common files folder without a final separator when it is an existing
// folder that fits the 256 bytes its value is read into; else empty.
std::string ExistingCommonFilesFolder();

// The server's folders of shared documents ($ZORVIK_COMMON_DOCUMENTS_DIR,
// else /var/lib) and of installed programs ($ZORVIK_PROGRAMS_DIR, else the
// installation prefix).
std::string CommonDocumentsFolder();
std::string ProgramsFolder();

// The group that shares the common folders: $ZORVIK_USERS_GROUP, else
// "users".
std::string UsersGroupName();

// Gives a folder to `group` and makes it group-writable and setgid (2775),
// so that what users make in it stays shared. False with the last error set;
// an unknown group is 1332.
bool ShareFolderWithGroup(const char* path, const std::string& group);

// The file of the module that holds `address` (any address inside a loaded
// module); a null address names the program. False with the last error set
// when no module holds it.
bool ModuleFileName(const void* address, std::string* path);

}  // namespace platform
