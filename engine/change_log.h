// The change log and the removed-records log: two lists of kind-7 cells in
// the data area. The change log runs from the head (state +40) to the tail
// (state +44) through the next and previous links; the removed-records log
// is pushed at its head (state +48) and linked through the removed-next
// link. A deletion entry is in both. Every walk is bounded by the number of
// entries the data area can hold, so a damaged list is -2017, never a loop.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine_types.h"
#include "engine/record_cell.h"

namespace ZorvikCore {

class CZORVIK;

class ChangeLog {
 public:
  ChangeLog(CZORVIK& engine, RecordCells& records);
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // The logging rules of record changes. `header` is the record's header,
  // which the caller writes afterwards; it receives the entry's position
  // (and flag bit 0) when an entry is made, and loses it when the entry
  // goes. `record` is the record's data in stored form, or null.
  void LogRecordInsert(int16_t file, uint32_t record_pos, RECORDHEADER& header, const uint8_t* record,
                       const GUID* guid);
  void LogRecordUpdate(int16_t file, uint32_t record_pos, RECORDHEADER& header, const uint8_t* record);
  void LogRecordDelete(int16_t file, uint32_t record_pos, RECORDHEADER& header, uint32_t creator);
  // Whether deleting the record of `header` adds an entry to the
  // removed-records log: a record that has an entry, or one of a file being
  // replicated whose records have an identity.
  bool LogsRecordDelete(int16_t file, const RECORDHEADER& header);

  // Appends at the tail; the entry's links are set here. Gives the position.
  uint32_t AppendLogEntry(int16_t file, LOGENTRY entry);
  // Appends, and pushes the entry on the removed-records log.
  uint32_t AppendRemovedLogEntry(int16_t file, LOGENTRY entry);
  // Takes the entry out of the change log and frees its cell.
  void UnlinkLogEntry(uint32_t position);
  // The same, and out of the removed-records log after `previous` (0: the
  // entry is its head).
  void UnlinkRemovedLogEntry(uint32_t position, uint32_t previous);

  // The first entry of the file whose identity starts with the key (32
  // bytes with an external-identifier index, else 16); 0 when none.
  uint32_t FindLogEntry(int16_t file, const uint8_t* key);
  uint32_t FindRemovedLogEntry(int16_t file, const uint8_t* key, uint32_t* previous);

  uint32_t FirstLogEntry();
  uint32_t NextLogEntry(uint32_t position);
  uint32_t FirstRemovedLogEntry();
  uint32_t NextRemovedLogEntry(uint32_t position);
  // An entry checked as a live kind-7 cell; `file` receives its owner.
  LOGENTRY ReadLogEntry(uint32_t position, int16_t* file);
  void WriteLogEntry(uint32_t position, const LOGENTRY& entry);

  // The record's identity: the key of its file's external-identifier index
  // (-2627 when none), from the record, or else from its index entry.
  void JournalKey(int16_t file, uint32_t record_pos, const RECORDHEADER& header,
                  const uint8_t* record, uint8_t key[kLogKeySize]);

  // Removes what every subscription has taken.
  void PurgeLogEntries();
  // Takes out of the change log the entries other than deletions that
  // `drop` selects (their records lose the entry, and with `unmark` the
  // mark of synchronisation too), then the removed-records entries that
  // `drop_removed` selects; the file is flushed after each.
  void RemoveEntries(const std::function<bool(const LOGENTRY&, int16_t)>& drop, bool unmark,
                     const std::function<bool(const LOGENTRY&)>& drop_removed);

 private:
  // Counts the steps of one walk.
  class Walk {
   public:
    explicit Walk(uint32_t limit) : limit_(limit) {}
    void Step();

   private:
    uint32_t limit_;
    uint32_t steps_ = 0;
  };

  bool Logged(int16_t file);
  Walk NewWalk() const;
  void CheckEntryPosition(uint32_t position) const;
  void WriteLink(uint32_t position, int offset, uint32_t value);
  uint16_t SiteOfChange(int16_t file);
  LOGENTRY NewEntry(uint32_t record_pos, uint16_t operation, uint32_t creator,
                    int16_t file);
  void Flush();

  CZORVIK& engine_;
  RecordCells& records_;
  CellAllocator& cells_;
  PageLayer& pages_;
};

}  // namespace ZorvikCore
