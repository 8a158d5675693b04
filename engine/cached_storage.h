// A storage that keeps recently read and written pages of another in memory,
// so that the header and state fields, record headers and index blocks read
// again and again cost no system call. Writes go through to the inner
// storage at once, which stays authoritative: a page is changed only after
// its bytes are there, and the pages of a write that failed are forgotten.
// Only valid while nobody else writes the inner storage.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "engine/storage.h"

namespace ZorvikCore {

class CachedStorage final : public IPositionedStorage {
 public:
  // 4 KiB pages, the system's own. A database may keep up to 32 MiB of
  // them; each has its first 64 (256 KiB: the header, the state block and
  // the blocks in use) whatever the others hold, and the pages beyond come
  // from one budget of 64 MiB for the process, so that 30 open databases
  // cannot take a gigabyte between them.
  static constexpr uint32_t kPageSize = 4096;
  static constexpr size_t kDefaultPages = 8192;
  static constexpr size_t kOwnPages = 64;
  static constexpr size_t kSharedPages = 16384;

  // `locked` false: the caller makes every transfer one at a time itself,
  // so that a read of a page in memory takes no mutex.
  explicit CachedStorage(std::unique_ptr<IPositionedStorage> inner, size_t pages = kDefaultPages,
                         bool locked = true);
  ~CachedStorage() override;
  CachedStorage(const CachedStorage&) = delete;
  CachedStorage& operator=(const CachedStorage&) = delete;

  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t length) override;
  void WriteAt(uint32_t position, const void* data, uint32_t length) override;
  // The kept bytes come from the pages where all of them are here, under
  // the write's own hold.
  void ReadThenWriteAt(uint32_t position, void* old, uint32_t keep, const void* data, uint32_t length,
                       uint32_t* kept) override;
  uint32_t Size() override;
  // A range inside one page that is here, lent on the shared hold.
  bool VisitAt(uint32_t position, uint32_t length, FunctionRef<void(const uint8_t*)> visit) override;
  // Every transfer runs under the cache's own mutex, misses included.
  bool SerializesTransfers() const override { return true; }
  void Grow(uint32_t size) override;
  void Flush() override { inner_->Flush(); }
  void CommitFlush() override { inner_->CommitFlush(); }

  // Pages of the process budget that open storages hold.
  static size_t SharedPagesInUse();

 private:
  // The bytes of the storage in [number * kPageSize, + length): the whole
  // page, or up to the end of the storage when it ends inside the page.
  struct Page {
    uint32_t number = 0;
    uint32_t length = 0;
    // Neighbours in the order of use, most recent first; kNoPage ends it.
    uint32_t newer = 0;
    uint32_t older = 0;
    bool held = false;
    // Read by a reader that left the order of use as it was: the page gets
    // another round before it is given up.
    std::atomic<bool> used{false};
    std::unique_ptr<uint8_t[]> bytes;
  };

  uint32_t KnownSize();
  // The page that is here and holds all of [position, + length) inside the
  // storage, and where the range starts in it; null otherwise.
  Page* PageHolding(uint32_t position, uint32_t length, uint32_t* offset);
  // ReadThenWriteAt inside one page that is here, the size kept; false,
  // with nothing done, otherwise.
  bool WriteInPage(uint32_t position, void* old, uint32_t keep, const void* data, uint32_t length, uint32_t* kept);
  // The slots that have their buffer: only they can hold a page.
  std::span<Page> Buffered() { return {pages_.data(), buffered_}; }
  // A page buffer for the next unused slot, within the budget; false when
  // none can be had.
  bool AddBuffer();
  Page* Find(uint32_t number);
  // Marks a page read on a shared hold.
  static void MarkUsed(Page& page);
  // The bytes of a read inside one page that is here, on a shared hold;
  // false when the read needs the cache alone.
  bool ReadHeld(uint32_t position, void* buffer, uint32_t length, uint32_t* read);
  // The same, under whatever hold the caller has.
  bool ReadHere(uint32_t position, void* buffer, uint32_t length, uint32_t* read);
  // WriteAt under the caller's exclusive hold.
  void WriteHeld(uint32_t position, const void* data, uint32_t length);
  // A page for `number`, the least recently used one when all are taken;
  // its length is for the caller to set.
  Page& Take(uint32_t number);
  void Drop(uint32_t number);
  // Forgets every page that holds bytes in [from, to).
  void DropRange(uint64_t from, uint64_t to);
  // Reads the pages from `first` to `last` that are missing in one inner
  // read; false when the storage turned out shorter than the cached size.
  bool Load(uint32_t first, uint32_t last);
  void AfterWrite(uint32_t position, const uint8_t* data, uint32_t length);
  void AfterResize(uint32_t old_size, uint32_t size);

  // The index: open addressing with linear probing, at most half full, so
  // that finding a page costs no allocation and few probes.
  size_t Home(uint32_t number) const;
  // The slot of the index that names `number`, or the empty one where it
  // would go.
  size_t SlotOf(uint32_t number) const;
  void Unindex(size_t slot);
  void Unlink(uint32_t at);
  void LinkFirst(uint32_t at);

  // The mutex for one transfer, or nothing when the caller serializes them.
  class Hold {
   public:
    explicit Hold(std::shared_mutex* mutex) : mutex_(mutex) {
      if (mutex_) mutex_->lock();
    }
    ~Hold() {
      if (mutex_) mutex_->unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::shared_mutex* mutex_;
  };
  Hold Lock() { return Hold(locked_ ? &mutex_ : nullptr); }

  std::unique_ptr<IPositionedStorage> inner_;
  const size_t capacity_;
  const bool locked_;
  // Shared by the reads of a page that is here; everything else, misses
  // included, holds it alone.
  std::shared_mutex mutex_;
  std::vector<Page> pages_;
  size_t held_ = 0;
  // Slots [0, buffered_) have their buffer; those not held wait in free_.
  size_t buffered_ = 0;
  std::vector<uint32_t> free_;
  static constexpr uint32_t kNoPage = UINT32_MAX;
  uint32_t newest_ = kNoPage;
  uint32_t oldest_ = kNoPage;
  // Indexes into pages_, kNoPage where empty.
  std::vector<uint32_t> index_;
  size_t mask_ = 0;
  std::vector<uint8_t> scratch_;
  // The inner storage's size, asked again after a failure left it unsure.
  uint32_t size_ = 0;
  bool size_known_ = false;
};

}  // namespace ZorvikCore
