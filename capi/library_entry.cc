/*
 * Makes table entries with the installed maker, or builds a LibraryEngine over the init context
 * when none is set.
 */
#include "capi/library_entry.h"

#include "capi/library_engine.h"

namespace {

LibraryEntryMaker entry_maker = nullptr;

}  // namespace

void SetLibraryEntryMaker(LibraryEntryMaker maker) { entry_maker = maker; }

BaseEntry MakeLibraryEntry(int16_t handle) {
  if (entry_maker) return entry_maker(handle);
  return MakeBaseEntry<LibraryEngine>(handle, GetInitContext());
}
