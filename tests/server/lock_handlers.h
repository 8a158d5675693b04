// Lock requests for the tests of lock waits over sockets, on the test
// table, until the lock requests have handlers of their own:
//   30 {file, mode} lock a file; file -32768: the database level
//   31 {file, mode} unlock the same
//   32 {file, type, position} lock a record, 33 unlock it
//   34 {vrac, mode} lock a vrac, 35 unlock it
// Each answers {code, 2, 0}, or its error frame.
#pragma once

#include "server/request_table.h"

namespace zvtest {

inline constexpr int16_t kDatabaseLevel = -32768;

const ZorvikCore::ZorvikServer::REQUESTTABLE& LockRequestTable();

}  // namespace zvtest
