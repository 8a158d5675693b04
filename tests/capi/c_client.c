/* An application written in C: the header compiles as C and the functions
   and the callback are called with C's conventions. */
#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_cursor.h"
#include "capi/zv_paths.h"
#include "capi/zv_save.h"

static int16_t seen_phase;

static int16_t OnNotify(int16_t handle, int16_t phase, int16_t a, int16_t b, int32_t c,
                        int16_t d, int32_t e) {
  (void)handle, (void)a, (void)b, (void)c, (void)d, (void)e;
  seen_phase = phase;
  return 0;
}

int16_t CClientSession(int16_t* open_count) {
  int16_t status = ZV_Init(OnNotify, 4, 100, "c client", 0x30001);
  if (status != 0) return status;
  ZV_SetCreator(0x43434343);
  status = ZV_GetNbOpenBase(open_count);
  ZV_End();
  return status;
}
