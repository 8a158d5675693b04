// The exported user, message and file-registration functions. The library
// has one local user, 0, and no messages: the numbers are checked, and the
// answers are fixed.
#pragma once

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A user as applications see it: up to 33 characters of its name and a
// zero, then a 32-bit value (0 in the library).
typedef struct ZVUSERDESC {
  char name[34];
  int16_t unused;
  int32_t value;
} ZVUSERDESC;

// The users the database file records.
ZV_EXPORT int16_t ZV_GetUserNb(int16_t handle, int16_t* count);
// This handle's user number, 0.
ZV_EXPORT int16_t ZV_GetUser(int16_t handle, int16_t* user);
// This handle's user name: empty in the library; by number, user 0's, any
// other -2710.
ZV_EXPORT int16_t ZV_GetUserName(int16_t handle, char* name);
ZV_EXPORT int16_t ZV_GetUserIDName(int16_t handle, int16_t user, char* name);
// User 0: the user name given to ZV_Init; any other -2710.
ZV_EXPORT int16_t ZV_GetUserDesc(int16_t handle, int16_t user, ZVUSERDESC* out);
// No other user is connected: *count is 0.
ZV_EXPORT int16_t ZV_GetUserConnected(int16_t handle, int16_t* count, void* list);
// Empty: there is no server.
ZV_EXPORT int16_t ZV_GetServeurDesc(int16_t handle, char* description);
ZV_EXPORT int16_t ZV_RegisterUser(int16_t handle);
ZV_EXPORT int16_t ZV_UnRegisterUser(int16_t handle);
ZV_EXPORT int16_t ZV_RegisterMessage(int16_t handle);
ZV_EXPORT int16_t ZV_UnRegisterMessage(int16_t handle);
ZV_EXPORT int16_t ZV_SendMessage(int16_t handle, int16_t user, const char* text);
// 1: no message.
ZV_EXPORT int16_t ZV_ReceiveMessage(int16_t handle, void* from, void* text);
ZV_EXPORT int16_t ZV_RegisterFile(int16_t handle, int16_t file);
ZV_EXPORT int16_t ZV_UnRegisterFile(int16_t handle, int16_t file);

#ifdef __cplusplus
}  // extern "C"
#endif
