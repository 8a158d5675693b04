// The disk files behind temporary indexes and temporary files: exclusive
// temporary files that disappear with their handle. Position 0 of each is
// never used, so that no block or cell is ever at position 0.
#include <algorithm>
#include <mutex>

#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/file_storage.h"
#include "engine/index_block.h"
#include "foundation/block_layout.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

namespace B = BlockLayout;

namespace {

// Only this process writes an exclusive temporary file, so its size is known
// from the writes and need not be asked of the system at every tree step.
// The shared block cache may write it back from another thread.
class TempFileStorage final : public FileStorage {
 public:
  using FileStorage::FileStorage;

  void WriteAt(uint32_t position, const void* data, uint32_t length) override {
    Change([&] { FileStorage::WriteAt(position, data, length); },
           [&](uint64_t known) { return std::max(known, uint64_t{position} + length); });
  }
  uint32_t Size() override {
    std::lock_guard lock(mutex_);
    if (size_ == kUnknown) size_ = FileStorage::Size();
    return static_cast<uint32_t>(size_);
  }
  void Grow(uint32_t size) override {
    Change([&] { FileStorage::Grow(size); }, [&](uint64_t) { return uint64_t{size}; });
  }

 private:
  static constexpr uint64_t kUnknown = ~uint64_t{0};

  // A failed change leaves the size unknown, to be asked of the system again.
  template <class Body, class NewSize>
  void Change(Body&& body, NewSize&& new_size) {
    try {
      body();
    } catch (...) {
      std::lock_guard lock(mutex_);
      size_ = kUnknown;
      throw;
    }
    std::lock_guard lock(mutex_);
    if (size_ != kUnknown) size_ = new_size(size_);
  }

  std::mutex mutex_;
  uint64_t size_ = kUnknown;
};

// Creates the file and writes `block` at each of `copies` positions from 0;
// on failure the file is closed (and so deleted) again.
void CreateStorage(char* path, FILEHANDLE& handle, std::unique_ptr<IPositionedStorage>& storage,
                   const uint8_t* block, int copies) {
  FILEHANDLE made = nullptr;
  const int16_t status = FileOpenTmp(path, &made);
  if (status != 0) Raise(status);
  FAILINFO err = CatchFailure([&] {
    auto file = std::make_unique<TempFileStorage>(made);
    for (int i = 0; i < copies; ++i) file->WriteAt(static_cast<uint32_t>(i) * B::kSize, block, B::kSize);
    storage = std::move(file);
  });
  if (err.GetErreur() != 0) {
    FileCloseTmp(path, made);
    throw err;
  }
  handle = made;
}

int16_t CloseStorage(const char* path, FILEHANDLE& handle, std::unique_ptr<IPositionedStorage>& storage) {
  if (!storage) return 0;
  storage.reset();
  const int16_t status = FileCloseTmp(path, handle);
  handle = nullptr;
  return status;
}

}  // namespace

int16_t CZVLOCAL::CreateTempIndexFile(int16_t slot) {
  return GuardedStatus([&] {
    TEMPINDEX* found = temp_indexes_->At(static_cast<size_t>(slot));
    if (slot < 0 || !found) Raise(kErrBadIndexNumber);
    TEMPINDEX& t = *found;
    // An empty leaf: the root at 512; the copy at 0 is never read.
    uint8_t root[B::kSize] = {};
    root[B::kKind] = B::kLeaf;
    root[B::kFlags] = B::kAllFlags;
    root[B::kKeyLength] = static_cast<uint8_t>(IndexKeyLength(t.desc));
    StoreU16LE(root + B::kIndexNumber, static_cast<uint16_t>(t.number));
    CreateStorage(t.path, t.handle, t.storage, root, 2);
  });
}

int16_t CZVLOCAL::CloseTempIndexFile(int16_t slot) {
  TEMPINDEX* found = slot < 0 ? nullptr : temp_indexes_->At(static_cast<size_t>(slot));
  if (!found) return 0;
  TEMPINDEX& t = *found;
  return CloseStorage(t.path, t.handle, t.storage);
}

int16_t CZVLOCAL::CreateTempDataFile(int16_t, const TEMPFIELD*, int16_t slot, uint16_t,
                                     const DEFFILEINDEX*) {
  return GuardedStatus([&] {
    TEMPFILE* found = temp_files_->At(static_cast<size_t>(slot));
    if (slot < 0 || !found) Raise(kErrBadFileNumber);
    TEMPFILE& t = *found;
    const uint8_t zero[B::kSize] = {};
    CreateStorage(t.path, t.handle, t.storage, zero, 1);
  });
}

int16_t CZVLOCAL::CloseTempDataFile(int16_t slot) {
  TEMPFILE* found = slot < 0 ? nullptr : temp_files_->At(static_cast<size_t>(slot));
  if (!found) return 0;
  TEMPFILE& t = *found;
  return CloseStorage(t.path, t.handle, t.storage);
}

}  // namespace ZorvikCore::ZorvikFile
