// What a request's payload must hold, checked on the raw bytes before any
// conversion: a fixed part, then what follows it (a key, a record, a closing
// text, a counted table). A request that breaks its layout is refused whole
// and nothing of it is done.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZorvikCore::ZorvikServer {

inline constexpr size_t kMaxWireKey = 128;  // the key buffer of every key request

enum class RequestTail : uint8_t {
  kNone,          // bytes past the fixed part are ignored
  kKey,           // a key of at most 128 bytes, possibly empty
  kRecord,        // a record, whose length the handler checks against its file
  kClosingText,   // a text whose zero lies among the received bytes
  kOptionalText,  // nothing, or a closing text
  kLength,        // a signed length at `at`: 0 to 32767
  kLengthBytes,   // the same, and that many bytes follow the fixed part
  kEntries,       // a signed count at `at`, then that many entries of entry_size
};

struct REQUESTLAYOUT {
  uint16_t end = 4;  // the fixed part, from the start of the frame
  RequestTail tail = RequestTail::kNone;
  uint16_t at = 0;
  uint16_t entry_size = 0;
  uint16_t max_count = 0;            // kEntries: 0 for no maximum but the bytes
  bool count_is_last_index = false;  // kEntries: the word is the last entry's index
  int16_t entry_word_max = -1;       // kEntries: each entry's first word lies in 0 to this
  uint16_t path_width = 0;           // a path at offset 4 that must end inside this width
};

// True when the `size` received bytes of `frame` hold `layout`.
bool ValidateRequest(const REQUESTLAYOUT& layout, const uint8_t* frame, size_t size);

// Layouts that do not depend on the client.
template <uint16_t End>
REQUESTLAYOUT FixedLayout(uint32_t, const uint8_t*, size_t) {
  return {End};
}
template <uint16_t End, RequestTail Tail>
REQUESTLAYOUT TailLayout(uint32_t, const uint8_t*, size_t) {
  return {End, Tail};
}
template <uint16_t End, RequestTail Tail, uint16_t At, uint16_t EntrySize = 0>
REQUESTLAYOUT CountedLayout(uint32_t, const uint8_t*, size_t) {
  return {End, Tail, At, EntrySize};
}

// Layouts that depend on the client's protocol version; the connect request
// names the version itself, in its first field.
REQUESTLAYOUT ConnectLayout(uint32_t session_version, const uint8_t* frame, size_t size);
REQUESTLAYOUT OpenLayout(uint32_t version, const uint8_t* frame, size_t size);
REQUESTLAYOUT NotifyLayout(uint32_t version, const uint8_t* frame, size_t size);
REQUESTLAYOUT NewFileLayout(uint32_t version, const uint8_t* frame, size_t size);
REQUESTLAYOUT IndexFillLayout(uint32_t version, const uint8_t* frame, size_t size);

}  // namespace ZorvikCore::ZorvikServer
