#include "capi/open_modes.h"

#include "capi/capi_errors.h"
#include "foundation/failinfo.h"

int16_t MapOpenMode(int16_t mode) {
  switch (mode) {
    case 3:
    case 4: Raise(kErrBadOpenMode);
    case 5:
    case 7:
    case 9: return 1;
    case 6: return 0;
    case 8: return 2;
    default: return mode;
  }
}

int16_t MapCreateMode(int16_t mode) {
  switch (mode) {
    case 3:
    case 4:
    case 5:
    case 9: Raise(kErrBadOpenMode);
    case 6: return 0;
    case 7: return 1;
    default: return mode;
  }
}
