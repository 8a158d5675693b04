// Construction and release of an engine object, and the operations of the
// table whose answers are fixed.
#include <cstring>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace {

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

void CZORVIK::KeepChangeState(ChangeState& state) const {
  state.size_classes = size_classes_;
  state.sync_counters = sync_counters_;
  state.file_size = header_.file_size;
}

void CZORVIK::RestoreChangeState(const ChangeState& state) noexcept {
  // The tables keep their sizes inside a change, so the copies need no
  // memory; the cell allocator keeps referring to the same table.
  size_classes_ = state.size_classes;
  sync_counters_ = state.sync_counters;
  header_.file_size = state.file_size;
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
int16_t CZORVIK::SqlGetDatabaseType() { Raise(kErrUnavailable); }
void CZORVIK::SqlGetServeur(char*) { Raise(kErrUnavailable); }
void CZORVIK::SqlGetDatabase(char*) { Raise(kErrUnavailable); }
void* CZORVIK::SqlGetConnection() { Raise(kErrUnavailable); }
void CZORVIK::SqlNewIndex(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::SqlNewFile(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::SqlGetIndexName(int16_t, char*) { Raise(kErrUnavailable); }
void CZORVIK::SqlGetFileName(int16_t, char*) { Raise(kErrUnavailable); }
void CZORVIK::ValidateSqlSysSchema() { Raise(kErrUnavailable); }
void CZORVIK::ValidateSqlFileSchema(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::ValidateSqlVracSchema(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::ContrainteSqlCreate(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::ContrainteSqlDelete(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::ContrainteSqlUpdateLink(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::IndexSqlCreate(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::IndexSqlDelete(int16_t) { Raise(kErrUnavailable); }
void CZORVIK::Reserved21(int32_t) { Raise(kErrUnavailable); }
int16_t CZORVIK::Reserved22(int32_t) { return 0; }
int16_t CZORVIK::Reserved23(int32_t) { return 0; }
void CZORVIK::Reserved158(int16_t, char* out) { WriteEmpty(out); }
void CZORVIK::Reserved162(int32_t, int32_t, int32_t, int32_t) { Raise(kErrUnavailable); }
void CZORVIK::Reserved163(int32_t) { Raise(kErrUnavailable); }

// --- Users: the server answers these from its own tables -------------------

void CZORVIK::GetUserName(char* out) { WriteEmpty(out); }
void CZORVIK::GetServeurDesc(char* out) { WriteEmpty(out); }
void CZORVIK::GetUserIDName(int16_t, char*) { Raise(kErrNoUser); }
void CZORVIK::GetUserDesc(int16_t, USERDESC*) { Raise(kErrNoUser); }

void CZORVIK::GetUserConnected(int16_t* count, void*) {
  if (count) *count = 0;
}

}  // namespace ZorvikCore
