// The file utility interface: files and handles, positions and byte-range
// locks, temporary and buffered files, paths, folders, attributes and
// compression. Every function returns a 16-bit status (0 done, -3000-n for
// system error n, -110 for a short read, -100 out of memory, 136/137 for a
// compression failure) and never throws. A volume argument is a Macintosh
// volume reference: accepted and ignored. Path buffers are 260 bytes.
#pragma once

#include <cstdint>

#include "platform/export.h"

// An open file; null or (void*)-1 name no file.
typedef void* FILEHANDLE;

// Called by FileEnumDir for each entry but "." and ".."; `attributes` is 0x10
// for a folder, else 0. A non-zero result stops the walk and becomes its
// status.
typedef int16_t (*FILEENUMPROC)(const char* name, int32_t attributes, void* user);

inline constexpr uint32_t kFileBufferSize = 2048;

// A file read through a 2048-byte buffer; owned by the caller between
// FileBufOpen and FileBufClose.
struct FILEBUFFER {
  FILEHANDLE handle;
  uint8_t data[kFileBufferSize];
  int32_t bufferStart;  // file position of data[0]; -1 when nothing is buffered
  int32_t offset;       // next byte to read, inside data
  int32_t count;        // valid bytes in data
};

// Open modes of FileOpen.
inline constexpr int16_t kFileModeShared = 0;     // read and write, others may too
inline constexpr int16_t kFileModeExclusive = 1;  // read and write, nobody else
inline constexpr int16_t kFileModeReadOnly = 2;   // read, nobody else

// Origins of FileSetPos.
inline constexpr int16_t kFileFromStart = 0;
inline constexpr int16_t kFileFromCurrent = 1;
inline constexpr int16_t kFileFromEnd = 2;

extern "C" {

// Handles.
ZV_EXPORT int16_t FileExist(const char* path, int16_t volume);
ZV_EXPORT int16_t FileCreate(const char* path, int16_t volume, uint32_t creator, uint32_t type);
ZV_EXPORT int16_t FileDelete(const char* path, int16_t volume);
ZV_EXPORT int16_t FileOpen(const char* path, int16_t volume, FILEHANDLE* handle, int16_t mode);
ZV_EXPORT int16_t FileClose(FILEHANDLE handle);
ZV_EXPORT int16_t FileRead(FILEHANDLE handle, void* buffer, uint32_t count, uint32_t* read);
ZV_EXPORT int16_t FileWrite(FILEHANDLE handle, const void* buffer, uint32_t count, uint32_t* written);
ZV_EXPORT int16_t FileFlush(FILEHANDLE handle);

// Positions, size and byte-range locks.
ZV_EXPORT int16_t FileGetPos(FILEHANDLE handle, uint32_t* position);
ZV_EXPORT int16_t FileSetPos(FILEHANDLE handle, int16_t origin, int32_t offset);
ZV_EXPORT int16_t FileSetPosEOF(FILEHANDLE handle, uint32_t* position);
ZV_EXPORT int16_t FileSetEOF(FILEHANDLE handle, uint32_t size);
ZV_EXPORT int16_t FileLock(FILEHANDLE handle, uint32_t offset, int16_t length);
ZV_EXPORT int16_t FileUnlock(FILEHANDLE handle, uint32_t offset, int16_t length);

// Standard folders and temporary files.
ZV_EXPORT int16_t FileGetTempPath(char* out);
ZV_EXPORT int16_t FileGetPrefPath(char* out);
ZV_EXPORT int16_t FileGetSysPath(char* out);
ZV_EXPORT int16_t FileCreateTmp(char* name);
ZV_EXPORT int16_t FileOpenTmp(char* name, FILEHANDLE* handle);
ZV_EXPORT int16_t FileCloseTmp(const char* name, FILEHANDLE handle);

// Buffered files.
ZV_EXPORT int16_t FileBufOpen(const char* path, int16_t volume, FILEBUFFER** buffer, int16_t mode);
ZV_EXPORT int16_t FileBufClose(FILEBUFFER* buffer);
ZV_EXPORT int16_t FileBufRead(FILEBUFFER* buffer, void* out, uint32_t count, uint32_t* read);
ZV_EXPORT int16_t FileBufWrite(FILEBUFFER* buffer, const void* data, uint32_t count, uint32_t* written);
ZV_EXPORT int16_t FileBufGetPos(FILEBUFFER* buffer, uint32_t* position);
ZV_EXPORT int16_t FileBufSetPos(FILEBUFFER* buffer, int16_t origin, int32_t offset);
ZV_EXPORT int16_t FileBufSetPosEOF(FILEBUFFER* buffer, uint32_t* position);
ZV_EXPORT int16_t FileBufSetEOF(FILEBUFFER* buffer, uint32_t size);

// Paths. Functions without a status leave an empty result when it would not
// fit in 260 bytes.
ZV_EXPORT int16_t FileGetFullPath(int16_t volume, const char* name, char* out);
ZV_EXPORT int16_t FileGetFullPathStr(const char* name, char* out);
ZV_EXPORT void FileGetPathStr(const char* path, char* out);
ZV_EXPORT void FileGetPath(const char* path, char* out);
ZV_EXPORT void FileGetNameStr(const char* path, char* out);
ZV_EXPORT void FileGetName(const char* path, char* out);
ZV_EXPORT void FileMakePath(const char* folder, const char* name, char* out);
ZV_EXPORT void FileMakePathStr(const char* folder, const char* name, char* out);
ZV_EXPORT int16_t FilePathIsNull(const char* path);
ZV_EXPORT void FileGetExtension(const char* path, char* out);
ZV_EXPORT void FileSetExtension(char* path, const char* extension);
ZV_EXPORT void FileAddExtension(char* path, const char* extension);
ZV_EXPORT void FileGetBaseName(const char* path, char* out);
ZV_EXPORT int16_t FileGetApplPath(const void* module, char* out);
ZV_EXPORT void FileGetDisplayName(const char* path, char* out);
ZV_EXPORT int16_t FileIsBasePath(const char* base, const char* path);
ZV_EXPORT int16_t FileEqualName(const char* path1, const char* path2);
ZV_EXPORT int16_t FileGetNbPathPart(const char* path);
ZV_EXPORT void FileGetPathPart(const char* path, int16_t part, char* out);
ZV_EXPORT void FileSetPathPart(char* path, int16_t part, const char* text);

// Folders, attributes, times, copies and moves.
ZV_EXPORT int16_t FileEnumDir(const char* folder, int16_t volume, FILEENUMPROC callback, void* user,
                              int16_t* count);
ZV_EXPORT int16_t FileExistDir(const char* path, int16_t volume);
ZV_EXPORT int16_t FileIsDir(const char* path);
ZV_EXPORT int16_t FileCreateDir(const char* path, int16_t volume);
ZV_EXPORT int16_t FileDeleteDir(const char* path);
ZV_EXPORT int16_t FileCopy(const char* source, int16_t volume, const char* target);
ZV_EXPORT int16_t FileMove(const char* source, int16_t source_volume, const char* target, int16_t target_volume);
ZV_EXPORT int16_t FileRename(const char* old_name, const char* new_name, const char* folder);
ZV_EXPORT int16_t FileGetSize(const char* path, int16_t volume, uint32_t* size);
ZV_EXPORT int16_t FileSetLocked(const char* path, int16_t flag);
ZV_EXPORT int16_t FileIsLocked(const char* path);
ZV_EXPORT int16_t FileIsVisible(const char* path);
// Times are Windows file times: 100-nanosecond steps since 1601-01-01 UTC.
ZV_EXPORT int16_t FileGetCreationDate(const char* path, uint64_t* time);
ZV_EXPORT int16_t FileGetModificationDate(const char* path, uint64_t* time);
ZV_EXPORT int16_t FileSetCreationDate(const char* path, uint64_t time);
ZV_EXPORT int16_t FileSetModificationDate(const char* path, uint64_t time);
ZV_EXPORT int16_t FileGetUniqueName(const char* path, char* out);

// Compression.
ZV_EXPORT int16_t FileCompress(const char* source, char* target);
ZV_EXPORT int16_t FileUnCompress(const char* source, char* target, uint32_t creator, uint32_t type);
ZV_EXPORT int16_t FileCompressBuff(const void* source, uint32_t source_length, void* target,
                                   uint32_t* target_length);
ZV_EXPORT int16_t FileUnCompressBuff(const void* source, uint32_t source_length, void* target,
                                     uint32_t* target_length);

}  // extern "C"
