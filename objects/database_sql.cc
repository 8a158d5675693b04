// The database's SQL connection: what the engine gives is the connection
// interface of the SQL component behind it, with one reference for the
// caller, which the connection handle takes over.
#include "capi/op_codes.h"
#include "capi/zv_sql.h"
#include "objects/c_status.h"
#include "objects/database_impl.h"
#include "objects/sql_handle_support.h"

namespace {

CCONNECTIONIMPL* ConnectionOf(ZorvikCore::CZORVIK& engine) {
  return static_cast<CCONNECTIONIMPL*>(engine.SqlGetConnection());
}

}  // namespace

CZVCONNECTION* CDATABASEZORVIKIMPL::GetSqlConnection() const {
  if (sql_connection_) return sql_connection_.get();
  Call(opcode::kOpSqlGetConnection, [&](ZorvikCore::CZORVIK& engine) {
    sql_connection_ = std::make_unique<CZVCONNECTION>(zvsql::Kept<CZVCONNECTION>(ConnectionOf(engine)));
  });
  return sql_connection_.get();
}

// Asked through the C API, as an application would ask it.
void CDATABASEZORVIKIMPL::GetSqlConnection(CZVCONNECTION& connection) const {
  void* given = nullptr;
  RaiseUnlessOk(ZV_SqlGetConnection(GetRef(), &given));
  zvsql::Keep(connection, static_cast<CCONNECTIONIMPL*>(given));
}
