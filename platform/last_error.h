// The thread's last system error, in Windows numbering, so that a status
// -3000-n keeps the meaning the error texts give it.
#pragma once

#include <cstdint>

namespace platform {

// Windows error numbers the layer produces.
enum : uint32_t {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrWriteProtect = 19,
  kErrGenFailure = 31,
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrNotSupported = 50,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrBrokenPipe = 109,
  kErrDiskFull = 112,
  kErrInsufficientBuffer = 122,
  kErrInvalidName = 123,
  kErrNegativeSeek = 131,
  kErrDirNotEmpty = 145,
  kErrNotLocked = 158,
  kErrAlreadyExists = 183,
  kErrFilenameTooLong = 206,
  kErrPipeBusy = 231,
  kErrPipeNotConnected = 233,
  kErrDirectory = 267,
  kErrOperationAborted = 995,
  kErrNoAssociation = 1155,
  kErrNoneMapped = 1332,
};

// Windows Sockets error numbers.
enum : uint32_t {
  kWsaInterrupted = 10004,
  kWsaBadHandle = 10009,
  kWsaAccess = 10013,
  kWsaInvalid = 10022,
  kWsaTooManySockets = 10024,
  kWsaAfNotSupported = 10047,
  kWsaAddrInUse = 10048,
  kWsaAddrNotAvail = 10049,
  kWsaNetDown = 10050,
  kWsaNetUnreach = 10051,
  kWsaConnAborted = 10053,
  kWsaConnReset = 10054,
  kWsaNoBuffers = 10055,
  kWsaNotConn = 10057,
  kWsaShutdown = 10058,
  kWsaTimedOut = 10060,
  kWsaConnRefused = 10061,
};

// The Windows number of an errno value. `folder_missing` tells ENOENT apart
// when the caller knows that a folder of the path, not the file, is missing;
// `for_folder` gives EEXIST its folder meaning.
uint32_t WinErrorFromErrno(int err, bool folder_missing = false, bool for_folder = false);

// The errno value the table above maps to Windows number `win` (the first
// of several), or 0 when none does: the system's text of a Windows error.
int ErrnoFromWinError(uint32_t win);

// The Windows Sockets number of an errno value from a socket call.
uint32_t WsaErrorFromErrno(int err);

// The Windows number of an errno value from a call on a local socket that
// stands in for a named pipe: a peer that went away is a broken pipe.
uint32_t PipeErrorFromErrno(int err);

uint32_t GetLastSystemError();
void SetLastSystemError(uint32_t code);

// Sets the last error from errno and returns it.
uint32_t SetLastErrorFromErrno(int err, bool folder_missing = false, bool for_folder = false);

}  // namespace platform
