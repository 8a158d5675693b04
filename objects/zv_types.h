// Types that the object API's methods take, as the C API has them.
#pragma once

#include <stdint.h>

// The module that holds the application's compiled descriptions (null: the
// running program).
typedef void* HINSTANCE;

// A zero-terminated path in a buffer of 260 bytes.
struct PATHREF {
  char path[260];
};
