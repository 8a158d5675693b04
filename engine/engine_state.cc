// Construction and release of an engine object, and the operations of the
// table whose answers are fixed.
#include <cstring>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace {

[[noreturn]] void Unavailable() {
  Fail(kErrUnavailable, kErrUnavailable);
  __builtin_unreachable();
}

void WriteEmpty(char* out) {
  if (out) *out = '\0';
}

}  // namespace

CZORVIK::CZORVIK(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify)
    : base_slot_(base_slot), notify_(notify) {}

CZORVIK::~CZORVIK() { FreeBuffers(); }

void CZORVIK::FreeBuffers() {
  index_descs_.clear();
  file_descs_.clear();
  size_classes_.clear();
  file_states_.clear();
  aux_index_.clear();
  aux_defs_.clear();
  aux_total_ = 0;
  base_links_.clear();
  sites_.clear();
  subscriptions_.clear();
  sync_counters_.clear();
  filter_.clear();
  filter_count_ = 0;
  special_indexes_.clear();
  // The objects go; their disk files are the close operation's.
  for (auto& f : temp_files_) f.reset();
  for (auto& i : temp_indexes_) i.reset();
  temp_file_count_ = 0;
  temp_index_count_ = 0;
}

void CZORVIK::AdoptTables(DossierTables&& tables) {
  header_ = tables.header;
  file_descs_ = std::move(tables.files);
  index_descs_ = std::move(tables.indexes);
  size_classes_ = std::move(tables.size_classes);
  aux_index_ = std::move(tables.aux_index);
  aux_defs_ = std::move(tables.aux_defs);
  aux_total_ = tables.aux_total;
  AllocFileStates();
  AllocSyncCounters();
}

int16_t CZORVIK::GetBaseMode() { return base_mode_; }

void CZORVIK::SetBasePath(const PATHREF* path) {
  FailNull(path);
  path_ = *path;
  path_.path[kPathSize - 1] = '\0';
}

void CZORVIK::NormalizeName(const char* source, char* destination) {
  FailNull(source);
  FailNull(destination);
  for (; *source; ++source, ++destination) *destination = *source == ' ' ? '_' : *source;
  *destination = '\0';
}

// Names are not kept by this engine: every index and file reads as unnamed.
void CZORVIK::GetIndexName(int16_t, char* out) { WriteEmpty(out); }
void CZORVIK::GetFileName(int16_t, char* out) { WriteEmpty(out); }

// --- Reserved slots and the hooks of an SQL back end -----------------------

void CZORVIK::Reserved3(int16_t, char* out) { WriteEmpty(out); }
int16_t CZORVIK::Reserved4() { return 0; }
int16_t CZORVIK::SqlGetDatabaseType() { Unavailable(); }
void CZORVIK::SqlGetServeur(char*) { Unavailable(); }
void CZORVIK::SqlGetDatabase(char*) { Unavailable(); }
void* CZORVIK::SqlGetConnection() { Unavailable(); }
void CZORVIK::SqlNewIndex(int16_t) { Unavailable(); }
void CZORVIK::SqlNewFile(int16_t) { Unavailable(); }
void CZORVIK::SqlGetIndexName(int16_t, char*) { Unavailable(); }
void CZORVIK::SqlGetFileName(int16_t, char*) { Unavailable(); }
void CZORVIK::ValidateSqlSysSchema() { Unavailable(); }
void CZORVIK::ValidateSqlFileSchema(int16_t) { Unavailable(); }
void CZORVIK::ValidateSqlVracSchema(int16_t) { Unavailable(); }
void CZORVIK::ContrainteSqlCreate(int16_t) { Unavailable(); }
void CZORVIK::ContrainteSqlDelete(int16_t) { Unavailable(); }
void CZORVIK::ContrainteSqlUpdateLink(int16_t) { Unavailable(); }
void CZORVIK::IndexSqlCreate(int16_t) { Unavailable(); }
void CZORVIK::IndexSqlDelete(int16_t) { Unavailable(); }
void CZORVIK::Reserved21(int32_t) { Unavailable(); }
int16_t CZORVIK::Reserved22(int32_t) { return 0; }
int16_t CZORVIK::Reserved23(int32_t) { return 0; }
void CZORVIK::Reserved158(int16_t, char* out) { WriteEmpty(out); }
void CZORVIK::Reserved162(int32_t, int32_t, int32_t, int32_t) { Unavailable(); }
void CZORVIK::Reserved163(int32_t) { Unavailable(); }

// --- Users: the server answers these from its own tables -------------------

void CZORVIK::GetUserName(char* out) { WriteEmpty(out); }
void CZORVIK::GetServeurDesc(char* out) { WriteEmpty(out); }
void CZORVIK::GetUserIDName(int16_t, char*) { Fail(kErrNoUser, kErrNoUser); }
void CZORVIK::GetUserDesc(int16_t, USERDESC*) { Fail(kErrNoUser, kErrNoUser); }

void CZORVIK::GetUserConnected(int16_t* count, void*) {
  if (count) *count = 0;
}

}  // namespace ZorvikCore
