// How ZV_Ouvre makes the engine object of a new table entry: the library's
// own, unless a test puts in a maker of engines of its own (a storage that
// fails on demand).
#pragma once

#include <cstdint>

#include "capi/open_table.h"

using LibraryEntryMaker = BaseEntry (*)(int16_t handle);

// Null puts the library's own maker back.
void SetLibraryEntryMaker(LibraryEntryMaker maker);
// An entry whose engine object is a LibraryEngine.
BaseEntry MakeLibraryEntry(int16_t handle);
