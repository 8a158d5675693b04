/*
 * Keeps two persistent lists of record changes, threaded through cells of the data area: a doubly
 * linked change log, and a singly linked list of deletions whose entries also sit in the change
 * log. The record-change methods decide whether a change is logged, build an entry with an
 * identity key and a stamp, and append it. They alter the caller's record header only in memory,
 * so the caller must write it afterwards. The list heads and tail live in the page layer's cached
 * state, and list work runs under a LogGuard. Public methods call one another with that guard
 * held, so it has to nest. Purging removes entries that subscriptions no longer need and detaches
 * them from their records.
 */
#include "engine/change_log.h"

#include <cstring>

#include "engine/block_layout.h"
#include "engine/cell_layouts.h"
#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "engine/key_compare.h"
#include "engine/page.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/sdate.h"

namespace ZorvikCore {

namespace {

namespace L = LogEntryLayout;

// A log cell on disk: the cell header, two unused bytes, the entry.
constexpr uint32_t kCellBytes = CellLayout::kDataStart + L::kSize;

// Must stay the exact mirror of LoadEntry: log entries are big-endian on disk, whereas the index
// blocks read in JournalKey are little-endian.
void StoreEntry(const LOGENTRY& e, uint8_t* out) {
  StoreU32BE(out + L::kRecord, e.record);
  StoreU32BE(out + L::kNext, e.next);
  StoreU32BE(out + L::kPrevious, e.previous);
  StoreU32BE(out + L::kNextRemoved, e.next_removed);
  StoreU16BE(out + L::kOperation, e.operation);
  StoreU16BE(out + L::kDate, e.date);
  StoreU32BE(out + L::kCreator, e.creator);
  StoreU16BE(out + L::kSite, e.site);
  StoreU32BE(out + L::kSequence, e.sequence);
  std::memcpy(out + L::kKey, e.key.data(), kLogKeySize);
}

LOGENTRY LoadEntry(const uint8_t* in) {
  LOGENTRY e;
  e.record = LoadU32BE(in + L::kRecord);
  e.next = LoadU32BE(in + L::kNext);
  e.previous = LoadU32BE(in + L::kPrevious);
  e.next_removed = LoadU32BE(in + L::kNextRemoved);
  e.operation = LoadU16BE(in + L::kOperation);
  e.date = LoadU16BE(in + L::kDate);
  e.creator = LoadU32BE(in + L::kCreator);
  e.site = LoadU16BE(in + L::kSite);
  e.sequence = LoadU32BE(in + L::kSequence);
  std::memcpy(e.key.data(), in + L::kKey, kLogKeySize);
  return e;
}

// Position 0 clears the link but leaves kRecordHasLogEntry set, so the flag outlives the entry.
// Code asking whether an entry exists must test log_entry; the flag is cleared only by
// RemoveEntries with unmark.
void SetHeaderLogEntry(RECORDHEADER& header, uint32_t position) {
  header.log_entry = position;
  if (position) header.flags |= kRecordHasLogEntry;
}

}  // namespace

// The initialisers chain: cells_ comes from records and pages_ from cells_. Members are
// initialised in declaration order, so pages_ must stay declared after cells_.
ChangeLog::ChangeLog(CZORVIK& engine, RecordCells& records)
    : engine_(engine), records_(records), cells_(records.Cells()), pages_(cells_.Page()) {}

// --- Walks and entries ----------------------------------------------------------

void ChangeLog::Walk::Step() {
  if (++steps_ > limit_) Raise(kErrBadBlock);
}

// Every entry takes at least its own cell of the data area, so a list
// longer than the area holds cells is a loop.
ChangeLog::Walk ChangeLog::NewWalk() const {
  // The extra 1 covers the rounding down: room for 10 whole cells allows 11 steps, and the 12th
  // raises. An empty or inverted area gives 1 rather than a wrapped unsigned difference.
  const uint32_t start = engine_.Header().data_start;
  const uint32_t end = pages_.Cached().data_end;
  return Walk(end > start ? (end - start) / kCellBytes + 1 : 1);
}

void ChangeLog::CheckEntryPosition(uint32_t position) const {
  const uint32_t start = engine_.Header().data_start;
  const uint32_t end = pages_.Cached().data_end;
  // The test of position > end has to come before the subtraction, which would otherwise wrap. A
  // cell ending exactly at the end of the data area passes.
  if (position < start || position > end || end - position < kCellBytes) Raise(kErrBadBlock);
}

// The whole cell is fetched in one read and checked before anything is decoded. A freed cell gets
// its own error, so a stale position can be told from damage. The length must match exactly, but
// the capacity may be larger, because the allocator can hand out a cell of a bigger class.
LOGENTRY ChangeLog::ReadLogEntry(uint32_t position, int16_t* file) {
  CheckEntryPosition(position);
  uint8_t cell[kCellBytes];
  pages_.ReadDossierAt(position, cell, kCellBytes);
  const uint8_t kind = cell[CellLayout::kKind];
  if (kind == CellLayout::kFree) Raise(kErrCellFreed);
  if (kind != CellLayout::kLogEntry || LoadU16BE(cell + CellLayout::kLength) != L::kSize ||
      LoadU16BE(cell + CellLayout::kCapacity) < L::kSize)
    Raise(kErrBadBlock);
  if (file) *file = cell[CellLayout::kOwner];
  return LoadEntry(cell + CellLayout::kDataStart);
}

// Replaces the entry only; the cell header stays as it is. Just the bounds are checked, so the
// position must be that of an entry already read as live.
void ChangeLog::WriteLogEntry(uint32_t position, const LOGENTRY& entry) {
  CheckEntryPosition(position);
  uint8_t data[L::kSize];
  StoreEntry(entry, data);
  pages_.WriteDossierAt(position + CellLayout::kDataStart, data, L::kSize);
}

// Writes four bytes in place, leaving the neighbour's other fields alone. The offset counts from
// the start of the entry, not of the cell.
void ChangeLog::WriteLink(uint32_t position, int offset, uint32_t value) {
  CheckEntryPosition(position);
  uint8_t b[4];
  StoreU32BE(b, value);
  pages_.WriteDossierAt(position + CellLayout::kDataStart + static_cast<uint32_t>(offset), b, 4);
}

void ChangeLog::Flush() { pages_.GetFileStorage(0).Flush(); }

uint32_t ChangeLog::FirstLogEntry() {
  LogGuard guard(engine_);
  return pages_.Cached().log_head;
}

uint32_t ChangeLog::NextLogEntry(uint32_t position) {
  LogGuard guard(engine_);
  return ReadLogEntry(position, nullptr).next;
}

uint32_t ChangeLog::FirstRemovedLogEntry() {
  LogGuard guard(engine_);
  return pages_.Cached().removed_head;
}

uint32_t ChangeLog::NextRemovedLogEntry(uint32_t position) {
  LogGuard guard(engine_);
  return ReadLogEntry(position, nullptr).next_removed;
}

// --- Lists --------------------------------------------------------------------

uint32_t ChangeLog::AppendLogEntry(int16_t file, LOGENTRY entry) {
  // Allocation and the cell write come before any link changes, so a failure there leaves the list
  // as it was. With an empty list the tail is 0, and the new position becomes both head and tail.
  LogGuard guard(engine_);
  const uint32_t tail = pages_.Cached().log_tail;
  entry.previous = tail;
  entry.next = 0;
  const CellRef ref = cells_.AllocCell(L::kSize);
  const uint32_t position = ref.position, capacity = ref.capacity;
  uint8_t cell[kCellBytes] = {};
  // The capacity is the one the allocator returned, not the entry size; freeing reads it back from
  // the cell to choose the chain.
  StoreU16BE(cell + CellLayout::kCapacity, static_cast<uint16_t>(capacity));
  cell[CellLayout::kKind] = CellLayout::kLogEntry;
  cell[CellLayout::kOwner] = static_cast<uint8_t>(file);
  StoreU16BE(cell + CellLayout::kLength, L::kSize);
  StoreEntry(entry, cell + CellLayout::kDataStart);
  CheckEntryPosition(position);
  pages_.WriteDossierAt(position, cell, kCellBytes);
  if (tail != 0)
    WriteLink(tail, L::kNext, position);
  else
    pages_.SetLogHead(position);
  pages_.SetLogTail(position);
  return position;
}

uint32_t ChangeLog::AppendRemovedLogEntry(int16_t file, LOGENTRY entry) {
  LogGuard guard(engine_);
  // The old head goes into the entry before it is appended, so the cell is written once. With the
  // head at 500 and the new cell at 800, the entry's removed link is 500 and the head becomes 800.
  entry.next_removed = pages_.Cached().removed_head;
  const uint32_t position = AppendLogEntry(file, entry);
  pages_.SetRemovedHead(position);
  return position;
}

// Both neighbours are joined before the cell is freed, since a freed cell may be reused. For a
// sole entry both links are 0, so head and tail become 0. The record's header and the
// removed-records list are not touched here; an entry on that list must go through
// UnlinkRemovedLogEntry.
void ChangeLog::UnlinkLogEntry(uint32_t position) {
  LogGuard guard(engine_);
  const LOGENTRY entry = ReadLogEntry(position, nullptr);
  if (entry.previous != 0)
    WriteLink(entry.previous, L::kNext, entry.next);
  else
    pages_.SetLogHead(entry.next);
  if (entry.next != 0)
    WriteLink(entry.next, L::kPrevious, entry.previous);
  else
    pages_.SetLogTail(entry.previous);
  cells_.FreeCellAt(position);
}

// The removed list has no back links, so the caller must supply the predecessor. This list is
// relinked first, because UnlinkLogEntry frees the cell that holds the link.
void ChangeLog::UnlinkRemovedLogEntry(uint32_t position, uint32_t previous) {
  LogGuard guard(engine_);
  const LOGENTRY entry = ReadLogEntry(position, nullptr);
  if (previous != 0)
    WriteLink(previous, L::kNextRemoved, entry.next_removed);
  else
    pages_.SetRemovedHead(entry.next_removed);
  UnlinkLogEntry(position);
}

uint32_t ChangeLog::FindLogEntry(int16_t file, const uint8_t* key) {
  // The key must have at least this many readable bytes. A shorter external key has to be padded
  // with zeros, as JournalKey does, because all the bytes are compared.
  const size_t n = engine_.HasExternalIdentifiant(file) ? kLogKeySize : 16;
  LogGuard guard(engine_);
  Walk walk = NewWalk();
  for (uint32_t p = pages_.Cached().log_head; p != 0;) {
    walk.Step();
    int16_t owner = 0;
    const LOGENTRY e = ReadLogEntry(p, &owner);
    if (owner == file && std::memcmp(e.key.data(), key, n) == 0) return p;
    p = e.next;
  }
  return 0;
}

uint32_t ChangeLog::FindRemovedLogEntry(int16_t file, const uint8_t* key, uint32_t* previous) {
  const size_t n = engine_.HasExternalIdentifiant(file) ? kLogKeySize : 16;
  LogGuard guard(engine_);
  Walk walk = NewWalk();
  uint32_t before = 0;
  for (uint32_t p = pages_.Cached().removed_head; p != 0;) {
    walk.Step();
    int16_t owner = 0;
    const LOGENTRY e = ReadLogEntry(p, &owner);
    if (owner == file && std::memcmp(e.key.data(), key, n) == 0) {
      // Set only on a match. The value is good only until the list changes, so a caller that goes
      // on to unlink should hold the guard across both calls, as LogRecordInsert does.
      if (previous) *previous = before;
      return p;
    }
    before = p;
    p = e.next_removed;
  }
  return 0;
}

// --- Logging rules ---------------------------------------------------------------

bool ChangeLog::Logged(int16_t file) {
  return CZORVIK::IsPermanentNumber(file) && engine_.HasSyncCounters();
}

// The site slot a change comes from: the current one while the file is
// replicated (-1, the database itself, is stored as 0xFFFF).
uint16_t ChangeLog::SiteOfChange(int16_t file) {
  // PurgeLogEntries drops a change-log entry that is not a deletion only if it carries
  // kLogSiteHere, so the value chosen here also decides whether the entry can be purged.
  return engine_.IsFileReplicated(file) ? static_cast<uint16_t>(engine_.CurrentSite())
                                        : kLogSiteHere;
}

// Fills in what describes the change, but neither key nor links. The update and delete paths use
// the result as a stamp to copy onto an entry that keeps its own key.
LOGENTRY ChangeLog::NewEntry(uint32_t record_pos, uint16_t operation, uint32_t creator,
                             int16_t file) {
  LOGENTRY e;
  e.record = record_pos;
  e.operation = operation;
  e.date = GetTodaySDate();
  e.creator = creator;
  e.site = SiteOfChange(file);
  e.sequence = pages_.Cached().replication;
  return e;
}

// Gives a fixed-size key, cut or padded with zeros. Segments of 4 and 6 bytes fill 10 bytes and
// leave 22 zeros; segments of 20 and 20 are cut to 32. Without the record, the key must still be
// in the index leaf, so the call has to come before the index entry is removed.
void ChangeLog::JournalKey(int16_t file, uint32_t record_pos, const RECORDHEADER& header,
                           const uint8_t* record, uint8_t key[kLogKeySize]) {
  const int16_t index = engine_.GetExternalIdentifiantIndex(file);
  const INDEXDESC& desc = *engine_.GetIndexDesc(index);
  int length = 0;
  for (int s = 0; s <= desc.last_segment; ++s) length += desc.segments[s].length;
  if (length > kLogKeySize) length = kLogKeySize;
  std::memset(key, 0, kLogKeySize);
  if (record) {
    uint8_t full[kKeyBufferSize] = {};
    const KeyContext ctx{engine_.Header().version, static_cast<int16_t>(engine_.GetPlatform())};
    ExtractKey(record, engine_.GetRecordLen(file), desc, ctx, full);
    std::memcpy(key, full, static_cast<size_t>(length));
    return;
  }
  // Without the data: the entry of the record in the leaf that its header
  // names for that index.
  const int16_t rank = engine_.GetIndexInd(index);
  // The header holds one leaf position per index, addressed by the index's rank. A rank outside
  // that list cannot name a leaf.
  if (rank < 0 || static_cast<size_t>(rank) >= header.leaves.size()) Raise(kErrBadBlock);
  const uint32_t leaf = header.leaves[static_cast<size_t>(rank)];
  uint8_t block[BlockLayout::kSize];
  pages_.ReadIndexBlock(leaf, index, block);
  const int start = BlockLayout::HeaderLength(block[BlockLayout::kFlags]);
  const int used = LoadU16LE(block + BlockLayout::kUsed);
  const int entry = 4 + block[BlockLayout::kKeyLength];
  // An entry is a 4-byte record position followed by the key. With a key length of 10, a start of
  // 20 and 42 bytes used, entries lie at 20, 34 and 48. The second bound keeps reads inside the
  // block even when the stored used count is too large.
  for (int at = start; at + entry <= start + used && at + entry <= BlockLayout::kSize;
       at += entry) {
    if (LoadU32LE(block + at) != record_pos) continue;
    std::memcpy(key, block + at + 4, static_cast<size_t>(std::min(length, entry - 4)));
    return;
  }
  Raise(kErrBadBlock);
}

// Inserting a record whose key matches a logged deletion withdraws that deletion and logs the
// insert, even if the file is not being replicated now. Otherwise an entry needs both replication
// and an identity: an external key or a GUID that is not null.
void ChangeLog::LogRecordInsert(int16_t file, uint32_t record_pos, RECORDHEADER& header,
                                const uint8_t* record, const GUID* guid) {
  if (!Logged(file)) return;
  const bool external = engine_.HasExternalIdentifiant(file);
  uint8_t key[kLogKeySize] = {};
  bool reinserted = false;
  // Taken before the search, so that the predecessor it finds is still right when the deletion
  // entry is unlinked.
  LogGuard guard(engine_);
  if (external) {
    JournalKey(file, record_pos, header, record, key);
    uint32_t previous = 0;
    const uint32_t removed = FindRemovedLogEntry(file, key, &previous);
    if (removed != 0) {
      UnlinkRemovedLogEntry(removed, previous);
      reinserted = true;
    }
  }
  const bool given_guid = guid != nullptr && !guid->IsNull();
  if (!reinserted && !(engine_.IsFileReplicated(file) && (external || given_guid))) return;

  LOGENTRY e = NewEntry(record_pos, kLogInsert, header.creator, file);
  if (external)
    std::memcpy(e.key.data(), key, kLogKeySize);
  else if (given_guid)
    std::memcpy(e.key.data(), guid->bytes.data(), guid->bytes.size());
  SetHeaderLogEntry(header, AppendLogEntry(file, e));
}

// A record has at most one entry of its own here: a later update restamps it, even after
// replication of the file has ended. An earlier insert entry thus becomes a modification, while
// its key, record and links stay as read.
void ChangeLog::LogRecordUpdate(int16_t file, uint32_t record_pos, RECORDHEADER& header,
                                const uint8_t* record) {
  if (!Logged(file)) return;
  const uint32_t existing = header.log_entry;
  if (!engine_.IsFileReplicated(file) && existing == 0) return;
  LogGuard guard(engine_);
  const uint32_t creator = header.creator;
  if (existing != 0) {
    // The entry keeps its place in the list.
    LOGENTRY e = ReadLogEntry(existing, nullptr);
    const LOGENTRY stamp = NewEntry(record_pos, kLogModify, creator, file);
    e.operation = stamp.operation;
    e.date = stamp.date;
    e.creator = stamp.creator;
    e.site = stamp.site;
    e.sequence = stamp.sequence;
    WriteLogEntry(existing, e);
    return;
  }
  // With no entry to restamp and no external identifier, there is no key to log the change under,
  // so nothing is written.
  if (!engine_.HasExternalIdentifiant(file)) return;
  LOGENTRY e = NewEntry(record_pos, kLogModify, creator, file);
  JournalKey(file, record_pos, header, record, e.key.data());
  SetHeaderLogEntry(header, AppendLogEntry(file, e));
}

bool ChangeLog::LogsRecordDelete(int16_t file, const RECORDHEADER& header) {
  if (!Logged(file)) return false;
  // An existing entry already carries an identity, so the deletion can be logged even without an
  // external identifier or current replication.
  if (header.log_entry != 0) return true;
  return engine_.IsFileReplicated(file) && engine_.HasExternalIdentifiant(file);
}

void ChangeLog::LogRecordDelete(int16_t file, uint32_t record_pos, RECORDHEADER& header,
                                uint32_t creator) {
  if (!LogsRecordDelete(file, header)) return;
  const uint32_t existing = header.log_entry;
  LogGuard guard(engine_);
  LOGENTRY e;
  if (existing != 0) {
    // The entry is copied out before its cell is freed, because its key identifies the deletion.
    // Without one, the key is looked up in the index, which must still contain the record.
    e = ReadLogEntry(existing, nullptr);
    UnlinkLogEntry(existing);
  } else {
    JournalKey(file, record_pos, header, nullptr, e.key.data());
  }
  // A deletion entry names no record, and is linked afresh.
  const LOGENTRY stamp = NewEntry(0, kLogDelete, creator, file);
  e.record = 0, e.next = 0, e.previous = 0, e.next_removed = 0;
  e.operation = stamp.operation;
  e.date = stamp.date;
  e.creator = stamp.creator;
  e.site = stamp.site;
  e.sequence = stamp.sequence;
  AppendRemovedLogEntry(file, e);
  SetHeaderLogEntry(header, 0);
}

// --- Purge -------------------------------------------------------------------------

void ChangeLog::PurgeLogEntries() {
  uint32_t min = 0;
  const bool bounded = engine_.MinSubscribedReplication(&min);
  auto taken = [&](const LOGENTRY& e) {
    // The bound is inclusive and signed: with a minimum of 7, sequence 7 is taken and 8 is kept,
    // and 0xFFFFFFFF counts as -1. With no bound, every entry counts as taken.
    return !bounded || static_cast<int32_t>(e.sequence) <= static_cast<int32_t>(min);
  };
  RemoveEntries(
      [&](const LOGENTRY& e, int16_t file) {
        // The owner comes from the cell on disk, so it is checked against the file count before
        // being used to look up the file.
        return taken(e) && e.site == kLogSiteHere && file < engine_.Header().file_count &&
               engine_.HasExternalIdentifiant(file);
      },
      false, taken);
}

// Both callbacks run with the log guard held. Each loop saves the next position before unlinking,
// since the entry's cell is freed by then.
void ChangeLog::RemoveEntries(const std::function<bool(const LOGENTRY&, int16_t)>& drop, bool unmark,
                              const std::function<bool(const LOGENTRY&)>& drop_removed) {
  LogGuard guard(engine_);
  Walk walk = NewWalk();
  for (uint32_t p = pages_.Cached().log_head; p != 0;) {
    walk.Step();
    int16_t file = 0;
    const LOGENTRY e = ReadLogEntry(p, &file);
    const uint32_t next = e.next;
    // Deletions are left to the second loop, which unlinks them from both lists. Freeing one here
    // would leave the removed list pointing at a freed cell.
    if (e.operation != kLogDelete && drop(e, file)) {
      RECORDHEADER header = records_.ReadRecordHeader(e.record, file);
      UnlinkLogEntry(p);
      header.log_entry = 0;
      if (unmark) header.flags = static_cast<uint16_t>(header.flags & ~kRecordHasLogEntry);
      records_.WriteRecordCell(e.record, file, header, nullptr);
      Flush();
    }
    p = next;
  }

  Walk removed_walk = NewWalk();
  uint32_t previous = 0;
  for (uint32_t p = pages_.Cached().removed_head; p != 0;) {
    removed_walk.Step();
    const LOGENTRY e = ReadLogEntry(p, nullptr);
    const uint32_t next = e.next_removed;
    if (drop_removed(e)) {
      UnlinkRemovedLogEntry(p, previous);
      Flush();
    } else {
      // Only a kept entry becomes the predecessor. In a list 10, 20, 30 where 20 and 30 go, it
      // stays 10: the link of 10 is set first to 30, then to 0.
      previous = p;
    }
    p = next;
  }
}

}  // namespace ZorvikCore
