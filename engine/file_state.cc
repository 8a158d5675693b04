// The per-file state (end-of-index flag, current position, changed-index
// bitmap) and its save and restore around calls of application code.
#include <cstring>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace {

// A state entry in a save buffer: 48 bytes in host order.
namespace SavedState {
// The numbers fill bytes 0 to 15 and the bitmap the remaining 32. The assertion ties the last
// field to the entry size, so a changed bitmap size stops the build instead of overlapping the
// next entry.
constexpr int kFi = 0;
constexpr int kCursor = 4;
constexpr int kRecord = 8;
constexpr int kIndex = 12;
constexpr int kRead = 14;
constexpr int kIndMod = 16;
static_assert(kIndMod + kIndModSize == kFileStateSize);
}  // namespace SavedState

}  // namespace

// Writes exactly kFileStateSize bytes; RestoreFileState must read the same offsets and widths.
void SaveFileState(const FILESTATE& s, uint8_t* out) {
  StoreU32LE(out + SavedState::kFi, s.fi);
  StoreU32LE(out + SavedState::kCursor, s.pos.cursor);
  StoreU32LE(out + SavedState::kRecord, s.pos.record);
  StoreU16LE(out + SavedState::kIndex, static_cast<uint16_t>(s.pos.index));
  StoreU16LE(out + SavedState::kRead, static_cast<uint16_t>(s.pos.read));
  std::memcpy(out + SavedState::kIndMod, s.ind_mod.data(), kIndModSize);
}

void RestoreFileState(const uint8_t* in, FILESTATE& s) {
  s.fi = LoadU32LE(in + SavedState::kFi);
  s.pos.cursor = LoadU32LE(in + SavedState::kCursor);
  s.pos.record = LoadU32LE(in + SavedState::kRecord);
  s.pos.index = static_cast<int16_t>(LoadU16LE(in + SavedState::kIndex));
  s.pos.read = static_cast<int16_t>(LoadU16LE(in + SavedState::kRead));
  std::memcpy(s.ind_mod.data(), in + SavedState::kIndMod, kIndModSize);
}

// Runs after the file descriptors are in place, since their number sets the table size. Existing
// entries are all reset.
void CZORVIK::AllocFileStates() { file_states_.assign(file_descs_.size(), FILESTATE{}); }

// Temporary files keep their state in their own object, others in file_states_. With 3 files,
// number 3 raises kErrBadFileNumber. The reference into file_states_ lasts only until that table
// is reallocated or cleared.
FILESTATE& CZORVIK::FileState(int16_t file) {
  if (IsTempNumber(file)) return TempFile(file).state;
  if (file >= static_cast<int>(file_states_.size())) Raise(kErrBadFileNumber);
  return file_states_[file];
}

void CZORVIK::GetRecordPos(int16_t file, RECORDPOS* out) {
  FailNull(out);
  *out = FileState(file).pos;
}

void CZORVIK::StoreRecordPos(int16_t file, const RECORDPOS* pos) {
  FailNull(pos);
  FileState(file).pos = *pos;
}

uint32_t CZORVIK::GetFI(int16_t file) { return FileState(file).fi; }
void CZORVIK::SetFI(int16_t file, uint32_t fi) { FileState(file).fi = fi; }

void CZORVIK::GetIndMod(int16_t file, uint8_t* out) {
  FailNull(out);
  std::memcpy(out, FileState(file).ind_mod.data(), kIndModSize);
}

void CZORVIK::SetIndMod(int16_t file, const uint8_t* bitmap) {
  FailNull(bitmap);
  std::memcpy(FileState(file).ind_mod.data(), bitmap, kIndModSize);
}

// Every temporary slot is counted, used or not, so the size stays the same as temporary files come
// and go. With 5 files it is (5 + kTempFileSlots) * 48 bytes.
uint32_t CZORVIK::GetSaveSize() {
  if (file_states_.empty()) return 0;
  return static_cast<uint32_t>((file_states_.size() + kTempFileSlots) * kFileStateSize);
}

// With no file states nothing is written and a null buffer is accepted, matching a save size of 0.
void CZORVIK::SaveState(void* buffer) {
  if (file_states_.empty()) return;
  FailNull(buffer);
  auto* out = static_cast<uint8_t*>(buffer);
  // Permanent files come first in number order, then one entry per temporary slot.
  for (const FILESTATE& s : file_states_) SaveFileState(s, out), out += kFileStateSize;
  // A free temporary slot leaves its entry of the buffer as it was. Every
  // table keeps its files in the first kTempFileSlots slots.
  for (size_t slot = 0; slot < kTempFileSlots; ++slot, out += kFileStateSize)
    if (const TEMPFILE* t = temp_files_->At(slot)) SaveFileState(t->state, out);
}

void CZORVIK::RestoreState(const void* buffer) {
  if (file_states_.empty()) return;
  FailNull(buffer);
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (FILESTATE& s : file_states_) RestoreFileState(in, s), in += kFileStateSize;
  // The pointer moves on even past a free slot, so each later slot still finds its own entry.
  for (size_t slot = 0; slot < kTempFileSlots; ++slot, in += kFileStateSize)
    if (TEMPFILE* t = temp_files_->At(slot)) RestoreFileState(in, t->state);
}

}  // namespace ZorvikCore
