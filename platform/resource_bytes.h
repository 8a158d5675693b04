// Bounds-checked reads of module bytes. Every offset and length comes from a
// file that may be truncated or hostile, so each read is checked, in 64-bit
// arithmetic that cannot wrap, and a read past the end throws a
// ModuleDamaged carrying the status the caller reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace platform {

// Thrown by the parsers and caught at the module's entry points.
struct ModuleDamaged {
  uint32_t error;
};

class ByteView {
 public:
  ByteView(std::span<const uint8_t> bytes, bool big_endian, uint32_t damage_error)
      : bytes_(bytes), big_endian_(big_endian), damage_error_(damage_error) {}

  uint64_t size() const { return bytes_.size(); }
  uint32_t damage_error() const { return damage_error_; }

  void Check(uint64_t offset, uint64_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) throw ModuleDamaged{damage_error_};
  }
  std::span<const uint8_t> Slice(uint64_t offset, uint64_t length) const {
    Check(offset, length);
    return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  uint8_t U8(uint64_t offset) const {
    Check(offset, 1);
    return bytes_[static_cast<size_t>(offset)];
  }
  uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Load(offset, 2)); }
  uint32_t U32(uint64_t offset) const { return static_cast<uint32_t>(Load(offset, 4)); }
  uint64_t U64(uint64_t offset) const { return Load(offset, 8); }

 private:
  uint64_t Load(uint64_t offset, unsigned n) const {
    Check(offset, n);
    const uint8_t* p = bytes_.data() + offset;
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[big_endian_ ? n - 1 - i : i]) << (8 * i);
    return v;
  }

  std::span<const uint8_t> bytes_;
  bool big_endian_;
  uint32_t damage_error_;
};

// Random access to a module file without reading all of it: programs can be
// large, and only their headers and resource bytes are needed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // The `length` bytes at `offset`; throws ModuleDamaged{damage_error} when
  // they lie past the end, and the system error when the read fails.
  virtual std::vector<uint8_t> Read(uint64_t offset, uint64_t length, uint32_t damage_error) const = 0;
};

}  // namespace platform
