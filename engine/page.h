// The page layer: positioned transfers on the database file and on temporary
// storage, one-field accessors of the header tables and the state block,
// and reading, checking, writing, allocating and freeing index blocks. Every
// higher layer of the engine reaches the file through it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/block_cache.h"
#include "engine/cache_modes.h"
#include "engine/descriptors.h"
#include "engine/function_ref.h"
#include "engine/index_block.h"
#include "engine/lock_hooks.h"
#include "engine/storage.h"
#include "foundation/dossier_header.h"
#include "foundation/state_layout.h"

namespace ZorvikCore {

// The engine's temporary indexes and files, as far as the page layer needs
// them. The engine object supplies it. Both tables number from -1, so the
// storage is asked for by kind: a temporary index by its index number
// (-2374 when there is none), a temporary file by its file number (-2426).
class ITempStorages {
 public:
  virtual ~ITempStorages() = default;
  virtual IPositionedStorage& GetTempIndexStorage(int16_t index) = 0;
  virtual IPositionedStorage& GetTempFileStorage(int16_t file) = 0;
  // The record count a temporary index or file keeps of its own.
  virtual uint32_t GetTempRecordCount(int16_t number) = 0;
  virtual void SetTempRecordCount(int16_t number, uint32_t count) = 0;
};

// Host copies of the state fields that the engine keeps at hand. The ends
// of the two areas are read by reads of other files while a change moves
// them (changes are one at a time, reads are not): atomics.
struct DossierCachedState {
  std::atomic<uint32_t> data_end = 0;
  std::atomic<uint32_t> index_area_size = 0;
  uint32_t free_block_head = 0;
  uint32_t replication = 1;
  std::array<uint8_t, StateLayout::kGuidSize> guid{};
  uint32_t log_head = 0;
  uint32_t log_tail = 0;
  uint32_t removed_head = 0;
};

class PageLayer : private IBlockSource {
 public:
  // `header` is the engine's completed host copy; `base` identifies the
  // engine object to the cache.
  PageLayer(const DOSSIERHEADER& header, IPositionedStorage& dossier, IEngineLockHooks& hooks,
            IBlockCache& cache, ITempStorages& temps, const void* base);
  PageLayer(const PageLayer&) = delete;
  PageLayer& operator=(const PageLayer&) = delete;

  void SetCacheMode(uint16_t mode) { cache_mode_ = mode; }
  uint16_t CacheMode() const { return cache_mode_; }
  const DossierCachedState& Cached() const { return cached_; }

  // Positioned transfers; a short read is -110.
  static void ReadAtPos(IPositionedStorage& storage, uint32_t position, void* buffer,
                        uint32_t length);
  static void WriteAtPos(IPositionedStorage& storage, uint32_t position, const void* data,
                         uint32_t length);
  // The same on the database file, under the file-I/O hooks (reads only
  // where the storage needs them).
  void ReadDossierAt(uint32_t position, void* buffer, uint32_t length);
  // The bytes where the database file's storage holds them (see
  // IPositionedStorage::VisitAt).
  bool VisitDossierAt(uint32_t position, uint32_t length, FunctionRef<void(const uint8_t*)> visit);
  void WriteDossierAt(uint32_t position, const void* data, uint32_t length);

  // The database file for numbers >= 0, else the storage of the temporary
  // index or of the temporary file with that number.
  IPositionedStorage& GetIndexStorage(int16_t index) override;
  IPositionedStorage& GetFileStorage(int16_t file);
  // Index blocks by index number: the database file for numbers >= 0, else
  // the temporary index's storage; always through the cache, whose rules
  // decide by the cache mode.
  void ReadStorage(int16_t number, uint32_t position, void* buffer, uint16_t length);
  void WriteStorage(int16_t number, uint32_t position, const void* data, uint16_t length);

  // Reads the cached state fields and checks them against the header: the
  // data area between its start and the index area, the index area a whole
  // number of blocks holding at least the roots, the free-chain head a
  // block position. A violation is -2017.
  void LoadCachedState();

  // State fields, read and written where they lie in the file. The setters
  // refresh the cached copy.
  uint32_t GetDataEnd();
  void SetDataEnd(uint32_t value);
  uint32_t GetIndexAreaSize();
  void SetIndexAreaSize(uint32_t value);
  uint32_t GetFreeBlockHead();
  void SetFreeBlockHead(uint32_t value);
  uint16_t GetOpenMode();
  void SetOpenMode(uint16_t mode);
  uint16_t GetUserCount();
  void SetUserCount(uint16_t count);
  // 1 and ignored up to 0x30004.
  uint32_t GetReplication();
  void SetReplication(uint32_t value);
  // All zero and ignored before 0x60000.
  std::array<uint8_t, StateLayout::kGuidSize> GetGuid();
  void SetGuid(const std::array<uint8_t, StateLayout::kGuidSize>& guid);
  uint32_t GetLogHead();
  void SetLogHead(uint32_t value);
  uint32_t GetLogTail();
  void SetLogTail(uint32_t value);
  uint32_t GetRemovedHead();
  void SetRemovedHead(uint32_t value);

  // Vrac entries; a number outside the table is -2376.
  uint32_t GetVracPosition(int16_t vrac);
  void SetVracPosition(int16_t vrac, uint32_t position);
  uint16_t GetVracLength(int16_t vrac);
  void SetVracLength(int16_t vrac, uint16_t length);

  // The record count of a file (or of a temporary index or file that keeps
  // its own); a permanent number outside the table is -2426.
  uint32_t GetRecordCount(int16_t number);
  void SetRecordCount(int16_t number, uint32_t count);

  // Index blocks; the block buffer holds 512 bytes in host order. The code
  // of every failure is the index error of `index`.
  uint8_t ReadIndexBlock(uint32_t position, int16_t index, uint8_t* block);
  uint8_t ReadIndexBlockHeader(uint32_t position, int16_t index, uint8_t* block);
  // The checked block lent to `visit` where the cache holds it, unconverted;
  // valid only during the call, which must not read or write the index.
  void VisitIndexBlock(uint32_t position, int16_t index,
                       FunctionRef<void(const IndexBlockView&)> visit);
  void WriteIndexBlock(uint32_t position, const uint8_t* block);
  void WriteIndexBlockHeader(uint32_t position, const uint8_t* block);
  // The checked block changed in place where the cache holds it, as a visit
  // and a header write would: `patch` gets the block unconverted (stored
  // order unless `index` is temporary), may raise before it changes
  // anything, and changes nothing past the header. False, with nothing
  // done, when the cache cannot.
  bool PatchIndexBlockHeader(uint32_t position, int16_t index, FunctionRef<void(uint8_t*)> patch);
  // 0 when the database is full.
  uint32_t AllocIndexBlock(int16_t index);
  void FreeIndexBlock(int16_t index, uint32_t position);
  // Counts every write of an index block, of any index: a block read before
  // is as it was while the count has not moved.
  uint64_t IndexWrites() const { return index_writes_.load(std::memory_order_acquire); }
  // For what changes blocks without writing them: the file's bytes given
  // back, the state read again.
  void CountIndexChange() { index_writes_.fetch_add(1, std::memory_order_acq_rel); }
  // Tells this page layer from any other the process had or has, also one
  // made later at the same address.
  uint64_t Serial() const { return serial_; }

 private:
  // What the cache is lent with each transfer; the hooks are already held
  // (for an uncached read, where the storage needs them).
  int16_t GetCacheMode() override { return static_cast<int16_t>(cache_mode_); }
  void ReadDossierBlock(uint32_t position, void* buffer, uint16_t length) override {
    ReadAtPos(dossier_, position, buffer, length);
  }
  void WriteDossierBlock(uint32_t position, const void* data, uint16_t length) override {
    WriteAtPos(dossier_, position, data, length);
  }

  // A cache that keeps nothing only counts and reads the file, which then
  // needs no hooks; one that keeps blocks may write one back to make room.
  bool UncachedReadAlone() const { return reads_alone_ && cache_mode_ == kCacheOff; }
  uint32_t StateAt(int offset) const { return header_.state_offset + static_cast<uint32_t>(offset); }
  uint32_t ReadStateU32(int offset);
  void WriteStateU32(int offset, uint32_t value);
  uint16_t ReadStateU16(int offset);
  void WriteStateU16(int offset, uint16_t value);
  uint32_t ReadLogField(int offset);
  void WriteLogField(int offset, uint32_t value, uint32_t& cached);
  uint32_t VracEntry(int16_t vrac) const;
  bool IsBlockPosition(int16_t index, uint32_t position) const;
  // Byte offset of a block of `index` at `position`, checked.
  uint32_t BlockOffset(int16_t index, uint32_t position) const;
  uint8_t BlockFlags(int16_t index) const;
  uint8_t CheckBlock(int16_t index, const uint8_t* block) const;
  void TransferBlock(int16_t index, uint32_t position, const uint8_t* block, uint16_t length);

  const DOSSIERHEADER& header_;
  IPositionedStorage& dossier_;
  IEngineLockHooks& hooks_;
  IBlockCache& cache_;
  ITempStorages& temps_;
  const void* base_;
  // Reads of the database file need no file-I/O hooks: the storage keeps
  // its transfers whole itself, and a positioned read shares no file offset.
  const bool reads_alone_;
  // The flags byte every block of the database file has, by its version.
  const uint8_t stored_flags_;
  uint16_t cache_mode_ = kCacheOff;
  DossierCachedState cached_;
  std::atomic<uint64_t> index_writes_{0};
  const uint64_t serial_;
};

}  // namespace ZorvikCore
