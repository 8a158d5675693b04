// Types that the object API's methods take, as the C API has them.
#pragma once

#include <stdint.h>

#include "capi/zv_auxdata.h"
#include "capi/zv_locks.h"
#include "capi/zv_stamps.h"
#include "capi/zv_temp.h"
#include "capi/zv_users.h"

// The module that holds the application's compiled descriptions (null: the
// running program).
typedef void* HINSTANCE;

// A zero-terminated path in a buffer of 260 bytes.
struct PATHREF {
  char path[260];
};

// The C API's records under the names of the object API.
typedef ZVGUID GUID;
typedef ZVUSERDESC USERDESC;
typedef ZVFILELOCKDESC FILELOCKDESC;
typedef ZVDEFAUXFIELD DEFAUXFIELD;
typedef ZVDEFSSINDEX DEFSSINDEX;
typedef ZVDEFFILEINDEX DEFFILEINDEX;
// The fields of an SQL file, which the library cannot make.
struct DEFSQLFIELD;
