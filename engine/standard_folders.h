// The machine's standard folders as the server's standard-path registry
// knows them, and the directory-tree creator. Each folder routine fills a
// 260-byte buffer and returns 0 with the folder (made when missing), 1 with
// the program's own folder when the machine gives none, or an error code.
#pragma once

#include <cstdint>

namespace ZorvikCore {

int16_t GetApplDataFolder(char* out);        // the application data of the user
int16_t GetSharedApplDataFolder(char* out);  // application data of all users
int16_t GetUserDocumentsFolder(char* out);
int16_t GetSharedDocumentsFolder(char* out);
int16_t GetProgramsFolder(char* out);

// 0 with the common files folder of programs when it is an existing folder
// of at most 255 bytes, else -3002 (never made).
int16_t GetCommonFilesFolder(char* out);

// Makes the folder with every missing folder above it: 0, or -3000 minus
// the system error (an existing folder is -3183).
int16_t CreateDirectoryTree(const char* path);

}  // namespace ZorvikCore
