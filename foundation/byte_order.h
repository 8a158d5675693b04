// Byte-order converters. Stored and wire integers are big-endian; the host is
// little-endian. Each swap serves both directions. The Load/Store helpers read
// and write big-endian fields of byte arrays.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the host form is little-endian");

inline void CvtGetShort(void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}

inline void CvtGetLong(void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline void CvtGetDouble(void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// A time value: three 16-bit words, each swapped on its own.
inline void CvtGetTime(void* p) {
  auto* b = static_cast<unsigned char*>(p);
  CvtGetShort(b);
  CvtGetShort(b + 2);
  CvtGetShort(b + 4);
}

inline uint16_t LoadU16BE(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}

inline uint32_t LoadU32BE(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline void StoreU16BE(void* p, uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}

inline void StoreU32BE(void* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline int16_t LoadI16BE(const void* p) { return static_cast<int16_t>(LoadU16BE(p)); }
inline int32_t LoadI32BE(const void* p) { return static_cast<int32_t>(LoadU32BE(p)); }
inline void StoreI16BE(void* p, int16_t v) { StoreU16BE(p, static_cast<uint16_t>(v)); }
inline void StoreI32BE(void* p, int32_t v) { StoreU32BE(p, static_cast<uint32_t>(v)); }

// Host-order fields of byte arrays (little-endian), for the few stored values
// that the format keeps in host order.
inline uint16_t LoadU16LE(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline uint32_t LoadU32LE(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void StoreU16LE(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreU32LE(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
