/*
 * Serves request codes 30 to 35 by calling the lock tables of the session's database directly. A
 * handler reads its fields from the request's bytes, makes one engine call and, once that returns,
 * sends the success reply under its own code. Build copies the test request table and puts the six
 * handlers in it, and LockRequestTable hands out the one table made on first use.
 */
#include "lock_handlers.h"

#include "foundation/byte_order.h"
#include "server/connection.h"
#include "server/csession.h"
#include "server/czvserver.h"
#include "server/frame.h"
#include "test_handlers.h"

namespace zvtest {
namespace {

using namespace ZorvikCore::ZorvikServer;

// The cast keeps the bits, so 0x8000 reads as -32768, the database level, and 0xFFFF as -1.
int16_t Word(REQUESTFRAME& r, size_t at) { return static_cast<int16_t>(LoadU16BE(r.Bytes() + at)); }

CZVSERVER& Server(CSESSION& s) { return dynamic_cast<CZVSERVER&>(*s.database); }

void Done(CCONNECTION& c, int16_t code) {
  uint8_t head[6];
  EncodeReplyHead(head, code, 2, 0);
  FailOSErr(WriteBuffered(c, head, sizeof head, true));
}

void LockFile(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  if (Word(r, 4) == kDatabaseLevel)
    Server(s).SrvLockBase(s, Word(r, 6));
  else
    Server(s).SrvLockFile(s, Word(r, 4), Word(r, 6));
  Done(c, 30);
}

void UnlockFile(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  if (Word(r, 4) == kDatabaseLevel)
    Server(s).SrvUnlockBase(s, Word(r, 6));
  else
    Server(s).SrvUnlockFile(s, Word(r, 4), Word(r, 6));
  Done(c, 31);
}

void LockRecord(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  // The position is four bytes wide and starts at byte 8, behind file and type, though the engine
  // takes it first.
  Server(s).SrvLockRecord(s, LoadU32BE(r.Bytes() + 8), Word(r, 4), Word(r, 6));
  Done(c, 32);
}

void UnlockRecord(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  Server(s).SrvUnlockRecord(s, LoadU32BE(r.Bytes() + 8), Word(r, 4), Word(r, 6));
  Done(c, 33);
}

void LockVrac(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  Server(s).SrvLockVrac(s, Word(r, 4));
  Done(c, 34);
}

void UnlockVrac(CCONNECTION& c, CSESSION& s, REQUESTFRAME& r) {
  Server(s).SrvUnlockVrac(s, Word(r, 4));
  Done(c, 35);
}

REQUESTTABLE Build() {
  REQUESTTABLE t = TestRequestTable();
  t[30].handler = LockFile;
  t[31].handler = UnlockFile;
  t[32].handler = LockRecord;
  t[33].handler = UnlockRecord;
  t[34].handler = LockVrac;
  t[35].handler = UnlockVrac;
  return t;
}

}  // namespace

const REQUESTTABLE& LockRequestTable() {
  static const REQUESTTABLE table = Build();
  return table;
}

}  // namespace zvtest
