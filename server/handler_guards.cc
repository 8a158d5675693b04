/*
 * Each lock shape forwards Take and Give to the matching pair of calls on the database object,
 * while HeldLock decides when they run.
 */
#include "server/handler_guards.h"

#include "server/csession.h"
#include "server/czvserver.h"
#include "server/handler_frame.h"

namespace ZorvikCore::ZorvikServer {

BaseLock::BaseLock(CSESSION& s, int16_t m) : session(s), mode(m) {}
void BaseLock::Take() { ServerOf(session).SrvLockBase(session, mode); }
// The database is looked up again at release, so the session must still have it, or this raises
// instead of unlocking.
void BaseLock::Give() { ServerOf(session).SrvUnlockBase(session, mode); }

FileLock::FileLock(CSESSION& s, int16_t f, int16_t m) : session(s), file(f), mode(m) {}
void FileLock::Take() { ServerOf(session).SrvLockFile(session, file, mode); }
void FileLock::Give() { ServerOf(session).SrvUnlockFile(session, file, mode); }

WriteFileLock::WriteFileLock(CSESSION& s, int16_t f, const uint32_t* r) : session(s), file(f), record(r) {}
void WriteFileLock::Take() { ServerOf(session).SrvLockFileToWrite(session, file, record); }
// The write lock is the file's exclusive lock taken with an extra check, so it goes back as mode
// 1.
void WriteFileLock::Give() { ServerOf(session).SrvUnlockFile(session, file, kLockExclusive); }

void VracIoLock::Take() { database.LockVracIO(); }
void VracIoLock::Give() { database.UnlockVracIO(); }

void ExclusiveSection::Take() { database.BeginExclusiveSection(); }
void ExclusiveSection::Give() { database.EndExclusiveSection(); }

}  // namespace ZorvikCore::ZorvikServer
