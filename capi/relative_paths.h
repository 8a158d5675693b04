// Paths kept beside a database: links stored relative to its folder, so that
// a folder moved as a whole keeps them, and fresh names in its "Multimedia"
// folder. Failures are raised (-3000 - system error).
#pragma once

#include <string>

#include "engine/czorvik.h"

// The database's path as the engine keeps it, into a buffer of 260 bytes.
void CopyBasePath(const ZorvikCore::CZORVIK& engine, char* out);

// ".\" and the rest of `path` below the folder of the database at
// `base_path`; a path outside that folder in its full form. Folders are
// compared after their links are resolved, case kept. -3206 past 259 bytes.
std::string MakeRelativePath(const char* base_path, const char* path);

// A stored ".\" or "./" path under the folder of the database at
// `base_path`; anything else as stored. A '\' is read as '/', and a
// component that does not exist takes the only entry of its folder that
// matches it without regard to case (paths written with upper-case names).
// -3206 past 259 bytes.
std::string ResolveRelativePath(const char* base_path, const char* stored);

// A new empty file in the "Multimedia" folder beside the database (made when
// missing), named after `source`'s name part, or `name` with `source`'s
// extension; a name in use takes 1, 2, ... up to 65535 (-3080 past it). The
// file is created exclusively, never through a link. Its full path.
std::string NewMultimediaFile(const char* base_path, const char* name, const char* source);
