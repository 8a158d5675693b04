// Desktop entries (".desktop" files), as far as starting their program needs:
// the Exec line split into arguments by the desktop-entry rules, with the
// field codes for files given the documents.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DesktopEntry {
  std::string path;  // the entry's file
  std::string exec;  // the Exec value, string escapes already read
  std::string name;
  std::string icon;
  bool hidden = false;  // Hidden=true: as if not installed
};

// Reads the group [Desktop Entry] of a file; false when it cannot be read or
// has no Exec.
bool ReadDesktopEntry(const std::string& path, DesktopEntry* out);

// The program's argument vector: the Exec value split (blanks separate,
// double quotes group, and inside them a backslash escapes " ` $ \), the
// first of %f %F %u %U given every document as an argument of its own (they
// are appended when the line has none), %c the name, %k the entry's file,
// %i the icon, %% a percent sign, other field codes dropped. Empty when the
// line cannot be split (an unclosed quote) or names no program.
std::vector<std::string> ExecArguments(const DesktopEntry& entry, const std::vector<std::string>& documents);

}  // namespace platform
