/*
 * Keeps one error number per thread and translates between errno values and Windows numbers.
 * WinErrorFromErrno searches a single table after its special cases, and the socket and pipe
 * translations settle their own cases before falling back to it. Translating alone stores nothing;
 * SetLastErrorFromErrno does both.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace platform {
namespace {
// Each thread sees only its own failures. Read it right after a failed call, since a successful
// one need not clear it.
thread_local uint32_t t_last_error = 0;

// The one table of errno values and the Windows numbers that stand for them;
// the first errno of a number is the one that number reads back as.
struct ErrnoMapping {
  int err;
  uint32_t win;
};
// Order matters for the way back: 5 reads back as EACCES because that entry stands before EPERM
// and EISDIR.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kErrFileNotFound},     {ENOTDIR, kErrPathNotFound},
    {EMFILE, kErrTooManyOpenFiles}, {ENFILE, kErrTooManyOpenFiles},
    {EACCES, kErrAccessDenied},     {EPERM, kErrAccessDenied},
    {EISDIR, kErrAccessDenied},     {EBADF, kErrInvalidHandle},
    {ENOMEM, kErrNotEnoughMemory},  {EXDEV, kErrNotSameDevice},
    {EROFS, kErrWriteProtect},      {EEXIST, kErrFileExists},
    {EINVAL, kErrInvalidParameter}, {EPIPE, kErrBrokenPipe},
    {ENOSPC, kErrDiskFull},         {EDQUOT, kErrDiskFull},
    {ENOTEMPTY, kErrDirNotEmpty},   {ENAMETOOLONG, kErrFilenameTooLong},
    {ENOTCONN, kErrPipeNotConnected},
};

}  // namespace

uint32_t WinErrorFromErrno(int err, bool folder_missing, bool for_folder) {
  if (err == 0) return 0;
  // The special cases must precede the table, which would answer 2 for ENOENT and 80 for EEXIST.
  if (err == ENOENT && folder_missing) return kErrPathNotFound;
  if (err == EEXIST && for_folder) return kErrAlreadyExists;
  for (const ErrnoMapping& m : kErrnoTable)
    if (m.err == err) return m.win;
  // An unlisted errno becomes 31, so a failure never turns into 0.
  return kErrGenFailure;
}

int ErrnoFromWinError(uint32_t win) {
  // The folder forms of ENOENT and EEXIST, which the table leaves out.
  if (win == kErrAlreadyExists) return EEXIST;
  for (const ErrnoMapping& m : kErrnoTable)
    if (m.win == win) return m.err;
  return 0;
}

uint32_t WsaErrorFromErrno(int err) {
  switch (err) {
    case ECONNABORTED: return kWsaConnAborted;
    case ECONNRESET:
    // On a socket EPIPE means a lost connection (10054), where the general table says 109.
    case EPIPE: return kWsaConnReset;
    case ENOTCONN: return kWsaNotConn;
    case EINTR: return kWsaInterrupted;
    case EBADF: return kWsaBadHandle;
    case EACCES: return kWsaAccess;
    case EINVAL: return kWsaInvalid;
    case EMFILE:
    case ENFILE: return kWsaTooManySockets;
    case EAFNOSUPPORT: return kWsaAfNotSupported;
    case EADDRINUSE: return kWsaAddrInUse;
    case EADDRNOTAVAIL: return kWsaAddrNotAvail;
    case ENETDOWN: return kWsaNetDown;
    case ENETUNREACH: return kWsaNetUnreach;
    case ENOBUFS: return kWsaNoBuffers;
    case ESHUTDOWN: return kWsaShutdown;
    case ETIMEDOUT: return kWsaTimedOut;
    case ECONNREFUSED: return kWsaConnRefused;
    // Numbers outside the socket range can come back from here: ENOMEM gives 8.
    default: return WinErrorFromErrno(err);
  }
}

uint32_t PipeErrorFromErrno(int err) {
  switch (err) {
    // The table has no entry for the two connection errors, so without these cases they would
    // become 31.
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return kErrBrokenPipe;
    default: return WinErrorFromErrno(err);
  }
}

uint32_t GetLastSystemError() { return t_last_error; }

void SetLastSystemError(uint32_t code) { t_last_error = code; }

uint32_t SetLastErrorFromErrno(int err, bool folder_missing, bool for_folder) {
  t_last_error = WinErrorFromErrno(err, folder_missing, for_folder);
  return t_last_error;
}

}  // namespace platform
