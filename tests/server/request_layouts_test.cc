// What each request code accepts, written from the request layouts: the
// fixed part of every code, then its keys, records, texts and counted
// tables, by client class where the layout depends on it.
#include "server/request_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "request_samples.h"
#include "server/request_table.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using zvtest::FixedPayload;
using zvtest::FixedPayloads;

constexpr uint32_t kNew = 0x30000;

// Wraps the payload in a 4-byte header, code then payload length, and checks the whole frame
// against the row's layout. Layout offsets therefore count from the frame, 4 more than the payload
// offsets the tests use. A code with no row or no layout also gives false, so a refusal proves
// something only beside a case that passes.
bool Accepts(int16_t code, uint32_t version, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(4 + payload.size());
  StoreI16BE(frame.data(), code);
  StoreI16BE(frame.data() + 2, static_cast<int16_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  const REQUESTROW* row = FindRequest(RequestTable(), code);
  if (!row || !row->layout) return false;
  // The frame is its exact size, so a read past it shows under ASan.
  std::vector<uint8_t> exact(frame);
  return ValidateRequest(row->layout(version, exact.data(), exact.size()), exact.data(),
                         exact.size());
}

std::vector<uint8_t> Bytes(size_t n, uint8_t fill = 0x11) { return std::vector<uint8_t>(n, fill); }

// The offset counts from the payload, not the frame, and both bytes of the word must already exist
// in p.
std::vector<uint8_t> WithWord(std::vector<uint8_t> p, size_t payload_offset, int16_t v) {
  StoreI16BE(p.data() + payload_offset, v);
  return p;
}

TEST(RequestLayouts, RefusedCodesHaveNoRow) {
  // The row is read unchecked, so these three codes must keep a row with a null layout; the codes
  // of the next loop have no row at all.
  for (int16_t code : {0, 2, 100}) EXPECT_EQ(FindRequest(RequestTable(), code)->layout, nullptr);
  for (int16_t code : {-1, 113, 32767, -32768}) EXPECT_EQ(FindRequest(RequestTable(), code), nullptr);
}

TEST(RequestLayouts, NeedsConnectAndDatabase) {
  for (int16_t code = 1; code <= 112; ++code) {
    const REQUESTROW* row = FindRequest(RequestTable(), code);
    if (!row->layout) continue;
    EXPECT_EQ(row->needs_connect, code != 1 && code != 42) << code;
    EXPECT_EQ(row->needs_database, code != 1 && code != 3 && code != 4 && code != 42) << code;
  }
}

TEST(RequestLayouts, FixedPayloads) {
  for (const FixedPayload& f : FixedPayloads()) {
    SCOPED_TRACE(f.code);
    EXPECT_TRUE(Accepts(f.code, kNew, Bytes(f.payload)));
    // Bytes past the layout are ignored.
    EXPECT_TRUE(Accepts(f.code, kNew, Bytes(f.payload + 7)));
    // With no payload, payload - 1 would wrap to the largest size_t, and there is no shorter frame
    // to refuse.
    if (f.payload) {
      EXPECT_FALSE(Accepts(f.code, kNew, Bytes(f.payload - 1)));
    }
  }
}

TEST(RequestLayouts, EveryServedCodeHasASample) {
  std::vector<int16_t> codes;
  for (const zvtest::RequestSample& r : zvtest::RequestSamples()) {
    codes.push_back(r.code);
    EXPECT_TRUE(Accepts(r.code, kNew, zvtest::EncodeFields(r.valid))) << r.code;
    if (!r.malformed.empty()) {
      EXPECT_FALSE(Accepts(r.code, kNew, zvtest::EncodeFields(r.malformed))) << r.code;
    }
  }
  std::vector<int16_t> expected;
  for (int16_t code = 1; code <= 112; ++code)
    if (code != 2 && code != 100) expected.push_back(code);
  // Comparing the whole lists catches a missing code, a duplicate and a wrong order at once.
  EXPECT_EQ(codes, expected);
}

TEST(RequestLayouts, Keys) {
  struct KeyCode {
    int16_t code;
    size_t fixed;
  };
  // A key takes the rest of the frame, up to 128 bytes and possibly none, so extra bytes are not
  // ignored here. Code 7 has 4 fixed bytes: payloads of 4, 14 and 132 pass, 3 and 133 are refused.
  for (KeyCode k : {KeyCode{7, 4}, {8, 2}, {26, 6}, {41, 6}, {109, 6}}) {
    SCOPED_TRACE(k.code);
    EXPECT_TRUE(Accepts(k.code, kNew, Bytes(k.fixed)));
    EXPECT_TRUE(Accepts(k.code, kNew, Bytes(k.fixed + 10)));
    EXPECT_TRUE(Accepts(k.code, kNew, Bytes(k.fixed + 128)));
    EXPECT_FALSE(Accepts(k.code, kNew, Bytes(k.fixed + 129)));
    EXPECT_FALSE(Accepts(k.code, kNew, Bytes(k.fixed - 1)));
  }
}

TEST(RequestLayouts, VracLengths) {
  EXPECT_TRUE(Accepts(5, kNew, WithWord(Bytes(4), 2, 0)));
  // Code 5 sends a length with no bytes after it, so even 32767 needs only the 4 fixed bytes.
  EXPECT_TRUE(Accepts(5, kNew, WithWord(Bytes(4), 2, 32767)));
  EXPECT_FALSE(Accepts(5, kNew, WithWord(Bytes(4), 2, -1)));
  EXPECT_TRUE(Accepts(6, kNew, WithWord(Bytes(4 + 3), 2, 3)));
  EXPECT_TRUE(Accepts(6, kNew, WithWord(Bytes(4 + 5), 2, 3)));
  EXPECT_FALSE(Accepts(6, kNew, WithWord(Bytes(4 + 2), 2, 3)));
  // The sign needs its own check: 4 fixed bytes plus a length of -1 come to 3, which a bare size
  // comparison would find present in these 4.
  EXPECT_FALSE(Accepts(6, kNew, WithWord(Bytes(4), 2, -1)));
  EXPECT_FALSE(Accepts(6, kNew, WithWord(Bytes(4), 2, -32768)));
}

// Code 44: record length, n, then n definitions {last segment, segments}.
std::vector<uint8_t> NewFile(int16_t n, size_t entry, size_t entries, int16_t last = 0) {
  // n is stored as given and need not match entries, which sets the real size; the record length
  // stays 0.
  std::vector<uint8_t> p = WithWord(Bytes(4 + entry * entries, 0), 2, n);
  for (size_t i = 0; i < entries; ++i) StoreI16BE(p.data() + 4 + i * entry, last);
  return p;
}

TEST(RequestLayouts, NewTemporaryFile) {
  EXPECT_TRUE(Accepts(44, kNew, NewFile(0, 66, 0)));
  EXPECT_TRUE(Accepts(44, kNew, NewFile(2, 66, 2, 15)));
  // Last segments and index counts are values, which the handler refuses
  // by their own codes; only sizes are the layout's.
  EXPECT_TRUE(Accepts(44, kNew, NewFile(2, 66, 2, 16)));
  EXPECT_TRUE(Accepts(44, kNew, NewFile(2, 66, 2, -1)));
  // Two definitions need 4 + 2 * 66 = 136 bytes; this leaves 135.
  std::vector<uint8_t> cut = NewFile(2, 66, 2);
  cut.pop_back();
  EXPECT_FALSE(Accepts(44, kNew, cut));
  EXPECT_FALSE(Accepts(44, kNew, NewFile(-1, 66, 0)));
  EXPECT_TRUE(Accepts(44, kNew, NewFile(17, 66, 17)));
  EXPECT_TRUE(Accepts(44, 0x20000, NewFile(17, 66, 17)));
  EXPECT_TRUE(Accepts(44, 0x20000, NewFile(16, 66, 16)));
  // 34-byte definitions with eight segments before 0x10009.
  EXPECT_TRUE(Accepts(44, 0x10008, NewFile(2, 34, 2, 7)));
  EXPECT_TRUE(Accepts(44, 0x10008, NewFile(2, 34, 2, 8)));
  EXPECT_FALSE(Accepts(44, 0x10009, NewFile(2, 34, 2, 7)));
  EXPECT_TRUE(Accepts(44, 0x10009, NewFile(2, 66, 2, 15)));
}

TEST(RequestLayouts, CountedTables) {
  // 54: file, n, n 38-byte definitions.
  EXPECT_TRUE(Accepts(54, kNew, WithWord(Bytes(4 + 38), 2, 1)));
  EXPECT_FALSE(Accepts(54, kNew, WithWord(Bytes(4 + 37), 2, 1)));
  EXPECT_FALSE(Accepts(54, kNew, WithWord(Bytes(4), 2, -2)));
  // 98: GUID, n, n file words.
  EXPECT_TRUE(Accepts(98, kNew, WithWord(Bytes(18 + 4), 16, 2)));
  EXPECT_FALSE(Accepts(98, kNew, WithWord(Bytes(18 + 3), 16, 2)));
  EXPECT_FALSE(Accepts(98, kNew, WithWord(Bytes(18), 16, -1)));
  EXPECT_FALSE(Accepts(98, kNew, Bytes(17)));
  // 25: index of the last segment at 18, then 4-byte segments.
  EXPECT_TRUE(Accepts(25, kNew, WithWord(Bytes(16 + 4), 14, 0)));
  // The word is the last index, not a count, so there is one segment more: 15 needs 64 bytes. 16
  // is refused although its 68 bytes are there, and -1 although it would call for no segment.
  EXPECT_TRUE(Accepts(25, kNew, WithWord(Bytes(16 + 64), 14, 15)));
  EXPECT_FALSE(Accepts(25, kNew, WithWord(Bytes(16 + 68), 14, 16)));
  EXPECT_FALSE(Accepts(25, kNew, WithWord(Bytes(16 + 4), 14, 1)));
  EXPECT_FALSE(Accepts(25, kNew, WithWord(Bytes(16), 14, -1)));
}

// The fixed part is filled with 0x11, so the only zero in the payload is the closing one, when
// asked for.
std::vector<uint8_t> Text(size_t fixed, const std::string& text, bool zero) {
  std::vector<uint8_t> p = Bytes(fixed);
  p.insert(p.end(), text.begin(), text.end());
  if (zero) p.push_back(0);
  return p;
}

TEST(RequestLayouts, ClosingTexts) {
  for (auto [code, fixed] : {std::pair<int16_t, size_t>{62, 2}, {85, 16}, {79, 4}}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(Accepts(code, kNew, Text(fixed, "hello", true)));
    EXPECT_TRUE(Accepts(code, kNew, Text(fixed, "", true)));
    EXPECT_FALSE(Accepts(code, kNew, Text(fixed, "hello", false)));
    EXPECT_FALSE(Accepts(code, kNew, Bytes(fixed - 1)));
  }
  // A formula request of length 4 carries no formula.
  EXPECT_TRUE(Accepts(79, kNew, Bytes(4)));
  // Unlike 79, these two codes need at least the closing zero, even for an empty text.
  EXPECT_FALSE(Accepts(62, kNew, Bytes(2)));
  EXPECT_FALSE(Accepts(85, kNew, Bytes(16)));
}

std::vector<uint8_t> Connect(uint32_t version, size_t payload) {
  std::vector<uint8_t> p = Bytes(payload, 0);
  if (payload >= 4) StoreU32BE(p.data(), version);
  return p;
}

// The session version passed is 0 throughout; the layout follows the version in the first 4 bytes
// of the payload. The same 72 bytes pass for 0x10005 and are refused for 0x30000. With 3 bytes or
// none there is no whole version to read.
TEST(RequestLayouts, ConnectByTheVersionItNames) {
  // Old clients: 72 bytes, or 74 with the ignored word; full layout 80.
  EXPECT_TRUE(Accepts(1, 0, Connect(0x10005, 72)));
  EXPECT_TRUE(Accepts(1, 0, Connect(0x10005, 74)));
  EXPECT_FALSE(Accepts(1, 0, Connect(0x10005, 71)));
  EXPECT_TRUE(Accepts(1, 0, Connect(0x1000A, 80)));
  EXPECT_FALSE(Accepts(1, 0, Connect(0x1000A, 79)));
  EXPECT_FALSE(Accepts(1, 0, Connect(0x30000, 72)));
  EXPECT_FALSE(Accepts(1, 0, Connect(0, 3)));
  EXPECT_FALSE(Accepts(1, 0, Connect(0, 0)));
}

std::vector<uint8_t> Open(size_t path_width, size_t path_length) {
  // The two mode bytes are 'p' as well, so they offer no zero to a path that lacks one.
  std::vector<uint8_t> p = Bytes(path_width + 2, 'p');
  if (path_length < path_width) p[path_length] = 0;
  return p;
}

TEST(RequestLayouts, OpenPathIsRefusedWhenCut) {
  EXPECT_TRUE(Accepts(3, kNew, Open(260, 10)));
  EXPECT_TRUE(Accepts(3, kNew, Open(260, 259)));
  EXPECT_FALSE(Accepts(3, kNew, Open(260, 260)));
  std::vector<uint8_t> short_mode = Open(260, 10);
  // The path is still closed; only the mode loses a byte, leaving 261 of 262.
  short_mode.pop_back();
  EXPECT_FALSE(Accepts(3, kNew, short_mode));
  // Old clients: a 256-byte path, the mode at 260.
  EXPECT_TRUE(Accepts(3, 0x10010, Open(256, 255)));
  EXPECT_FALSE(Accepts(3, 0x10010, Open(256, 256)));
  EXPECT_FALSE(Accepts(3, 0x10020, Open(256, 10)));
}

// The version decides the smallest payload: 12 bytes at 0x20001, 44 at 0x30000.
TEST(RequestLayouts, NotificationByClass) {
  EXPECT_TRUE(Accepts(39, 0x20001, Bytes(12)));
  EXPECT_FALSE(Accepts(39, 0x20001, Bytes(11)));
  EXPECT_TRUE(Accepts(39, kNew, Bytes(44)));
  EXPECT_FALSE(Accepts(39, kNew, Bytes(43)));
}

}  // namespace
