// Writes seeds of the frame fuzzer: a valid request of each code from 30
// on (locks, notices, temporary files, auxiliary data, users and messages,
// replication) from a client of the current protocol, each behind the byte
// that picks that version.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seed_folder.h"
#include "server/request_layouts.h"
#include "server/request_table.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

// The index of version 0x30000 among the fuzzer's versions.
constexpr uint8_t kCurrentVersion = 12;

// Builds one request: the chained calls append payload fields in the order the layout expects, and
// Wire puts the version byte and the head before them.
class Frame {
 public:
  explicit Frame(int16_t code) : code_(code) {}
  Frame& U16(uint16_t v) {
    // High byte first, unlike the head of the description query seeds: 0x3069 becomes 0x30 0x69.
    payload_.push_back(static_cast<uint8_t>(v >> 8));
    payload_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // The upper half goes first, which keeps the whole value big-endian: 102400 (0x00019000) becomes
  // 00 01 90 00.
  Frame& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
  Frame& Bytes(const std::string& b, size_t width) {
    // Resizing pads with NULs but also cuts: "hello" at width 6 gains one NUL, and a text longer
    // than the width would lose its end without notice.
    std::string padded = b;
    padded.resize(width, '\0');
    payload_.insert(payload_.end(), padded.begin(), padded.end());
    return *this;
  }
  Frame& Guid(uint8_t b) { return Bytes(std::string(16, static_cast<char>(b)), 16); }
  int16_t Code() const { return code_; }
  std::vector<uint8_t> Wire() const {
    // The length is taken from the payload when the frame is written out, so it cannot disagree
    // with the fields. It has 16 bits; the longest payload here, that of code 74, is 4 + 260 = 264
    // bytes and gives 01 08.
    std::vector<uint8_t> out = {kCurrentVersion, static_cast<uint8_t>(code_ >> 8), static_cast<uint8_t>(code_),
                                static_cast<uint8_t>(payload_.size() >> 8), static_cast<uint8_t>(payload_.size())};
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
  }

 private:
  int16_t code_;
  std::vector<uint8_t> payload_;
};

std::vector<Frame> Frames() {
  std::vector<Frame> f;
  // One key segment over bytes 0-3, binary.
  const std::string segment("\0\0\4\x14", 4);
  // Codes whose payload has the same shape share a loop. These send the head alone, with length 0.
  for (int16_t code : {40, 42, 43, 49, 51, 57, 58, 59, 60, 61, 63, 65}) f.push_back(Frame(code));
  for (int16_t code : {36, 37, 45, 46, 47, 48, 64, 66, 69}) f.push_back(Frame(code).U16(1));
  for (int16_t code : {30, 31}) f.push_back(Frame(code).U16(1).U16(2));
  for (int16_t code : {32, 33}) f.push_back(Frame(code).U16(1).U16(3).U32(0x40));
  for (int16_t code : {34, 35}) f.push_back(Frame(code).U16(0).U16(3));
  for (int16_t code : {38, 52, 67, 68}) f.push_back(Frame(code).U16(0).U32(0x40));
  f.push_back(Frame(39).U16(0).U16(4).U16(0).Bytes("data", 32).U16(0).U32(5));
  f.push_back(Frame(41).U16(0x8000).U16(1).U16(0).Bytes("key", 4));
  // The four segment bytes are padded with zeros to the field's 64.
  f.push_back(Frame(44).U16(32).U16(1).U16(0).Bytes(segment, 64));
  f.push_back(Frame(50).U32(102400));
  f.push_back(Frame(53).U16(0).U32(0x40).U16(3));
  f.push_back(Frame(54).U16(0).U16(1).U16(4).U16(2).U16(1).Bytes("Count", 32));
  f.push_back(Frame(55).U16(0).U32(0x40).U16(1));
  f.push_back(Frame(56).U16(0).U32(0x40).U16(1).Bytes("aux data", 12));
  f.push_back(Frame(62).U16(1).Bytes("hello", 6));
  // Appends to the list above by reference; the payload is six bytes, a 16-bit 1 and a 32-bit
  // 0x40.
  const auto file_pos = [&](int16_t code) { f.push_back(Frame(code).U16(1).U32(0x40)); };
  for (int16_t code : {70, 71, 90, 92, 93}) file_pos(code);
  for (int16_t code : {72, 73, 76, 97, 102, 104, 107}) f.push_back(Frame(code));
  f.push_back(Frame(74).Bytes("LNK1", 4).Bytes("/data/other.zv", 260));
  f.push_back(Frame(75).Bytes("LNK1", 4));
  f.push_back(Frame(77).U16(0));
  f.push_back(Frame(78).U16(2));
  f.push_back(Frame(79).U16(0).U16(1).Bytes("A+1", 4));
  f.push_back(Frame(80).U16(0).U16(1));
  f.push_back(Frame(81).U16(0).U16(1).U32(0x41424344));
  f.push_back(Frame(82).U16(0).U32(40));
  f.push_back(Frame(83).U16(1).U32(0x40).U16(0x3069).U32(7).U32(5));
  f.push_back(Frame(84).Guid(0xA1));
  f.push_back(Frame(85).Guid(0xB2).Bytes("site B", 7));
  f.push_back(Frame(86).Guid(0xB2));
  f.push_back(Frame(87).U16(1).Guid(0xB2).U32(3));
  f.push_back(Frame(88).U16(1).Guid(0xB2));
  f.push_back(Frame(89).U16(1).U32(0x40).U16(2).U16(0x3069).U32(9).Guid(0).U32(33).Bytes("key", 32));
  f.push_back(Frame(91).U16(1).U16(3).U16(0x3069).U32(9).Guid(0xB2).U32(5).Bytes("key", 32));
  f.push_back(Frame(94).U16(1));
  f.push_back(Frame(95).U16(1));
  f.push_back(Frame(96).Guid(0xB2));
  f.push_back(Frame(98).Guid(0xB2).U16(3).U16(1).U16(2).U16(3));
  f.push_back(Frame(99).U16(0));
  f.push_back(Frame(101).U16(1).Bytes("\0\0\0\7", 4));
  f.push_back(Frame(103).U32(0x1000));
  f.push_back(Frame(105).U32(0x1000));
  f.push_back(Frame(106).U16(0x3069));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::SeedFolder seeds(argc, argv);
  if (!seeds.Ok()) return 2;
  // Each frame is checked with the functions the frame fuzzer uses before it is written, so a
  // wrong field width above shows up here by its code.
  for (const Frame& frame : Frames()) {
    const std::vector<uint8_t> bytes = frame.Wire();
    // A seed its layout refuses would start the fuzzer nowhere near a handler.
    const REQUESTROW* row = FindRequest(RequestTable(), frame.Code());
    // Skips the version byte, which belongs to the fuzzer's input and not to the frame. That is
    // why the size passed below is one less.
    const uint8_t* wire = bytes.data() + 1;
    // The row and its layout are tested before the layout is called. The version given must be the
    // one kCurrentVersion picks, or the seed would be checked against another layout than the
    // fuzzer applies.
    if (!row || !row->layout || !ValidateRequest(row->layout(0x30000, wire, bytes.size() - 1), wire, bytes.size() - 1)) {
      std::fprintf(stderr, "code %d: the seed breaks its layout\n", frame.Code());
      return 1;
    }
    // Stops at the first failure; seeds already written stay in the folder.
    if (!seeds.Write(bytes)) return 1;
  }
  return 0;
}
