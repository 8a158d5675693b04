// The database object's slots of synchronisation, users, messages, the SQL
// component and the paths beside the database.
#include "capi/op_codes.h"
#include "capi/zv_paths.h"
#include "foundation/failinfo.h"
#include "foundation/scope_guard.h"
#include "foundation/sdate.h"
#include "objects/database_impl.h"
#include "objects/objects_errors.h"
#include "objects/object_bracket.h"
#include "objects/object_op_codes.h"

namespace {

using ZorvikCore::CZORVIK;

// The library's engine object is this program's only user.
constexpr int16_t kOwnUser = 0;

// Methods without a code of their own record 0.
constexpr int16_t kOpNone = 0;

// Turns a status of the C API into a raised error. Zero returns normally; a positive status raises
// just as a negative one does.
void RaiseUnlessOk(int16_t status) {
  if (status != 0) Raise(status);
}

}  // namespace

// The caller's int is narrowed to the engine's 16-bit flag, so only the low 16 bits of cancel
// arrive: 1 stays 1, but 65536 becomes 0.
void CDATABASEZORVIKIMPL::SynchroEndExtraction(int cancel) {
  Call(opcode::kOpSynchroEndExtraction,
       [&](CZORVIK& e) { e.SynchroEndExtraction(static_cast<int16_t>(cancel)); });
}

void CDATABASEZORVIKIMPL::SynchroEndIntegration() {
  Call(opcode::kOpSynchroEndIntegration, [](CZORVIK& e) { e.SynchroEndIntegration(); });
}

// The engine's bool becomes 1 or 0. With no code of its own, the question is recorded as 0.
int CDATABASEZORVIKIMPL::IsInSynchroExtraction() const {
  return Call(kOpNone, [](CZORVIK& e) { return e.IsExtracting() ? 1 : 0; });
}

int CDATABASEZORVIKIMPL::IsInSynchroIntegration() const {
  return Call(kOpNone, [](CZORVIK& e) { return e.IsIntegrating() ? 1 : 0; });
}

void CDATABASEZORVIKIMPL::PurgeLog(uint16_t date) {
  Call(opcode::kOpPurgeLog, [&](CZORVIK& e) {
    // The engine takes the date by address, so the CDATE is a local that lives until PurgeLog has
    // returned.
    const CDATE limit(date);
    e.PurgeLog(&limit);
  });
}

void CDATABASEZORVIKIMPL::UnSynchronize() {
  Call(opcode::kOpUnSynchronize, [](CZORVIK& e) { e.UnSynchronize(); });
}

// The open comes before the buffer check, so an error from the open is the one reported when both
// would fail. The methods below that take a buffer keep this order.
void CDATABASEZORVIKIMPL::GetServeurDesc(char* description) const {
  OpenEngine();
  RequireBuffer(description);
  Call(opcode::kOpGetServeurDesc, [&](CZORVIK& e) { e.GetServeurDesc(description); });
}

int32_t CDATABASEZORVIKIMPL::GetModification() const {
  return Call(opcode::kOpGetModif, [](CZORVIK& e) { return static_cast<int32_t>(e.GetModif()); });
}

// Read straight from the header of the open database, without Call and so without an operation
// code. GetAuxNbField answers from the engine's total instead, and the two numbers need not agree.
int16_t CDATABASEZORVIKIMPL::GetAuxMaxField() const {
  return static_cast<int16_t>(OpenEngine().Header().aux_field_count);
}

int16_t CDATABASEZORVIKIMPL::GetAuxNbField() const {
  return static_cast<int16_t>(OpenEngine().TotalAuxFields());
}

void CDATABASEZORVIKIMPL::GetPath(const char* stored, PATHREF* full) const {
  OpenEngine();
  RequireBuffer(stored);
  RequireBuffer(full);
  // The C API gets the stored form and writes the full path into the caller's PATHREF. SetPath
  // goes the other way, with the full path as input and the stored form as output.
  RaiseUnlessOk(ZV_GetPath(handle_, stored, full->path));
}

void CDATABASEZORVIKIMPL::SetPath(const PATHREF* full, char* stored) const {
  OpenEngine();
  RequireBuffer(full);
  RequireBuffer(stored);
  RaiseUnlessOk(ZV_SetPath(handle_, full->path, stored));
}

void CDATABASEZORVIKIMPL::GetMultimediaPath(const char* name, const PATHREF* source, PATHREF* result) const {
  OpenEngine();
  // Only the two path structures are checked here. The name goes to the C API as the caller gave
  // it.
  RequireBuffer(source);
  RequireBuffer(result);
  RaiseUnlessOk(ZV_GetMultimediaPath(handle_, name, source->path, result->path));
}

int16_t CDATABASEZORVIKIMPL::Poll() {
  // Goes through RecordedOnly and not Call like its neighbours; the caller gets the engine's own
  // answer as the result.
  return RecordedOnly(OpenEngine(), opcode::kOpPoll, [](CZORVIK& e) { return e.Poll(); });
}

int16_t CDATABASEZORVIKIMPL::GetUserNb() const {
  return Call(opcode::kOpGetUserNb, [](CZORVIK& e) { return e.GetUserNb(); });
}

int16_t CDATABASEZORVIKIMPL::GetUser() const {
  // The engine is opened although the answer is constant, so that an error from the open still
  // reaches the caller.
  OpenEngine();
  return kOwnUser;
}

void CDATABASEZORVIKIMPL::GetUserName(char* name) const {
  CZORVIK& engine = OpenEngine();
  RequireBuffer(name);
  engine.GetUserName(name);
}

void CDATABASEZORVIKIMPL::GetUserIDName(int16_t user, char* name) const {
  OpenEngine();
  RequireBuffer(name);
  // The program's own number, 0, is answered from GetUserName, so both name methods agree on it.
  // Another number, say 3, is looked up by the engine.
  Call(opcode::kOpGetUserIDName, [&](CZORVIK& e) {
    if (user == kOwnUser) {
      e.GetUserName(name);
    } else {
      e.GetUserIDName(user, name);
    }
  });
}

void CDATABASEZORVIKIMPL::GetUserConnected(int16_t* count, int16_t* list) const {
  OpenEngine();
  // The count must have a buffer; the list is handed to the engine unchecked.
  RequireBuffer(count);
  Call(opcode::kOpGetUserConnected, [&](CZORVIK& e) { e.GetUserConnected(count, list); });
}

void CDATABASEZORVIKIMPL::SendMessage(int16_t user, const char* text) const {
  Call(opcode::kOpSendMessage, [&](CZORVIK& e) { e.SendMessage(user, text); });
}

int16_t CDATABASEZORVIKIMPL::ReceiveMessage(int16_t* sender, char* text) {
  return Call(opcode::kOpReceiveMessage, [&](CZORVIK& e) { return e.ReceiveMessage(sender, text); });
}

int16_t CDATABASEZORVIKIMPL::GetSqlDatabaseType() const { return OpenEngine().SqlGetDatabaseType(); }

void CDATABASEZORVIKIMPL::GetSqlServeur(char* name) const {
  CZORVIK& engine = OpenEngine();
  RequireBuffer(name);
  engine.SqlGetServeur(name);
}

void CDATABASEZORVIKIMPL::GetSqlDatabase(char* name) const {
  CZORVIK& engine = OpenEngine();
  RequireBuffer(name);
  engine.SqlGetDatabase(name);
}

// The engine raises what it refuses: an answer means the schema holds.
int CDATABASEZORVIKIMPL::ValidateSqlSysSchema() const {
  OpenEngine().ValidateSqlSysSchema();
  return 1;
}

// There is no answer but 1: a schema that the engine refuses leaves by the raised error, as for
// the system schema.
int CDATABASEZORVIKIMPL::ValidateSqlFileSchema(int16_t file) const {
  OpenEngine().ValidateSqlFileSchema(file);
  return 1;
}

int CDATABASEZORVIKIMPL::ValidateSqlVracSchema(int16_t vrac) const {
  OpenEngine().ValidateSqlVracSchema(vrac);
  return 1;
}

// Checks the system schema first, then the files, then the vracs, and ends at the first refusal,
// which is raised out of the loops. With 3 files and 2 vracs the order is system, files 0 to 2,
// vracs 0 and 1.
int CDATABASEZORVIKIMPL::ValidateSqlSchema() const {
  if (!ValidateSqlSysSchema()) return 0;
  // The number of files is read once, before the first check, and numbers run from 0 to one below
  // it. No files means no pass.
  for (int16_t file = 0, files = GetNbFile(); file < files; ++file)
    if (!ValidateSqlFileSchema(file)) return 0;
  for (int16_t vrac = 0, vracs = GetNbVrac(); vrac < vracs; ++vrac)
    if (!ValidateSqlVracSchema(vrac)) return 0;
  return 1;
}

// The library's engine refuses these (-2430).
void CDATABASEZORVIKIMPL::ContrainteSqlCreate() { OpenEngine().ContrainteSqlCreate(0); }
void CDATABASEZORVIKIMPL::ContrainteSqlDelete() { OpenEngine().ContrainteSqlDelete(0); }
void CDATABASEZORVIKIMPL::IndexSqlCreate() { OpenEngine().IndexSqlCreate(0); }
void CDATABASEZORVIKIMPL::IndexSqlDelete() { OpenEngine().IndexSqlDelete(0); }
void CDATABASEZORVIKIMPL::ContrainteSqlUpdateLink() { OpenEngine().ContrainteSqlUpdateLink(0); }

void CDATABASEZORVIKIMPL::Register() {
  Call(opcode::kOpRegisterUser, [](CZORVIK& e) {
    e.RegisterUser();
    // Registers the user and the messages together or not at all. If RegisterMessage raises, the
    // guard takes the user's registration back before the error goes on. It must stand after
    // RegisterUser, or a failed registration would be undone too.
    UndoOnFailure undo_user([&] { e.UnRegisterUser(); });
    e.RegisterMessage();
  });
}

// Both registrations end under the one recorded code, the user's first and then the messages', the
// same order in which Register makes them.
void CDATABASEZORVIKIMPL::UnRegister() {
  Call(opcode::kOpUnRegisterUser, [](CZORVIK& e) {
    e.UnRegisterUser();
    e.UnRegisterMessage();
  });
}
