// The library's saved state of an engine object. Only positions are saved,
// never a temporary file's storage or slot: restoring those would bring back
// files disposed of since and wipe files made since.
#include <vector>

#include "capi/library_engine.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

using ZorvikCore::kFileStateSize;

namespace {

namespace SavedBase {
constexpr int kSerial = 0;     // u32: the open it was taken from
constexpr int kLength = 4;     // u32: bytes of the whole state
constexpr int kFiles = 8;      // u16: states of the database's files
constexpr int kTempFiles = 10;  // u16: temporary files that follow them
constexpr int kSize = 12;
}  // namespace SavedBase

namespace SavedTempFile {
constexpr int kNumber = 0;  // i16
constexpr int kSerial = 4;  // u32: the file's creation
constexpr int kState = 8;
constexpr int kSize = kState + kFileStateSize;
}  // namespace SavedTempFile

}  // namespace

uint32_t LibraryEngine::GetSaveSize() {
  return static_cast<uint32_t>(SavedBase::kSize + file_states_.size() * kFileStateSize +
                               TempFileCount() * SavedTempFile::kSize);
}

void LibraryEngine::SaveState(void* buffer) {
  FailNull(buffer);
  auto* out = static_cast<uint8_t*>(buffer);
  const std::vector<int16_t> temps = TempFileNumbers();
  StoreU32LE(out + SavedBase::kSerial, open_serial_);
  StoreU32LE(out + SavedBase::kLength, GetSaveSize());
  StoreU16LE(out + SavedBase::kFiles, static_cast<uint16_t>(file_states_.size()));
  StoreU16LE(out + SavedBase::kTempFiles, static_cast<uint16_t>(temps.size()));
  out += SavedBase::kSize;
  for (const ZorvikCore::FILESTATE& s : file_states_) {
    ZorvikCore::SaveFileState(s, out);
    out += kFileStateSize;
  }
  for (const int16_t n : temps) {
    const ZorvikCore::TEMPFILE& t = TempFile(n);
    StoreU16LE(out + SavedTempFile::kNumber, static_cast<uint16_t>(n));
    StoreU16LE(out + SavedTempFile::kNumber + 2, 0);
    StoreU32LE(out + SavedTempFile::kSerial, t.serial);
    ZorvikCore::SaveFileState(t.state, out + SavedTempFile::kState);
    out += SavedTempFile::kSize;
  }
}

void LibraryEngine::RestoreState(const void* buffer) {
  FailNull(buffer);
  const auto* in = static_cast<const uint8_t*>(buffer);
  const size_t files = LoadU16LE(in + SavedBase::kFiles);
  const size_t temps = LoadU16LE(in + SavedBase::kTempFiles);
  // Another open's state, or one that is not whole, is left alone.
  if (open_serial_ == 0 || LoadU32LE(in + SavedBase::kSerial) != open_serial_) return;
  if (files != file_states_.size() ||
      LoadU32LE(in + SavedBase::kLength) != SavedBase::kSize + files * kFileStateSize + temps * SavedTempFile::kSize)
    return;
  in += SavedBase::kSize;
  for (ZorvikCore::FILESTATE& s : file_states_) {
    ZorvikCore::RestoreFileState(in, s);
    in += kFileStateSize;
  }
  const std::vector<int16_t> now = TempFileNumbers();
  for (size_t i = 0; i < temps; ++i, in += SavedTempFile::kSize) {
    const auto n = static_cast<int16_t>(LoadU16LE(in + SavedTempFile::kNumber));
    bool exists = false;
    for (const int16_t m : now) exists = exists || m == n;
    if (!exists) continue;
    ZorvikCore::TEMPFILE& t = TempFile(n);
    if (t.serial == LoadU32LE(in + SavedTempFile::kSerial)) ZorvikCore::RestoreFileState(in + SavedTempFile::kState, t.state);
  }
}
