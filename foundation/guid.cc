/*
 * Has the platform fill the caller's 16 bytes and throws a nonzero error code as a FAILINFO.
 */
#include "foundation/guid.h"

#include "foundation/failinfo.h"
#include "platform/guid.h"

void NewGuid(uint8_t guid[16]) {
  if (const uint32_t err = platform::GenerateGuid(guid)) throw FAILINFO(err);
}
