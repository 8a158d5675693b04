// A small application of the installed library: every public header
// compiles on its own, and a call goes through.
#include <cstdio>

#include "capi/zv_acces.h"
#include "capi/zv_api.h"
#include "capi/zv_base.h"
#include "capi/zv_cursor.h"
#include "capi/zv_keys.h"
#include "capi/zv_paths.h"
#include "capi/zv_save.h"
#include "capi/zv_settings.h"
#include "capi/zv_temp.h"
#include "capi/zvq_handles.h"
#include "descriptions/desc_queries.h"
#include "descriptions/sql_texts.h"
#include "foundation/file_api.h"
#include "foundation/file_appl_api.h"
#include "foundation/mem_api.h"

int main() {
  if (ZV_Init(nullptr, 1, 100, "install", 0x30001) != 0) return 1;
  int16_t open = -1;
  const int16_t status = ZV_GetNbOpenBase(&open);
  ZV_End();
  std::printf("open databases: %d\n", open);
  return status == 0 && open == 0 ? 0 : 1;
}
