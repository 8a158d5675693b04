// What the desktop's shared tables say of file types: the MIME type of a
// name by the glob tables, the default application of a type by
// mimeapps.list, a type's comment and icons. Everything is read from the XDG
// folders ($XDG_DATA_HOME, $XDG_DATA_DIRS, $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS),
// so tests build their own tables.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop_entry.h"

namespace platform {

// The type of a file name by the globs2 tables: the highest weight, then the
// longest pattern, then the first table. Empty when no pattern matches.
std::string MimeTypeOfName(const std::string& name);

// The type of an existing file: "inode/directory" for a folder, else by its
// name.
std::string MimeTypeOfFile(const std::string& path);

// The installed desktop entry of the type's default application: the first
// installed entry that a [Default Applications] line names, else one of
// [Added Associations], in the order of the mimeapps.list files. False when
// none.
bool DefaultApplication(const std::string& mime_type, DesktopEntry* out);

// The type's comment (the one without a language) from mime/<type>.xml, as
// UTF-8; empty when none.
std::string MimeComment(const std::string& mime_type);

// The file of an icon of the type, `size` pixels square where the theme has
// that size: the type's own icon, its generic icon, then the generic icon of
// its media. Empty when none is installed.
std::string MimeIconFile(const std::string& mime_type, int size);

}  // namespace platform
