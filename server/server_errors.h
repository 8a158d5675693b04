// Codes the server raises of its own.
#pragma once

namespace ZorvikCore::ZorvikServer {

inline constexpr short kErrNotConnected = -2700;    // no accepted protocol version yet
inline constexpr short kErrBadRequestCode = -2701;  // a code without a handler
inline constexpr short kErrBadRequest = -2619;      // a payload that breaks its layout
inline constexpr short kErrNoDatabase = -2013;      // the session has no database open
inline constexpr short kErrBadParameter = -3087;    // a negative length handed to the transport
inline constexpr short kErrNoSlot = 31000;          // the session table is full
// A connect that would change the protocol version under an open database.
inline constexpr short kErrVersionChange = -2618;
// An open while the session has a database open.
inline constexpr short kErrDatabaseOpen = -2618;

// Lock refusals and waits.
inline constexpr short kErrLockRefused = -2500;     // a deadlock, or the client cancelled the wait
inline constexpr short kErrLockCountFull = -2503;   // a count would pass what its field holds
inline constexpr short kErrNotLocked = -2504;       // an unlock of what the session does not hold
inline constexpr short kErrVracLocked = -2508;      // the vrac is held by another session
inline constexpr short kErrRecordLocked = -2512;    // the record lock conflicts
inline constexpr short kErrFileHasRecordLocks = -2513;  // another session holds a record of the file
inline constexpr short kErrLockWaiting = -2703;     // the interim frame of a lock wait
// Writes refused at once for another session's hold of the file.
inline constexpr short kErrFileCounted = -2511;     // it holds the file in mode 2
inline constexpr short kErrFileModified = -2513;    // it holds the file in mode 3
// A read-by-key mode outside those clients use, and a growth past the
// largest database: the file stays as it was.
inline constexpr short kErrBadReadMode = -2708;
inline constexpr short kErrBaseTooLarge = -2708;
inline constexpr short kErrGrowthNotice = -2712;    // the interim frame before a growth
inline constexpr short kErrNoLockTable = -100;      // a session's file-lock table cannot be made
// A session named by slot that is not one of the asker's database.
inline constexpr short kErrBadSlot = -2710;
inline constexpr short kErrMailboxFull = -2711;     // five messages wait unread

// What an error frame reports in place of a system failure.
inline constexpr short kErrDiskFull = -2708;
inline constexpr short kErrAccessRefused = -2706;
inline constexpr short kErrNoMemory = -2600;
inline constexpr short kErrTooManyFiles = -2707;
inline constexpr short kErrNoSuchFile = -2705;

// Transport failures that mean the peer is gone.
inline constexpr short kErrPipeBroken = -3109;
inline constexpr short kErrPipeNotConnected = -3233;
inline constexpr short kErrSocketAborted = 10053;
inline constexpr short kErrSocketReset = 10054;
inline constexpr short kErrSocketNotConnected = 10057;
inline constexpr short kErrNoAppleTalk = 10047;  // address family not supported

inline bool IsBrokenConnection(short code) {
  return code == kErrSocketAborted || code == kErrSocketReset || code == kErrSocketNotConnected ||
         code == kErrPipeNotConnected || code == kErrPipeBroken;
}

}  // namespace ZorvikCore::ZorvikServer
