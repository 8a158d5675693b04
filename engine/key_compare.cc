#include "engine/key_compare.h"

#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/double_cmp.h"
#include "engine/engine_errors.h"
#include "engine/field_types.h"
#include "engine/key_types.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {
namespace {

// Room past the 128-byte key copies, so that a numeric segment at the very
// end of a key never reads outside them whatever its declared length.
constexpr size_t kKeyCopySize = kKeyBufferSize + 8;

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint8_t FoldAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n, bool no_case) {
  if (!no_case) {
    const int r = std::memcmp(a, b, n);
    return Sign(r, 0);
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Text of a string segment in host form: at most the segment's bytes.
size_t TextLength(const uint8_t* s, uint8_t length) {
  return strnlen(reinterpret_cast<const char*>(s), length);
}

int CompareStrings(KeyValue base, bool no_case, const uint8_t* a, const uint8_t* b, uint8_t length) {
  const size_t la = TextLength(a, length), lb = TextLength(b, length);
  switch (base) {
    case KeyValue::kCString: {
      // strcmp order: the common part, then the shorter is smaller.
      const int r = CompareBytes(a, b, la < lb ? la : lb, no_case);
      return r != 0 ? r : Sign(la, lb);
    }
    case KeyValue::kShortFirst:
      if (la != lb) return la < lb ? -1 : 1;
      return CompareBytes(a, b, la, no_case);
    case KeyValue::kLongFirst: {
      if (la == lb) return CompareBytes(a, b, la, no_case);
      const int r = CompareBytes(a, b, la < lb ? la : lb, no_case);
      if (r != 0) return r;
      return la > lb ? -1 : 1;  // on a common prefix the longer comes first
    }
    default: return 0;
  }
}

// Converts one segment of a key copy from stored to host form.
void SegmentToHost(KeyValue base, uint8_t* seg, uint8_t length) {
  switch (base) {
    case KeyValue::kCString:
    case KeyValue::kShortFirst:
    case KeyValue::kLongFirst:
      if (length > 0) CvtPStrC(reinterpret_cast<char*>(seg), static_cast<uint16_t>(length - 1));
      break;
    case KeyValue::kInt16:
    case KeyValue::kUInt16: CvtGetShort(seg); break;
    case KeyValue::kInt32:
    case KeyValue::kUInt32:
    case KeyValue::kFloat: CvtGetLong(seg); break;
    case KeyValue::kDouble: CvtGetDouble(seg); break;
    case KeyValue::kDate3: CvtGetTime(seg); break;
    case KeyValue::kBytes:
    case KeyValue::kEqual: break;
  }
}

}  // namespace

bool ToleratesDoubles(uint32_t file_version) {
  return !(file_version == 0x20003 || (file_version >= 0x30000 && file_version <= 0x30003));
}

int CompareNoCase(const char* a, const char* b, size_t max) {
  for (size_t i = 0; i < max; ++i) {
    const uint8_t x = FoldAscii(static_cast<uint8_t>(a[i])), y = FoldAscii(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

namespace {

int CompareByRule(const KeyTypeInfo& rule, uint8_t length, const uint8_t* a, const uint8_t* b, const KeyContext& ctx) {
  int r = 0;
  switch (rule.value) {
    case KeyValue::kCString:
    case KeyValue::kShortFirst:
    case KeyValue::kLongFirst: r = CompareStrings(rule.value, rule.no_case, a, b, length); break;
    case KeyValue::kInt16: r = Sign(Load<int16_t>(a), Load<int16_t>(b)); break;
    case KeyValue::kUInt16: r = Sign(Load<uint16_t>(a), Load<uint16_t>(b)); break;
    case KeyValue::kInt32: r = Sign(Load<int32_t>(a), Load<int32_t>(b)); break;
    case KeyValue::kUInt32: r = Sign(Load<uint32_t>(a), Load<uint32_t>(b)); break;
    case KeyValue::kFloat: r = Sign(Load<float>(a), Load<float>(b)); break;
    case KeyValue::kDouble: {
      const double x = Load<double>(a), y = Load<double>(b);
      r = ToleratesDoubles(ctx.file_version) ? DoubleCmp(x, y) : (x < y ? -1 : (x == y ? 0 : 1));
      break;
    }
    case KeyValue::kDate3: {
      for (int w : {2, 1, 0}) {
        r = Sign(Load<int16_t>(a + 2 * w), Load<int16_t>(b + 2 * w));
        if (r != 0) break;
      }
      break;
    }
    case KeyValue::kBytes: r = CompareBytes(a, b, length, rule.no_case); break;
    case KeyValue::kEqual: r = 0; break;
  }
  return rule.descending ? -r : r;
}

// A number reads and rewrites its whole width even when its segment is
// declared shorter.
bool ReadsPastSegment(const KeyTypeInfo& rule, uint8_t length) { return rule.width > length; }

bool ChangesInHostForm(KeyValue base) { return base != KeyValue::kBytes && base != KeyValue::kEqual; }

// Calls visit(segment, rule, offset) for each segment a comparison reads, at
// its offset in the key, until a call gives a non-zero answer, which is then
// the answer; 0 after the last.
template <class Visit>
int ForComparedSegments(const INDEXDESC& index, Visit&& visit) {
  const int last = index.last_segment < kMaxSegments ? index.last_segment : kMaxSegments - 1;
  size_t offset = 0;
  for (int s = 0; s <= last; ++s) {
    const DEFSSINDEX& seg = index.segments[s];
    if (offset + seg.length > kKeyBufferSize) break;  // a damaged descriptor never reads past the key
    if (const int r = visit(seg, KeyTypeOf(seg.type), offset)) return r;
    offset += seg.length;
  }
  return 0;
}

// Compares whole copies of the keys, converted segment by segment, for the
// keys where a segment reads or rewrites bytes past its own length.
int CompareKeyCopies(const INDEXDESC& index, const KeyContext& ctx, const uint8_t* a, const uint8_t* b) {
  uint8_t ka[kKeyCopySize] = {};
  uint8_t kb[kKeyCopySize] = {};
  std::memcpy(ka, a, kKeyBufferSize);
  std::memcpy(kb, b, kKeyBufferSize);
  return ForComparedSegments(index, [&](const DEFSSINDEX& seg, const KeyTypeInfo& rule, size_t offset) {
    if (ctx.platform_code != kPlatformHost) {
      SegmentToHost(rule.value, ka + offset, seg.length);
      SegmentToHost(rule.value, kb + offset, seg.length);
    }
    return CompareByRule(rule, seg.length, ka + offset, kb + offset, ctx);
  });
}

}  // namespace

int CompareField(uint8_t type, uint8_t length, const uint8_t* a, const uint8_t* b, const KeyContext& ctx) {
  return CompareByRule(KeyTypeOf(type), length, a, b, ctx);
}

int CompareKeys(const INDEXDESC& index, const KeyContext& ctx, const uint8_t* a, const uint8_t* b) {
  // Segments are compared where they lie; only those that change in host
  // form are copied, one at a time, since this runs for every entry a
  // search passes.
  const bool stored = ctx.platform_code != kPlatformHost;
  bool spills = false;
  const int r = ForComparedSegments(index, [&](const DEFSSINDEX& seg, const KeyTypeInfo& rule, size_t offset) {
    if (ReadsPastSegment(rule, seg.length)) {
      spills = true;
      return 1;
    }
    const uint8_t* x = a + offset;
    const uint8_t* y = b + offset;
    uint8_t cx[256], cy[256];
    if (stored && ChangesInHostForm(rule.value)) {
      std::memcpy(cx, x, seg.length);
      std::memcpy(cy, y, seg.length);
      SegmentToHost(rule.value, cx, seg.length);
      SegmentToHost(rule.value, cy, seg.length);
      x = cx;
      y = cy;
    }
    return CompareByRule(rule, seg.length, x, y, ctx);
  });
  return spills ? CompareKeyCopies(index, ctx, a, b) : r;
}

int ByteOrderLength(const INDEXDESC& index) {
  int length = 0;
  const int other = ForComparedSegments(index, [&](const DEFSSINDEX& seg, const KeyTypeInfo& rule, size_t offset) {
    if (rule.value != KeyValue::kBytes || rule.descending || rule.no_case) return 1;
    length = static_cast<int>(offset + seg.length);
    return 0;
  });
  return other ? -1 : length;
}

bool ComparesWithinKey(const INDEXDESC& index) {
  return ForComparedSegments(index, [](const DEFSSINDEX& seg, const KeyTypeInfo& rule, size_t) {
           return ReadsPastSegment(rule, seg.length) ? 1 : 0;
         }) == 0;
}

int ExtractKey(const uint8_t* record, size_t record_length, const INDEXDESC& index, const KeyContext& ctx,
               uint8_t key[kKeyBufferSize]) {
  std::memset(key, 0, kKeyBufferSize);
  if (index.last_segment < 0 || index.last_segment >= kMaxSegments) Raise(kErrBadBlock);
  size_t offset = 0;
  for (int s = 0; s <= index.last_segment; ++s) {
    const DEFSSINDEX& seg = index.segments[s];
    if (static_cast<size_t>(seg.offset) + seg.length > record_length || offset + seg.length > kKeyBufferSize)
      Raise(kErrBadBlock);
    uint8_t* k = key + offset;
    std::memcpy(k, record + seg.offset, seg.length);
    if (IsStringValue(KeyTypeOf(seg.type).value) && seg.length > 0) {
      if (ctx.platform_code == kPlatformHost) {
        size_t text = TextLength(k, seg.length);
        if (text >= seg.length) text = seg.length - 1u;
        std::memset(k + text, 0, seg.length - text);
      } else {
        size_t text = k[0];
        if (text >= seg.length) text = seg.length - 1u;
        std::memset(k + 1 + text, 0, seg.length - 1 - text);
        k[0] = static_cast<uint8_t>(text);
      }
    }
    offset += seg.length;
  }
  return static_cast<int>(offset);
}

bool IsValidAuxFieldType(int16_t type) { return FieldTypeOf(type).aux; }

int FieldStorageSize(int16_t type, int32_t length) {
  const FieldTypeInfo& info = FieldTypeOf(type);
  switch (info.size) {
    case FieldSize::kFixed: return info.bytes;
    case FieldSize::kOne: return length == 1 ? 1 : kInvalidFieldSize;
    case FieldSize::kAtLeastOne: return length >= 1 ? length : kInvalidFieldSize;
    case FieldSize::kUpTo256: return length >= 1 && length <= 256 ? length : kInvalidFieldSize;
    case FieldSize::kPlusTwo: return length >= 1 ? length + 2 : kInvalidFieldSize;
    case FieldSize::kInvalid: break;
  }
  return kInvalidFieldSize;
}

}  // namespace ZorvikCore
