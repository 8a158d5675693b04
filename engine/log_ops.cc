// The change log and the removed-records log as callers see them: a
// record's entry, entries added by a synchronising caller, the marks of
// synchronisation, the walks over both lists, their purge by date and the
// reset of everything synchronisation left in the file.
#include <cstring>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/index_block.h"
#include "engine/record_access.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/sdate.h"

namespace ZorvikCore::ZorvikFile {

namespace {

// AddLog and Synchronize copy this many bytes from a key the caller gives, so the pointer must
// have 16 readable bytes behind it. Keys handed out go by kLogKeySize instead.
constexpr int kGivenKeySize = 16;

// A caller's log entry needs the log: bases before it have none.
void CheckLogged(CZVLOCAL& e, int16_t file) {
  e.CheckFileNumber(file);
  if (CZORVIK::IsTempNumber(file)) Raise(kErrBadFileNumber);
  if (!e.HasSyncCounters()) Raise(kErrUnavailable);
}

void CheckExclusive(CZVLOCAL& e) {
  if (e.IsSharedMode()) Raise(kErrSharedBase);
}

// The outputs of a log entry; each only when given.
struct LogOut {
  int16_t* file;
  uint32_t* record;
  uint16_t* operation;
  CDATE* date;
  uint32_t* creator;
  GUID* site;
  uint32_t* replication;
  uint8_t* key;
};

void Fill(CZVLOCAL& e, const LOGENTRY& entry, int16_t file, const LogOut& out) {
  if (out.file) *out.file = file;
  if (out.record) *out.record = entry.record;
  if (out.operation) *out.operation = entry.operation;
  if (out.date) *out.date = CDATE(entry.date);
  if (out.creator) *out.creator = entry.creator;
  // The log keeps the site's slot; this base stands for itself.
  if (out.site) *out.site = entry.site == kLogSiteHere ? e.GetDatabaseGuid() : e.GetSiteGuid(static_cast<int16_t>(entry.site));
  if (out.replication) *out.replication = entry.sequence;
  if (out.key) std::memcpy(out.key, entry.key.data(), kLogKeySize);
}

// Position 0, an empty list or the end of a walk, gives 0 and leaves the outputs untouched. Any
// other position is returned as it came, for the caller to hand to the next step of the walk. The
// callers here hold the log lock across the call.
uint32_t Report(CZVLOCAL& e, uint32_t position, const LogOut& out) {
  if (position == 0) return 0;
  int16_t file = 0;
  const LOGENTRY entry = LogOf(e).ReadLogEntry(position, &file);
  Fill(e, entry, file, out);
  return position;
}

// The site slot of a change: this base for the null identifier and its own.
uint16_t SiteSlot(CZVLOCAL& e, const GUID* site) {
  const int16_t slot = site ? e.FindSite(site) : -1;
  return slot < 0 ? kLogSiteHere : static_cast<uint16_t>(slot);
}

}  // namespace

// Gives 1 when the record has a log entry and 0 when the outputs are made up without one. A
// temporary file yields the values of a fresh entry; otherwise a non-zero log_entry in the record
// header leads to the stored entry, and a zero one makes the header's date, creator and
// replication serve as an insert.
int16_t CZVLOCAL::GetLog(int16_t file, uint32_t record, uint16_t* operation, CDATE* date, uint32_t* creator,
                         GUID* site, uint32_t* replication, uint8_t* key) {
  const LogOut out{nullptr, nullptr, operation, date, creator, site, replication, key};
  CheckFileNumber(file);
  if (IsTempNumber(file)) {
    LOGENTRY none;
    none.site = kLogSiteHere;
    Fill(*this, none, file, out);
    // Fill has just put this base's identifier here; a temporary record is reported with a null
    // one.
    if (site) *site = GUID{};
    return 0;
  }
  std::vector<uint8_t> data;
  CheckLiveRecord(*this, file, record, &data);
  const RECORDHEADER header = RecordsOf(*this).ReadRecordHeader(record, file);
  if (header.log_entry != 0) {
    LogGuard guard(*this);
    Report(*this, header.log_entry, out);
    return 1;
  }
  // No entry: the record's own stamp, as an insert made here.
  LOGENTRY own;
  own.operation = kLogInsert;
  own.date = header.date;
  own.creator = header.creator;
  own.site = kLogSiteHere;
  own.sequence = header.replication;
  if (HasExternalIdentifiant(file)) LogOf(*this).JournalKey(file, record, header, data.data(), own.key.data());
  Fill(*this, own, file, out);
  return 0;
}

// Appends an entry for a live record that has none yet, then stores the entry's position and the
// mark in the record header. The key given counts only for a file without an external identifier;
// otherwise it is derived from the record. A null date is stored as 0.
void CZVLOCAL::AddLog(int16_t file, uint32_t record, int16_t operation, const CDATE* date, uint32_t creator,
                      const GUID* site, uint32_t replication, const uint8_t* key) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckLogged(*this, file);
  // Compared as signed numbers, so a negative operation is refused here and does not reach the
  // cast to uint16_t.
  if (operation < static_cast<int16_t>(kLogInsert) || operation > static_cast<int16_t>(kLogDelete))
    Raise(kErrUnavailable);
  std::vector<uint8_t> data;
  CheckLiveRecord(*this, file, record, &data);
  RECORDHEADER header = RecordsOf(*this).ReadRecordHeader(record, file);
  // The header holds one log position: a second entry would leave the first with no record
  // pointing to it.
  if (header.log_entry != 0) Raise(kErrUnavailable);
  LOGENTRY entry;
  entry.record = record;
  entry.operation = static_cast<uint16_t>(operation);
  entry.date = date ? date->ToSDate() : 0;
  entry.creator = creator;
  entry.site = SiteSlot(*this, site);
  entry.sequence = replication;
  ChangeLog& log = LogOf(*this);
  if (HasExternalIdentifiant(file))
    log.JournalKey(file, record, header, data.data(), entry.key.data());
  else if (key)
    std::memcpy(entry.key.data(), key, kGivenKeySize);
  // Opened after the last check, so a refused call has no change to take back.
  ChangeScope change(*this, true);
  {
    LogGuard guard(*this);
    header.log_entry = log.AppendLogEntry(file, entry);
  }
  header.flags |= kRecordHasLogEntry;
  RecordsOf(*this).WriteRecordCell(record, file, header, nullptr);
  // Comes before Commit, so that a failing flush leaves the change uncommitted.
  PagesOf(*this).GetFileStorage(0).Flush();
  change.Commit();
}

// Unlike AddLog this touches no record, since the entry tells of a removal. The given entry is
// copied field by field and its record number is left out.
void CZVLOCAL::AddRmvLog(int16_t file, const LOGENTRY* given) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckLogged(*this, file);
  FailNull(given);
  if (given->operation != kLogDelete) Raise(kErrUnavailable);
  // A slot no site holds would break every later walk of the log.
  if (given->site != kLogSiteHere && given->site >= kSiteSlots) Raise(kErrUnknownSite);
  LOGENTRY entry;
  entry.operation = given->operation;
  entry.date = given->date;
  entry.creator = given->creator;
  entry.site = given->site;
  entry.sequence = given->sequence;
  entry.key = given->key;
  ChangeScope change(*this, true);
  {
    LogGuard guard(*this);
    LogOf(*this).AppendRemovedLogEntry(file, entry);
  }
  PagesOf(*this).GetFileStorage(0).Flush();
  change.Commit();
}

// Goes by the mark alone, not by log_entry: a record can have an entry and still count as
// unsynchronised until Synchronize sets the mark.
int16_t CZVLOCAL::IsSynchronize(int16_t file, uint32_t record) {
  CheckFileNumber(file);
  if (IsTempNumber(file)) return 0;
  CheckLiveRecord(*this, file, record);
  return (RecordsOf(*this).ReadRecordHeader(record, file).flags & kRecordHasLogEntry) ? 1 : 0;
}

// Marks a record during a running extraction. A record already marked is left alone; one with an
// entry but no mark only gets the mark; one with neither first gets an insert entry with today's
// date, the header's creator and the replication number of the cached state.
void CZVLOCAL::Synchronize(int16_t file, uint32_t record, const uint8_t* key) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckFileNumber(file);
  if (IsTempNumber(file)) Raise(kErrUnavailable);
  if (!IsExtracting()) Raise(kErrNotIntegrating);
  CheckLiveRecord(*this, file, record);
  RECORDHEADER header = RecordsOf(*this).ReadRecordHeader(record, file);
  if (header.flags & kRecordHasLogEntry) return;
  ChangeScope change(*this, true);
  if (header.log_entry == 0) {
    LOGENTRY entry;
    entry.record = record;
    entry.operation = kLogInsert;
    entry.date = GetTodaySDate();
    entry.creator = header.creator;
    entry.site = kLogSiteHere;
    entry.sequence = PagesOf(*this).Cached().replication;
    if (key) std::memcpy(entry.key.data(), key, kGivenKeySize);
    // Ends with this block, so the log lock is released before the record cell is written.
    LogGuard guard(*this);
    header.log_entry = LogOf(*this).AppendLogEntry(file, entry);
  }
  header.flags |= kRecordHasLogEntry;
  RecordsOf(*this).WriteRecordCell(record, file, header, nullptr);
  PagesOf(*this).GetFileStorage(0).Flush();
  change.Commit();
}

// With cancel 0 and a current site, the files taking part get their subscription set to the
// replication number read at the start. A failure of that step is caught, the base class still
// ends the extraction, and only then is the failure thrown on.
void CZVLOCAL::SynchroEndExtraction(int16_t cancel) {
  if (!IsExtracting()) Raise(kErrUnavailable);
  FAILINFO err;
  if (cancel == 0 && CurrentSite() >= 0) {
    const GUID site = GetSiteGuid(CurrentSite());
    // Read before BaseReplicate, so the subscriptions get the number that held until then and not
    // one that call may set.
    const uint32_t taken = GetBaseReplication();
    err = CatchFailure([&] {
      ChangeSideTables([&] {
        BaseReplicate();
        bool any = false;
        for (uint16_t i = 0; i < SyncFileFlagCount(); ++i) {
          const auto file = static_cast<int16_t>(GetSyncFileFlag(static_cast<int16_t>(i)));
          // Only files a subscription can name take part.
          if (file <= 0 || file >= header_.file_count) continue;
          CZORVIK::SetAbonnement(file, &site, static_cast<int32_t>(taken));
          any = true;
        }
        if (any) WriteSubscriptions(PagesOf(*this));
        LogOf(*this).PurgeLogEntries();
      });
    });
  }
  // The extraction ends whatever the bookkeeping did.
  CZORVIK::SynchroEndExtraction(cancel);
  if (err.GetErreur() != 0) throw err;
}

uint32_t CZVLOCAL::ReadExternalIdentifiant(int16_t file, const void* identifier) {
  CheckFileNumber(file);
  const int16_t index = GetExternalIdentifiantIndex(file);
  FailNull(identifier);
  // The identifier is the index's key: as many bytes as its segments.
  uint8_t key[kKeyBufferSize] = {};
  std::memcpy(key, identifier, static_cast<size_t>(IndexKeyLength(*GetIndexDesc(index))));
  bool found = false;
  const IndexCursor c = TreeOf(*this).SearchIndex(index, key, true, &found);
  // The entry is checked against the block's count before Record is asked for it, as the cursor
  // may stand past the last entry. No match gives 0.
  return found && c.entry < c.block.EntryCount() ? c.Record() : 0;
}

// Starts the walk that GetNextLog continues from the position returned, until 0. The lock is held
// for one call, not for the walk, so the log may change between two steps.
uint32_t CZVLOCAL::GetFirstLog(int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date,
                               uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) {
  LogGuard guard(*this);
  return Report(*this, LogOf(*this).FirstLogEntry(), {file, record, operation, date, creator, site, replication, key});
}

uint32_t CZVLOCAL::GetNextLog(uint32_t current, int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date,
                              uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) {
  LogGuard guard(*this);
  return Report(*this, LogOf(*this).NextLogEntry(current),
                {file, record, operation, date, creator, site, replication, key});
}

uint32_t CZVLOCAL::GetFirstRmvLog(int16_t* file, uint32_t* record, uint16_t* operation, CDATE* date,
                                  uint32_t* creator, GUID* site, uint32_t* replication, uint8_t* key) {
  LogGuard guard(*this);
  return Report(*this, LogOf(*this).FirstRemovedLogEntry(),
                {file, record, operation, date, creator, site, replication, key});
}

uint32_t CZVLOCAL::GetNextRmvLog(uint32_t current, int16_t* file, uint32_t* record, uint16_t* operation,
                                 CDATE* date, uint32_t* creator, GUID* site, uint32_t* replication,
                                 uint8_t* key) {
  LogGuard guard(*this);
  return Report(*this, LogOf(*this).NextRemovedLogEntry(current),
                {file, record, operation, date, creator, site, replication, key});
}

// Drops entries dated up to and including the limit; with `until` 100, one dated 100 goes and one
// dated 101 stays. No limit, or a null date, lets every date through.
void CZVLOCAL::PurgeLog(const CDATE* limit) {
  // Its checks read what another caller's change may be moving.
  ChangeGuard one_change(*this);
  CheckExclusive(*this);
  const bool bounded = limit && !limit->IsNull();
  const SDATE until = bounded ? limit->ToSDate() : 0;
  const auto dated = [&](const LOGENTRY& e) { return !bounded || e.date <= until; };
  ChangeScope change(*this, true);
  LogOf(*this).RemoveEntries(
      [&](const LOGENTRY& e, int16_t file) {
        // The count is tested first, so HasExternalIdentifiant is not asked about a number beyond
        // the file table.
        return e.operation != kLogDelete && dated(e) && file < header_.file_count && HasExternalIdentifiant(file);
      },
      false, dated);
  change.Commit();
}

// Removes entries and sites, rewrites the side tables and clears the records' marks last, all
// inside one ChangeSideTables call.
void CZVLOCAL::UnSynchronize() {
  CheckExclusive(*this);
  if (!HasSites() || !HasSyncCounters()) Raise(kErrUnavailable);
  ChangeSideTables([&] {
    ChangeLog& log = LogOf(*this);
    // No test of date or external identifier here, unlike PurgeLog: the first test takes whatever
    // is not a delete, and the last one accepts any entry it is shown.
    log.RemoveEntries([](const LOGENTRY& e, int16_t) { return e.operation != kLogDelete; }, true,
                      [](const LOGENTRY&) { return true; });
    for (int slot = kSiteSlots - 1; slot >= 0; --slot) {
      const GUID guid = sites_[static_cast<size_t>(slot)].guid;
      if (!guid.IsNull()) CZORVIK::RmvSite(&guid);
    }
    WriteSites(PagesOf(*this));
    WriteSubscriptions(PagesOf(*this));
    // No record keeps the mark, whether or not an entry was left.
    WalkRecordCells(*this, [&](uint32_t position, int16_t file) {
      RECORDHEADER header = RecordsOf(*this).ReadRecordHeader(position, file);
      if (!(header.flags & kRecordHasLogEntry)) return;
      // Only the mark is cleared; log_entry goes back as it was read.
      header.flags = static_cast<uint16_t>(header.flags & ~kRecordHasLogEntry);
      RecordsOf(*this).WriteRecordCell(position, file, header, nullptr);
    });
  });
}

}  // namespace ZorvikCore::ZorvikFile
