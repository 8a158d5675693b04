#include "platform/last_error.h"

#include <cerrno>

namespace platform {
namespace {
thread_local uint32_t t_last_error = 0;
}

uint32_t WinErrorFromErrno(int err, bool folder_missing, bool for_folder) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return folder_missing ? kErrPathNotFound : kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    case EXDEV: return kErrNotSameDevice;
    case EROFS: return kErrWriteProtect;
    case EEXIST: return for_folder ? kErrAlreadyExists : kErrFileExists;
    case EINVAL: return kErrInvalidParameter;
    case EPIPE: return kErrBrokenPipe;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case ENOTCONN: return kErrPipeNotConnected;
    default: return kErrGenFailure;
  }
}

uint32_t WsaErrorFromErrno(int err) {
  switch (err) {
    case ECONNABORTED: return kWsaConnAborted;
    case ECONNRESET:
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
    default: return WinErrorFromErrno(err);
  }
}

uint32_t PipeErrorFromErrno(int err) {
  switch (err) {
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
