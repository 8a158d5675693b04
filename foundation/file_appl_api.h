// The file utility interface, continued: launching programs and documents,
// what is known of a file's type (name, icons, version), reading the
// resources of another module without running it, and the application's data
// folders. The conventions of file_api.h hold: a 16-bit status (0 done, 1
// nothing found, -3000-n for system error n), never a throw, 260-byte path
// buffers, volume arguments ignored. No program associated with a file or an
// extension is status 1, not an error.
#pragma once

#include <cstdint>

#include "platform/export.h"

// A resource module opened by FileResOpen; null names the running program.
typedef void* FILERESMODULE;
// A moveable memory block; see mem_api.h.
typedef void* FILEMEMBLOCK;

// Bytes FileGetDescription may write, terminator included.
inline constexpr int kFileDescriptionSize = 80;
// Bytes of the name buffer of FileResGetIndType, terminator included.
inline constexpr int kFileResNameSize = 256;

extern "C" {

// Programs and documents. A program is started with an argument vector,
// never through a shell; a parameter text is split as Windows splits a
// command line, and each path travels as one full-path argument. The lists of
// further paths end with a null.
ZV_EXPORT int16_t FileExecute(const char* file, int16_t volume, const char* parameters);
ZV_EXPORT int16_t FileExecuteFile(const char* document, const char* parameters, ...);
ZV_EXPORT int16_t FileExistAppl(const char* program);
ZV_EXPORT int16_t FileExistExtension(const char* extension);
ZV_EXPORT int16_t FileExecuteAppl(const char* extension);
ZV_EXPORT int16_t FileExecuteApplAndWait(const char* extension, const char* parameters, int16_t wait,
                                         uint32_t* exit_code, ...);

// What is known of a file's type. Each icon is a block holding the path of
// the icon file, owned by the caller.
ZV_EXPORT int16_t FileGetDescription(const char* path, char* out);
ZV_EXPORT int16_t FileGetIcon(const char* path, FILEMEMBLOCK* large, FILEMEMBLOCK* small, int16_t* index);
// The file version of the module's version resource: major << 16 | minor,
// then the low half.
ZV_EXPORT int16_t FileGetVersion(const char* path, uint32_t* high, uint32_t* low);
// `module` is any address inside a loaded module (null: the program) or a
// module of FileResOpen.
ZV_EXPORT int16_t FileGetApplVersion(const void* module, uint32_t* high, uint32_t* low);

// Resource modules, read as data: nothing in them runs. Type names are
// texts, "#n", or the integer-resource form (a value below 0x10000).
ZV_EXPORT int16_t FileResOpen(const char* path, FILERESMODULE* module);
ZV_EXPORT int16_t FileResClose(FILERESMODULE module);
ZV_EXPORT int16_t FileResRead(FILERESMODULE module, const char* type, uint16_t id, FILEMEMBLOCK* block,
                              uint32_t* size);
ZV_EXPORT int16_t FileResCountType(FILERESMODULE module, int16_t* count);
// The i-th type from 1: a name is copied into *buffer (kFileResNameSize
// bytes); a number replaces *buffer by its integer-resource form.
ZV_EXPORT int16_t FileResGetIndType(FILERESMODULE module, int16_t index, char** buffer);
ZV_EXPORT int16_t FileResCount(FILERESMODULE module, const char* type, int16_t* count);
ZV_EXPORT int16_t FileResGetInd(FILERESMODULE module, const char* type, int16_t index, uint16_t* id);

// The application's identity (names up to 259 characters) and data folders.
ZV_EXPORT void FileSetApplName(const char* name);
ZV_EXPORT void FileGetApplName(char* out);
ZV_EXPORT void FileSetApplCompany(const char* company);
ZV_EXPORT void FileGetApplCompany(char* out);
ZV_EXPORT int16_t FileGetApplDataPath(char* out);
ZV_EXPORT int16_t FileGetApplLocalDataPath(char* out);
ZV_EXPORT int16_t FileGetApplUserDataPath(char* out);
ZV_EXPORT int16_t FileGetApplCommonDataPath(char* out);
ZV_EXPORT int16_t FileGetApplCommonLocalDataPath(char* out);
ZV_EXPORT int16_t FileGetCompanyDataPath(char* out);
ZV_EXPORT int16_t FileGetCompanyLocalDataPath(char* out);
ZV_EXPORT int16_t FileGetCompanyUserDataPath(char* out);
ZV_EXPORT int16_t FileGetCompanyCommonDataPath(char* out);
ZV_EXPORT int16_t FileGetCompanyCommonLocalDataPath(char* out);

}  // extern "C"
