/*
 * Translates between the full paths a caller uses and the relative form a database stores. On the
 * way in, MakeRelativePath shortens a path against the database's own path; on the way out,
 * ResolveInto expands it against the path the database has now. Links below the database's folder
 * therefore stay good when the whole folder is moved. Results are built as strings and copied to
 * the caller's buffer last.
 */
#include "capi/zv_paths.h"

#include <cstring>
#include <string>

#include "capi/call_bracket.h"
#include "capi/op_codes.h"
#include "capi/relative_paths.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace {

using ZorvikCore::CZORVIK;

// Fetched anew for each use. The returned string is a copy of the local buffer, so it outlives
// this function.
std::string BasePathOf(const CZORVIK& engine) {
  char path[ZorvikCore::kPathSize];
  CopyBasePath(engine, path);
  return path;
}

// The extra byte is the terminator: a path of 259 bytes, the longest allowed, fills a buffer of
// 260 exactly.
void CopyOut(const std::string& path, char* out) { std::memcpy(out, path.c_str(), path.size() + 1); }

// A stored link path given back resolved.
void ResolveInto(const CZORVIK& engine, const char* stored, char* out) {
  CopyOut(ResolveRelativePath(BasePathOf(engine).c_str(), stored), out);
}

// Number 0 means no link, so it must be refused before the engine is asked to set, remove or find
// one under it.
void RefuseFreeMark(int32_t link) {
  if (link == 0) Raise(ZorvikCore::kErrUnavailable);
}

}  // namespace

extern "C" {

ZV_EXPORT int16_t ZV_GetMultimediaPath(int16_t handle, const char* name, const char* source, char* result) {
  return HandleCall(handle, opcode::kOpGetMultimediaPath, 0, [&](CZORVIK& engine) -> int16_t {
    // Has to come before NewMultimediaFile, which creates the file: a null result would otherwise
    // leave an empty file whose name the caller never learns.
    FailNull(result);
    CopyOut(NewMultimediaFile(BasePathOf(engine).c_str(), name, source), result);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_SetPath(int16_t handle, const char* path, char* relative) {
  return HandleCall(handle, opcode::kOpSetPath, 0, [&](CZORVIK& engine) -> int16_t {
    FailNull(relative);
    CopyOut(MakeRelativePath(BasePathOf(engine).c_str(), path), relative);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetPath(int16_t handle, const char* stored, char* path) {
  return HandleCall(handle, opcode::kOpGetPath, 0, [&](CZORVIK& engine) -> int16_t {
    FailNull(path);
    ResolveInto(engine, stored, path);
    return 0;
  });
}

ZV_EXPORT int16_t ZV_SetBaseLink(int16_t handle, int32_t link, const char* path) {
  return HandleCall(handle, opcode::kOpSetBaseLink, 0, [&](CZORVIK& engine) -> int16_t {
    RefuseFreeMark(link);
    if (!path) {
      engine.SetBaseLink(static_cast<uint32_t>(link), nullptr);
      return 0;
    }
    // For a database in C:\Data, C:\Data\Old\a is stored as .\Old\a, while D:\a is stored in full.
    const std::string stored = MakeRelativePath(BasePathOf(engine).c_str(), path);
    engine.SetBaseLink(static_cast<uint32_t>(link), stored.c_str());
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetBaseLink(int16_t handle, int32_t link, char* path) {
  return HandleCall(handle, opcode::kOpGetBaseLink, 0, [&](CZORVIK& engine) -> int16_t {
    RefuseFreeMark(link);
    FailNull(path);
    char stored[ZorvikCore::kPathSize];
    const int16_t status = engine.GetBaseLink(static_cast<uint32_t>(link), stored);
    // stored is read only after status 0; with any other status the caller's path is left as it
    // was.
    if (status == 0) ResolveInto(engine, stored, path);
    return status;
  });
}

ZV_EXPORT int16_t ZV_GetBaseLinkNb(int16_t handle, int16_t* count) {
  return HandleCall(handle, opcode::kOpGetBaseLinkNb, 0, [&](CZORVIK& engine) -> int16_t {
    FailNull(count);
    *count = engine.GetBaseLinkNb();
    return 0;
  });
}

ZV_EXPORT int16_t ZV_GetBaseLinkInd(int16_t handle, int16_t i, int32_t* link, char* path) {
  return HandleCall(handle, opcode::kOpGetBaseLinkInd, 0, [&](CZORVIK& engine) -> int16_t {
    uint32_t number = 0;
    char stored[ZorvikCore::kPathSize];
    const int16_t status = engine.GetBaseLinkInd(i, &number, stored);
    // Leaves before either output is touched. With 3 links, places 0 to 2 go on and place 3
    // returns 1, so a caller can count i up until the answer is no longer 0.
    if (status != 0) return status;
    if (link) *link = static_cast<int32_t>(number);
    // Either output may be null, so a caller can list the link numbers without having the paths
    // resolved.
    if (path) ResolveInto(engine, stored, path);
    return 0;
  });
}

}  // extern "C"
