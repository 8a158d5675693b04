// Key field types: comparison of one segment, of two whole keys in the form
// they have in index blocks, and the building of a key from a record. Also
// the description field types of auxiliary fields and temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/descriptors.h"
#include "engine/key_types.h"

namespace ZorvikCore {

// The stored-platform code under which records and keys are in host form
// (C strings, host integers). Any other code means the stored form.
inline constexpr int16_t kPlatformHost = 3;

// What key comparison needs of the engine object.
struct KeyContext {
  uint32_t file_version = 0;
  int16_t platform_code = 1;
};

// Doubles compare with the tolerance of DoubleCmp, except in the oldest files.
bool ToleratesDoubles(uint32_t file_version);

// -1, 0 or 1 for two segments already in host form.
int CompareField(uint8_t type, uint8_t length, const uint8_t* a, const uint8_t* b, const KeyContext& ctx);

// The first non-zero segment comparison of two keys as stored in index
// blocks, or 0. Keys are 128-byte buffers.
int CompareKeys(const INDEXDESC& index, const KeyContext& ctx, const uint8_t* a, const uint8_t* b);

// The length of the key prefix whose unsigned byte order is the order of the
// index, when every segment compares as ascending bytes with case
// (kKeyBytes, kKeyChars); else -1.
int ByteOrderLength(const INDEXDESC& index);
// Whether comparing two keys of the index reads no byte after either key:
// false when a segment's type reads past its length.
bool ComparesWithinKey(const INDEXDESC& index);
// -1, 0 or 1 for the first `length` bytes of two keys, unsigned. Inline
// and by words: a search makes several of these a block.
inline int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < length; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Builds the key of a record into the 128-byte buffer and returns its length.
// A segment outside the record, or a key longer than the buffer, is -2017.
int ExtractKey(const uint8_t* record, size_t record_length, const INDEXDESC& index, const KeyContext& ctx,
               uint8_t key[kKeyBufferSize]);

// Description field types.
bool IsValidAuxFieldType(int16_t type);
inline constexpr int kInvalidFieldSize = -1;
// Bytes a field of this type and declared length takes, or kInvalidFieldSize.
int FieldStorageSize(int16_t type, int32_t length);

// Case-insensitive comparison of two zero-terminated strings that folds only
// ASCII letters, independent of any locale; each string is read at most
// `max` bytes.
int CompareNoCase(const char* a, const char* b, size_t max);

}  // namespace ZorvikCore
