// Paths beside a database: fresh names in its "Multimedia" folder, paths
// stored relative to its folder, and its links to other databases, stored
// relative and given back resolved. Paths are at most 259 bytes (-3206);
// result buffers hold 260.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creates an empty file of a fresh name in the database's "Multimedia"
// folder (made when missing): the name part of `source`, or `name` with
// `source`'s extension, with 1, 2, ... added while the name is taken.
// `result` gets its full path.
ZV_EXPORT int16_t ZV_GetMultimediaPath(int16_t handle, const char* name, const char* source, char* result);
// `path` as stored: ".\" and the rest below the database's folder, or in
// full when it lies elsewhere.
ZV_EXPORT int16_t ZV_SetPath(int16_t handle, const char* path, char* relative);
// A stored path resolved against the database's current folder.
ZV_EXPORT int16_t ZV_GetPath(int16_t handle, const char* stored, char* path);
// Links to other databases by number (0 is no link: -2430); a null path
// removes the link.
ZV_EXPORT int16_t ZV_SetBaseLink(int16_t handle, int32_t link, const char* path);
ZV_EXPORT int16_t ZV_GetBaseLink(int16_t handle, int32_t link, char* path);
ZV_EXPORT int16_t ZV_GetBaseLinkNb(int16_t handle, int16_t* count);
// The i-th link from 0; 1 past the last.
ZV_EXPORT int16_t ZV_GetBaseLinkInd(int16_t handle, int16_t i, int32_t* link, char* path);

#ifdef __cplusplus
}  // extern "C"
#endif
