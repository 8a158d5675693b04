// A storage that makes each call's writes durable through a write-ahead log
// beside the database file. Writes land in page images in memory; a flush
// appends the pages written since the last one to the log as one record
// and flushes the log, which is the call's durability point. The database
// file is written only by a checkpoint, which puts the logged pages in
// place, flushes the file and starts the log again. Reads see the newest
// image of each page. Only valid while nobody else writes the file.
//
// Flushes of several threads that arrive together share one write and one
// flush of the log (group commit): each appends its record in memory, and
// one of them writes and flushes all that are appended by then. The flush
// that ends a change can leave its wait to the thread's GroupCommitScope,
// so that the change's locks are let go before it waits and other changes
// join the flush meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "engine/group_commit.h"
#include "engine/storage.h"
#include "engine/wal_format.h"

namespace ZorvikCore {

class WalStorage final : public IPositionedStorage, public IDurableWait {
 public:
  // When a checkpoint runs by itself: the log passes `log_bytes`, or the
  // pages changed since the last one pass `pages` (16 MiB of images by
  // default). Images of half as many of the pages it placed stay in memory
  // after it, besides those.
  struct Limits {
    uint32_t log_bytes = 4u << 20;
    size_t pages = 4096;
    // The log is made longer this much at a time, with zeros, so that a
    // record is mostly written over bytes the log already has and its flush
    // carries no change of the log's size; 0: as the records need.
    uint32_t log_step = 1u << 20;
  };

  // Where the file keeps the state that changes with its calls: the log
  // names the file by it and by its first page. At most two pages of it.
  struct StatePlace {
    uint32_t at;
    uint32_t length;
  };

  // Starts `log` afresh (a new header, flushed) over `file` as it stands:
  // whatever the log held must have been replayed first. Raises when the
  // header cannot be written.
  WalStorage(std::unique_ptr<IPositionedStorage> file, std::unique_ptr<IPositionedStorage> log,
             Limits limits, StatePlace state = StatePlace{0, 0});
  WalStorage(std::unique_ptr<IPositionedStorage> file, std::unique_ptr<IPositionedStorage> log)
      : WalStorage(std::move(file), std::move(log), Limits{}) {}
  ~WalStorage() override;
  WalStorage(const WalStorage&) = delete;
  WalStorage& operator=(const WalStorage&) = delete;

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override;
  // Raises only when the file cannot be grown to hold the bytes, or a page
  // they partly cover cannot be read; nothing changes then.
  void WriteAt(uint32_t position, const void* data, uint32_t length) override;
  uint32_t Size() override;
  // Every call runs under the storage's own mutex.
  bool SerializesTransfers() const override { return true; }
  // A growth reserves its room in the file at once, so a full disk fails
  // here; a shrink reaches the file at the next checkpoint.
  void Grow(uint32_t size) override;
  // The durability point: the writes so far are in the log and the log is
  // on the disk. A failure leaves them in memory, to go with the next flush.
  void Flush() override;
  // The flush that ends a change: under a GroupCommitScope the writes are
  // appended as a record (a log that refuses room for it raises here,
  // before anything is left behind) and the write and flush of the log are
  // left to the scope's wait; without one, Flush().
  void CommitFlush() override;
  void WaitFlushed(uint64_t ticket) override;

  // Flushes, then writes every logged page in place, flushes the file and
  // resets the log. Afterwards the file holds every write, as the same
  // writes made directly would have left it.
  void Checkpoint();

  // Flushes of the log so far.
  uint64_t LogFlushes() const;

  struct ReplayOutcome {
    uint32_t records = 0;  // applied
    bool foreign = false;  // the log holds records written over another file
  };
  // Applies to `file` the committed records of `log` whose checksums hold,
  // in order, up to the first that does not (a torn tail), gives the file
  // the size the last one names, and flushes it. A log with no valid header
  // changes nothing, nor does one that names another file than `file`
  // (`foreign` when it holds records).
  static ReplayOutcome Replay(IPositionedStorage& file, IPositionedStorage& log);

 private:
  struct Image {
    uint8_t bytes[WalFormat::kPageSize];
    // The bytes [from, to) written since the last record; to == 0 when none.
    uint16_t from = 0;
    uint16_t to = 0;
    // Written since the last checkpoint: the file does not hold it yet.
    bool changed = false;
  };
  // Bytes that are written in whole before they are read: not zeroed first.
  template <class T>
  struct Unzeroed : std::allocator<T> {
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
  };
  using RecordBytes = std::vector<uint8_t, Unzeroed<uint8_t>>;
  // One range of a record appended but not yet known to be on the disk.
  struct Span {
    uint32_t page;
    uint16_t from, to;
  };

  Image& Load(uint32_t page);
  void Mark(uint32_t page, Image& image, uint32_t from, uint32_t to);
  void GrowLocked(uint32_t size);
  void WriteLocked(uint32_t position, const uint8_t* data, uint32_t length);
  bool HasWrites() const { return !dirty_.empty() || size_ != logged_size_; }
  // Appends one record of the writes since the last, for the next flush to
  // write; raises when the log refuses room for it, with nothing changed.
  // Its checksum is left to SealRecords.
  void AppendRecord();
  // Puts the checksum in each record of `records` (appended ones, one after
  // the other): done by the thread that writes them, out of the change's
  // locks.
  static void SealRecords(RecordBytes& records);
  // Flushes the log for every record appended so far, or waits for the
  // thread that does; raises when the flush of `ticket` failed.
  void WaitDurable(std::unique_lock<std::mutex>& lock, uint64_t ticket);
  // Whether this thread may flush: no other one flushes, nor will until it
  // is done. Taken without the mutex.
  bool ClaimFlush();
  // Under a claim and the mutex: writes and flushes the records appended
  // so far, then ends the flush; raises when it failed.
  void FlushAppended(std::unique_lock<std::mutex>& lock, bool wake);
  // Gives the claim back; `wake`: wakes who waits for a flush to end, which
  // is otherwise the caller's to do.
  void EndFlush(bool wake);
  // Waits, without the mutex, for the end of the flush in flight.
  void WaitFlushInFlight(std::unique_lock<std::mutex>& lock);
  // After a failed log flush: the records since the last good one are
  // written again by the next flush.
  void ForgetUnsynced();
  // Only with every record appended on the disk and no flush in flight:
  // the log's reset counts every ticket given as synced.
  void CheckpointLocked();
  // After a checkpoint: drops the images the next changes are least
  // likely to need.
  void KeepPlacedImages();
  // Whether the log or the images have passed their limits.
  bool CheckpointDue() const { return log_end_ > limits_.log_bytes || changed_.size() > limits_.pages; }
  // A checkpoint when they have and nothing is pending or in flight.
  void CheckpointIfDue();
  // Whether a checkpoint now writes a page that names the file.
  bool ChangesNamedPages() const;
  // Says in the log which named pages the file gets from the records so
  // far, before a checkpoint writes them, and flushes the log.
  void MarkCheckpoint();
  // A new header: records of the older generation no longer count.
  void ResetLog(uint32_t generation);

  std::unique_ptr<IPositionedStorage> file_;
  std::unique_ptr<IPositionedStorage> log_;
  const Limits limits_;
  // The pages of the state the log names the file by, besides page 0.
  uint32_t state_from_ = 0;
  uint32_t state_to_ = 0;

  mutable std::mutex mutex_;
  // Reads of the file run outside mutex_, holding this shared, taken while
  // they held mutex_; a checkpoint, which alone changes the file's bytes,
  // holds it alone while it puts pages in place.
  std::shared_mutex file_reads_;
  std::unordered_map<uint32_t, std::unique_ptr<Image>> images_;
  // The pages written since the last record, each once, with their images.
  struct Dirty {
    uint32_t page;
    Image* image;
    bool operator<(const Dirty& other) const { return page < other.page; }
  };
  std::vector<Dirty> dirty_;
  // The pages of the images changed since the last checkpoint; the others
  // hold what the file holds.
  std::vector<uint32_t> changed_;
  // The size the storage shows, and the file's own, which is never smaller.
  uint32_t size_ = 0;
  uint32_t file_size_ = 0;
  // The size of the last record appended, and of the last one on the disk.
  uint32_t logged_size_ = 0;
  uint32_t synced_size_ = 0;

  uint32_t generation_ = 0;
  uint32_t log_end_ = 0;
  // How long the log is: bytes past log_end_ are zeros or older records.
  uint32_t log_room_ = 0;
  uint32_t synced_end_ = 0;
  // Records since the reset: appended, and known to be on the disk.
  uint32_t appended_ = 0;
  uint32_t synced_ = 0;
  // Every record appended gets the next ticket, never given twice: the
  // last one given, the last one on the disk, the last whose flush failed.
  // synced_ticket_ is written under mutex_ and read without it by the
  // waiters of a flush, which need the mutex only to flush themselves: a
  // change under way takes it for every write. syncing_ is the claim of the
  // thread that flushes, taken before it takes the mutex.
  uint64_t tickets_ = 0;
  std::atomic<uint64_t> synced_ticket_{0};
  uint64_t failed_through_ = 0;
  short failure_ = 0;
  std::atomic<bool> syncing_{false};
  // Counts the ends of flushes, for their waiters to wait on.
  std::atomic<uint32_t> flush_ends_{0};
  // A checkpoint put everything in the file but its new log header may not
  // be on the disk: no record may follow until one is.
  bool reset_due_ = false;
  std::vector<std::pair<uint64_t, std::vector<Span>>> unsynced_;
  // The records appended and not yet written, which go in the log at
  // unwritten_at_: the thread that flushes writes them first.
  RecordBytes unwritten_;
  uint32_t unwritten_at_ = 0;
  // The room of a batch written before, for the records that follow the
  // next batch taken: appends under a change's locks then seldom allocate.
  // At most kSpareRoom bytes.
  static constexpr size_t kSpareRoom = 1u << 20;
  RecordBytes spare_unwritten_;
  // Range lists of records known to be on the disk, for the next records
  // to fill without an allocation; at most kSpareSpans.
  static constexpr size_t kSpareSpans = 4;
  std::vector<std::vector<Span>> spare_spans_;
  uint64_t log_flushes_ = 0;
};

}  // namespace ZorvikCore
