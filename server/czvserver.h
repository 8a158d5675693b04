// The engine object of one database open in the server, shared by every
// session that has it open. It reads and writes the file as the local
// engine does, and keeps what those sessions share: the lock tables, the
// queue of notices, the count of sessions and the mutexes that serialise
// the engine's shared state between the session threads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/czvlocal.h"
#include "platform/sync.h"
#include "server/lock_types.h"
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
  // The mode in use before the outermost exclusive section while one is
  // open, else the mode in use.
  int16_t GetBaseMode() override;
  // The local open, then the server's tables; a failure is returned with
  // the file closed again.
  int16_t OpenBase(int16_t mode) override;
  // The local close; a failure is returned as its code, never raised.
  int16_t CloseBase() override;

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

  // --- Shared state --------------------------------------------------------
  // Sessions that have the database open: 1 after the open; the open and
  // close requests move it under the global mutex.
  int16_t SessionCount() const { return session_count_; }
  void SetSessionCount(int16_t count) { session_count_ = count; }
  uint16_t ExclusiveDepth() const { return exclusive_depth_; }
  uint16_t SavedMode() const { return saved_mode_; }
  uint16_t FileCount() const { return Header().file_count; }
  const BASELOCKSTATE& BaseLock() const { return base_lock_; }
  const std::vector<RECORDLOCK>& RecordLocks() const { return record_locks_; }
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

  int16_t session_count_ = 0;
  uint16_t exclusive_depth_ = 0;
  uint16_t saved_mode_ = 0;
  BASELOCKSTATE base_lock_;
  std::vector<RECORDLOCK> record_locks_;
  std::vector<FILELOCKSTATE> file_locks_;
  std::vector<VRACLOCK> vrac_locks_;
  std::vector<QUEUEDMESSAGE> messages_;
  uint32_t message_sequence_ = 0;
  std::vector<CSESSION*> attached_;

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
};

}  // namespace ZorvikCore::ZorvikServer
