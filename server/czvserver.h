// The engine object of one database open in the server, shared by every
// session that has it open. It reads and writes the file as the local
// engine does, and keeps what those sessions share: the lock tables, the
// queue of notices, the count of sessions and the mutexes that serialise
// the engine's shared state between the session threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/czvlocal.h"
#include "platform/sync.h"
#include "server/lock_types.h"
#include "server/record_lock_table.h"
#include "server/queued_message.h"

namespace ZorvikCore::ZorvikServer {

struct CSESSION;

class CZVSERVER : public ZorvikFile::CZVLOCAL {
 public:
  // On the server's shared index-block cache.
  CZVSERVER(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify);
  // `cache` in place of the shared one (tests).
  CZVSERVER(uint16_t base_slot, ZORVIKNOTIFMANAGERINTF* notify, IBlockCache* cache);
  ~CZVSERVER() override;

  ZorvikCore::ZORVIKIMPLMANAGER* GetImplManager() override;
  // The server holds the file for every session that has it open, and its
  // recorded user count keeps other engines out: its writes go through the
  // log, whose flushes the sessions' writes share.
  bool WritesSharedOpenAlone() const override { return true; }
  // The mode in use before the outermost exclusive section while one is
  // open, else the mode in use.
  int16_t GetBaseMode() override;
  // The local open, then the server's tables; a failure is returned with
  // the file closed again.
  int16_t OpenBase(int16_t mode) override;
  // The local close; a failure is returned as its code, never raised.
  int16_t CloseBase() override;

  // --- Modes and the exclusive section (exclusive_section.cc) -------------
  // Mode 0 (shared) or 1 (exclusive), else -2430; 1 while other sessions
  // have the database open -2702. Inside a section only the saved mode
  // changes; the stored open mode follows, in the file too.
  void SetBaseMode(int16_t mode) override;
  // The mode in use alone, the file untouched; -2702 as above.
  void SetAccessMode(int16_t mode);
  int16_t IsInExclusiveSection() override { return exclusive_depth_ > 0 ? 1 : 0; }
  // A nested bracket with the database to the session alone: the first
  // level switches the mode in use to 1 (-2702 when others have it open)
  // and keeps the locks in force on a shared database; the last end gives
  // the saved mode back. A begin past 65535 levels -2503, an end without
  // one -2504; a refusal changes nothing. Under the global mutex.
  void BeginExclusiveSection() override;
  void EndExclusiveSection() override;
  // A session's change of the mode (code 28), under the global mutex: the
  // change, then, on a switch to 1, the release of every lock it holds.
  void SetSessionBaseMode(CSESSION& session, int16_t mode);

  // The engine's lock hooks, each on a mutex of its own.
  void LockTempObjects() override { temp_objects_.Wait(-1); }
  void UnlockTempObjects() override { temp_objects_.Signal(); }
  void LockCallState() override { call_state_.Wait(-1); }
  void UnlockCallState() override { call_state_.Signal(); }
  void LockAllocation() override { allocation_.Wait(-1); }
  void UnlockAllocation() override { allocation_.Signal(); }
  void LockFileIo() override { file_io_.Wait(-1); }
  void UnlockFileIo() override { file_io_.Signal(); }
  void LockLog() override { log_.Wait(-1); }
  void UnlockLog() override { log_.Signal(); }
  // Inside the vrac mutex, outside every hook above: sessions write
  // different files at once, and a failed change gives back its own bytes
  // only.
  void LockChange() override { change_.Wait(-1); }
  void UnlockChange() override { change_.Signal(); }

  // The server's own tables and the vrac transfers.
  void LockVracIO() { vrac_io_.Wait(-1); }
  void UnlockVracIO() { vrac_io_.Signal(); }
  void LockMessageQueue() { message_queue_.Wait(-1); }
  void UnlockMessageQueue() { message_queue_.Signal(); }
  void LockRecordLockTable() { record_lock_table_.Wait(-1); }
  void UnlockRecordLockTable() { record_lock_table_.Signal(); }
  void LockVracLockTable() { vrac_lock_table_.Wait(-1); }
  void UnlockVracLockTable() { vrac_lock_table_.Signal(); }
  // Taken before the record-lock table's wherever both are held.
  void LockFileLockTable() { file_lock_table_.Wait(-1); }
  void UnlockFileLockTable() { file_lock_table_.Signal(); }
  void LockBaseLockTable() { base_lock_table_.Wait(-1); }
  void UnlockBaseLockTable() { base_lock_table_.Signal(); }
  // The table of links to other databases: a change and the reads beside it
  // one at a time, so that two new links never take one free entry.
  void LockLinks() { links_.Wait(-1); }
  void UnlockLinks() { links_.Signal(); }

  // --- Shared state --------------------------------------------------------
  // Sessions that have the database open: 1 after the open; the open and
  // close requests move it under the global mutex.
  int16_t SessionCount() const { return session_count_; }
  void SetSessionCount(int16_t count) { session_count_ = count; }
  uint16_t ExclusiveDepth() const { return exclusive_depth_; }
  uint16_t SavedMode() const { return saved_mode_; }
  uint16_t FileCount() const { return Header().file_count; }
  const BASELOCKSTATE& BaseLock() const { return base_lock_; }
  const RecordLockTable& RecordLocks() const { return record_locks_; }
  const std::vector<FILELOCKSTATE>& FileLocks() const { return file_locks_; }
  const std::vector<VRACLOCK>& VracLocks() const { return vrac_locks_; }
  const std::vector<QUEUEDMESSAGE>& MessageQueue() const { return messages_; }
  uint32_t MessageSequence() const { return message_sequence_; }

  // --- What sessions read and make of the database (session_objects.cc) ----
  // The per-file auxiliary-field table, {u16 first definition, u16 count}
  // per file, host order.
  void CopyAuxFieldIndex(uint8_t* destination);
  // The auxiliary-field definitions, 48 bytes each, host order.
  void CopyAuxFieldDefs(uint8_t* destination);
  // A temporary index or file as NewIndex and NewFile make it, owned by the
  // session in `owner` (a new file's indexes too).
  int16_t NewSessionTempIndex(uint16_t owner, int16_t file, int16_t range_index,
                              int16_t last_segment, const DEFSSINDEX* segments, uint32_t start,
                              uint32_t end, int16_t* number);
  int16_t NewSessionTempFile(uint16_t owner, int16_t record_length, uint16_t index_count,
                             const DEFFILEINDEX* definitions, int16_t* index_numbers,
                             int16_t* number);
  // Deletes every temporary file and index the session owns, their cached
  // blocks unwritten; the others stay. Raises the first failure after
  // trying every one.
  void CloseSessionObjects(uint16_t slot);
  enum class TempKind { kFile, kIndex };
  // Whether `number` is a temporary object of that kind owned by the
  // session: a number a client sends names only its own session's objects.
  bool IsSessionTempObject(uint16_t slot, TempKind kind, int16_t number);

  // --- Notices between sessions (message_queue.cc) -------------------------
  // The sessions that have the database open: changed and walked under the
  // global mutex, so that no notice is addressed to a session being freed.
  void AttachSession(CSESSION& session);
  void DetachSession(CSESSION& session);
  const std::vector<CSESSION*>& AttachedSessions() const { return attached_; }
  // Under the global mutex: fills the recipient set and count by each
  // session's version and registrations and queues the notice when it has
  // a recipient; a text-message notice (kind 14) only for `target_slot`.
  void PostMessage(const CSESSION& sender, QUEUEDMESSAGE& notice, int16_t target_slot);
  // A user-joined or user-left notice for the others, posted under the
  // global mutex, then the wake-up of old AppleTalk clients.
  void PostUserJoined(CSESSION& session);
  void PostUserLeft(CSESSION& session);
  // A text-message notice (target -3, one recipient) for `target_slot`,
  // built in `notice`.
  void PostTextMessageNotice(CSESSION& sender, int16_t target_slot, QUEUEDMESSAGE& notice);
  // The attention of old AppleTalk clients among the recipients.
  void WakeOldAdspClients(const QUEUEDMESSAGE& notice);
  // The next notice for the session: any (filter -1), or one with that
  // target. 1 with the notice and the cursor before it, 0 when none.
  int16_t FetchMessage(CSESSION& session, QUEUEDMESSAGE* out, int16_t filter, uint32_t* cursor);
  // Whether the session registered the file for notices; a number outside
  // the database's files answers true.
  bool IsFileRegistered(const CSESSION& session, int16_t file) const;
  void QueueMessage(const QUEUEDMESSAGE& notice);
  // Drops the notices every session has read, keeping the last of them.
  void PurgeMessages();
  void GetQueuedMessage(size_t index, QUEUEDMESSAGE* out) const;
  void PutQueuedMessage(size_t index, const QUEUEDMESSAGE& notice);

  // --- Locks and lock waits (lock_manager.cc, lock_waits.cc) ---------------
  // Locks among sessions are in force while the shared-mode flag is 1; out
  // of force, file, record and vrac operations do nothing and their tests
  // answer 0. Temporary files (below 0) are never locked. A file at or
  // above the number of files is refused with -2426, a vrac outside 0 to
  // 254 with -2376; tests answer 0 for both. A refusal changes nothing.
  // File modes 0 and 1 and the database level wait while another session's
  // hold conflicts; the client hears it once (-2703) and may cancel.
  void SrvLockFile(CSESSION& session, int16_t file, int16_t mode);
  void SrvUnlockFile(CSESSION& session, int16_t file, int16_t mode);
  // File lock 1 for a write, in one hold of the table: taken as
  // SrvLockFile takes it, then given back with -2513 while another session
  // holds the file in mode 3, or with -2512 while another holds a lock on
  // `*record` (when not null).
  void SrvLockFileToWrite(CSESSION& session, int16_t file, const uint32_t* record);
  void SrvLockRecord(CSESSION& session, uint32_t position, int16_t file, int16_t type);
  void SrvUnlockRecord(CSESSION& session, uint32_t position, int16_t file, int16_t type);
  void SrvLockVrac(CSESSION& session, int16_t vrac);
  void SrvUnlockVrac(CSESSION& session, int16_t vrac);
  // Whatever the mode in use.
  void SrvLockBase(CSESSION& session, int16_t mode);
  void SrvUnlockBase(CSESSION& session, int16_t mode);
  int16_t IsFileModeHeldByOther(const CSESSION& session, int16_t file, int16_t mode);
  int16_t IsRecordLockedByOther(const CSESSION& session, uint32_t position, int16_t file);
  // Why a write of the file may not go on although file lock 1 is held:
  // -2513 while another session holds the file in mode 3, else -2512 while
  // another holds a lock on `*record` (when not null); 0 when it may.
  int16_t WriteRefusal(const CSESSION& session, int16_t file, const uint32_t* record);
  int16_t IsVracLockedByOther(const CSESSION& session, int16_t vrac);
  int16_t IsBaseModeHeldByOther(const CSESSION& session, int16_t mode);
  // Drop everything the session holds of one kind, and take it out of the
  // waiter queues, whatever the shared-mode flag.
  void ReleaseRecordLocks(CSESSION& session);
  void ReleaseFileLocks(CSESSION& session);
  void ReleaseVracLocks(CSESSION& session);
  void ReleaseBaseLocks(CSESSION& session);
  // The session's own tables, made at its open (-100 when they cannot be)
  // and freed at its close; the session takes part in the locks between.
  void AllocSessionFileLocks(CSESSION& session);
  void FreeSessionFileLocks(CSESSION& session);
  void ResetSessionBaseLocks(CSESSION& session);

  // Called under the file-lock mutex when the mode conflicts: refuses a
  // wait that would close a cycle of waits (-2500), else queues and sleeps.
  void WaitFileLock(CSESSION& session, int16_t file, int16_t mode);
  // The same for the database level, under its mutex, with no cycle test.
  void WaitBaseLock(CSESSION& session, int16_t mode);
  // Virtual for tests that check each answer against a search of their own.
  virtual int16_t CheckFileLockDeadlock(CSESSION& session, int16_t file, int16_t mode);
  // 1 when a path of file waits leads from session `from` to session `to`.
  int16_t FindDeadlock(int16_t from, int16_t to);
  // 1, with the file and the mode, while the session sleeps in a file wait.
  int16_t GetPendingFileWait(int16_t slot, int16_t* file, int16_t* mode);
  // The sleep of a queued session; returns when it was woken and must test
  // again, raises when it leaves the wait otherwise.
  void WaitForLock(CSESSION& session);
  void UnlinkFileLockChain(CSESSION& session, int16_t file, int16_t mode);
  void UnlinkBaseLockChain(CSESSION& session, int16_t mode);
  // The session's own counts of each file, 10 bytes a file in host order
  // {SH, EX, MO, DL, records}: the SH or EX field 0xFFFF while it waits for
  // the file in that mode, the records the sum of its type-3 counts
  // (at most 0xFFFF). Read under the file-lock mutex, then the record-lock
  // mutex; nothing written for a session that takes no part in the locks.
  void GetSessionLockDesc(const CSESSION& session, uint8_t* destination);
  // The session of a slot that takes part in this database's locks, or null.
  CSESSION* LockSession(int16_t slot) const;
  // The database-level lock operation of the slot that may wait, or null;
  // read under the database-level mutex.
  const LOCKWAIT* BaseWait(int16_t slot) const;

 protected:
  // The interface version the server's manager was started with.
  uint32_t ManagerInterfaceVersion() const override;

  // Where the sequence of notices starts, for tests of its wrap.
  void StartSequenceAt(uint32_t sequence) { message_sequence_ = sequence; }

 private:
  // The server's tables as a fresh open finds them.
  void ResetTables();
  bool Receives(const CSESSION& candidate, const QUEUEDMESSAGE& notice) const;
  void PostUserNotice(CSESSION& session, uint16_t kind);

  class FileLockSite;
  class BaseLockSite;
  class SessionWaker;
  // The caller's slot; -2013 for a session not taking part in the locks.
  int16_t LockSlot(const CSESSION& session) const;
  // Under the file-lock mutex: SH or EX waiting while another session's
  // hold conflicts, the other modes at once.
  void TakeFileLock(CSESSION& session, int16_t file, int16_t mode, SessionWaker& waker);
  // Under the file-lock mutex: lets go of one take of a held SH or EX.
  void GiveFileLock(CSESSION& session, int16_t file, int16_t mode, SessionWaker& waker);
  // Runs `step(waker)` under the file-lock mutex, with a waker that signals
  // those it wakes once the mutex is let go; nothing while locks are out of
  // force or for a temporary file.
  template <class Step>
  void InFileLockTable(CSESSION& session, int16_t file, Step step);
  void CheckFileNumber(int16_t file) const;
  bool Reaches(const int16_t* starts, size_t count, int16_t to);
  // The record of the session's wait of that kind (0 file, 1 database level).
  LOCKWAIT*& WaitRecord(CSESSION& session, uint32_t kind);
  // Out of the wait, whatever ended it: out of the queue, the next that may
  // go woken, the slot active again.
  void LeaveWait(CSESSION& session);
  // `use(site)` on the fields of the lock the session waits for.
  template <class Use>
  auto OnWaitSite(CSESSION& session, Use use);

  int16_t session_count_ = 0;
  uint16_t exclusive_depth_ = 0;
  uint16_t saved_mode_ = 0;
  BASELOCKSTATE base_lock_;
  RecordLockTable record_locks_;
  std::vector<FILELOCKSTATE> file_locks_;
  std::vector<VRACLOCK> vrac_locks_;
  std::vector<QUEUEDMESSAGE> messages_;
  uint32_t message_sequence_ = 0;
  std::vector<CSESSION*> attached_;
  // The sessions taking part in the locks, by slot: chains name them so.
  std::array<CSESSION*, kSessionSlots> lock_sessions_{};
  // Each slot's database-level lock operation that may wait.
  std::array<LOCKWAIT*, kSessionSlots> base_waits_{};
  // Set when a lock the slot waits for may be taken. Kept here, not in the
  // session, so that a waker may set it after letting go of the table
  // mutex even if the session has gone meanwhile; a late one only makes a
  // waiter test again.
  struct LockWake {
    platform::CSYNCEVENT event{0, 1};
  };
  std::array<LockWake, kSessionSlots> lock_wakes_{};

  // In this order; destroyed the other way.
  platform::CSYNCMUTEX vrac_io_;
  platform::CSYNCMUTEX allocation_;
  platform::CSYNCMUTEX file_io_;
  platform::CSYNCMUTEX log_;
  platform::CSYNCMUTEX call_state_;
  platform::CSYNCMUTEX message_queue_;
  platform::CSYNCMUTEX record_lock_table_;
  platform::CSYNCMUTEX temp_objects_;
  platform::CSYNCMUTEX vrac_lock_table_;
  platform::CSYNCMUTEX file_lock_table_;
  platform::CSYNCMUTEX base_lock_table_;
  platform::CSYNCMUTEX change_;
  platform::CSYNCMUTEX links_;
};

// The database's message-queue mutex, held for a scope.
class QueueHold {
 public:
  explicit QueueHold(CZVSERVER& db) : db_(db) { db_.LockMessageQueue(); }
  ~QueueHold() { db_.UnlockMessageQueue(); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

 private:
  CZVSERVER& db_;
};

}  // namespace ZorvikCore::ZorvikServer
