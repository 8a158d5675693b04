#include "server/request_layouts.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "server/client_versions.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr int16_t kMaxSegmentIndex = 15;       // 16 key segments

bool ValidateEntries(const REQUESTLAYOUT& l, const uint8_t* frame, size_t size) {
  int32_t count = LoadI16BE(frame + l.at);
  if (l.count_is_last_index) ++count;
  if (count < (l.count_is_last_index ? 1 : 0) || (l.max_count && count > l.max_count)) return false;
  if (l.end + static_cast<size_t>(count) * l.entry_size > size) return false;
  if (l.entry_word_max < 0) return true;
  for (int32_t i = 0; i < count; ++i) {
    const int16_t word = LoadI16BE(frame + l.end + static_cast<size_t>(i) * l.entry_size);
    if (word < 0 || word > l.entry_word_max) return false;
  }
  return true;
}

}  // namespace

bool ValidateRequest(const REQUESTLAYOUT& l, const uint8_t* frame, size_t size) {
  if (size < l.end) return false;
  // A cut path names another file.
  if (l.path_width && !std::memchr(frame + 4, 0, l.path_width)) return false;
  switch (l.tail) {
    case RequestTail::kNone:
    case RequestTail::kRecord:
      return true;
    case RequestTail::kKey:
      return size - l.end <= kMaxWireKey;
    case RequestTail::kOptionalText:
      if (size == l.end) return true;
      [[fallthrough]];
    case RequestTail::kClosingText:
      return size > l.end && std::memchr(frame + l.end, 0, size - l.end) != nullptr;
    case RequestTail::kLength:
      return LoadI16BE(frame + l.at) >= 0;
    case RequestTail::kLengthBytes: {
      const int16_t length = LoadI16BE(frame + l.at);
      return length >= 0 && l.end + static_cast<size_t>(length) <= size;
    }
    case RequestTail::kEntries:
      return ValidateEntries(l, frame, size);
  }
  return false;
}

REQUESTLAYOUT ConnectLayout(uint32_t, const uint8_t* frame, size_t size) {
  // The version field decides the layout; without it the request is short.
  if (size < 8) return {8};
  // Old clients may leave out the ignored word at 76 (head length 72).
  return UsesOldConnectLayout(LoadU32BE(frame + 4)) ? REQUESTLAYOUT{76} : REQUESTLAYOUT{84};
}

REQUESTLAYOUT OpenLayout(uint32_t version, const uint8_t*, size_t) {
  REQUESTLAYOUT l;
  l.path_width = UsesOldOpenLayout(version) ? 256 : 260;
  l.end = static_cast<uint16_t>(4 + l.path_width + 2);
  return l;
}

REQUESTLAYOUT NotifyLayout(uint32_t version, const uint8_t*, size_t) {
  return UsesShortForm(version) ? REQUESTLAYOUT{16} : REQUESTLAYOUT{48};
}

// The sizes only: the handler refuses a last segment no definition holds
// and more indexes than the short reply has room for, by their own codes.
REQUESTLAYOUT NewFileLayout(uint32_t version, const uint8_t*, size_t) {
  REQUESTLAYOUT l{8, RequestTail::kEntries, 6};
  l.entry_size = HasShortIndexDefinitions(version) ? 34 : 66;
  return l;
}

REQUESTLAYOUT IndexFillLayout(uint32_t, const uint8_t*, size_t) {
  REQUESTLAYOUT l{20, RequestTail::kEntries, 18, 4};
  l.count_is_last_index = true;
  l.max_count = kMaxSegmentIndex + 1;
  return l;
}

}  // namespace ZorvikCore::ZorvikServer
