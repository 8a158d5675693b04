// The disk files behind temporary indexes and temporary files: exclusive
// temporary files that disappear with their handle. Position 0 of each is
// never used, so that no block or cell is ever at position 0.
#include "engine/block_layout.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/file_storage.h"
#include "engine/index_block.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"

namespace ZorvikCore::ZorvikFile {

namespace B = BlockLayout;

namespace {

// Creates the file and writes `block` at each of `copies` positions from 0;
// on failure the file is closed (and so deleted) again.
void CreateStorage(char* path, FILEHANDLE& handle, std::unique_ptr<IPositionedStorage>& storage,
                   const uint8_t* block, int copies) {
  FILEHANDLE made = nullptr;
  const int16_t status = FileOpenTmp(path, &made);
  if (status != 0) Raise(status);
  FAILINFO err = CatchFailure([&] {
    auto file = std::make_unique<FileStorage>(made);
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
    if (slot < 0 || slot >= kTempIndexSlots || !temp_indexes_[slot]) Raise(kErrBadIndexNumber);
    TEMPINDEX& t = *temp_indexes_[slot];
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
  if (slot < 0 || slot >= kTempIndexSlots || !temp_indexes_[slot]) return 0;
  TEMPINDEX& t = *temp_indexes_[slot];
  return CloseStorage(t.path, t.handle, t.storage);
}

int16_t CZVLOCAL::CreateTempDataFile(int16_t, const TEMPFIELD*, int16_t slot, uint16_t,
                                     const DEFFILEINDEX*) {
  return GuardedStatus([&] {
    if (slot < 0 || slot >= kTempFileSlots || !temp_files_[slot]) Raise(kErrBadFileNumber);
    TEMPFILE& t = *temp_files_[slot];
    const uint8_t zero[B::kSize] = {};
    CreateStorage(t.path, t.handle, t.storage, zero, 1);
  });
}

int16_t CZVLOCAL::CloseTempDataFile(int16_t slot) {
  if (slot < 0 || slot >= kTempFileSlots || !temp_files_[slot]) return 0;
  TEMPFILE& t = *temp_files_[slot];
  return CloseStorage(t.path, t.handle, t.storage);
}

}  // namespace ZorvikCore::ZorvikFile
