// Each converter against the fields the protocol gives it, written here in a
// notation of their own ("offset:width", "offset:widthxcount"): a converter
// swaps exactly those bytes, leaves every other byte alone, never writes
// past the frame's end, and twice gives the frame back.
#include "server/frame_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/byte_order.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

struct Expected {
  const FRAMECONVERTER* cvt;
  const char* fields;
};

const Expected kExpected[] = {
    {&kCvtMsgHeader, "0:16 2:16"},
    {&kCvtReqWord4, "4:16"},
    {&kCvtOpenBaseRequest, "264:16"},
    {&kCvtOpenBaseReply, "6:16 8:16 10:16"},
    {&kCvtRecordReply, "6:16 8:32 12:32 16:16"},
    {&kCvtPosRequest8, "4:16 6:16 8:32 12:32 16:16"},
    {&kCvtPosReply, "6:32 10:32 14:16"},
    {&kCvtPosRequest6, "4:16 6:32 10:32 14:16"},
    {&kCvtModifyReply, "6:32 10:32 14:16 16:32x8"},
    {&kCvtModifyReplyShort, "6:32 10:32 14:16 16:16"},
    {&kCvtReplyLong6, "6:32"},
    {&kCvtGetDirectReply, "6:16 8:32 12:16 14:16"},
    {&kCvtCountRequest, "4:16 6:32 10:32"},
    {&kCvtReqWord4Long6, "4:16 6:32"},
    {&kCvtGetRelativeRequest, "4:16 6:32 10:16 12:32 16:32 20:16"},
    {&kCvtGetRelativeReply, "6:16 8:32 12:32 16:16 18:32"},
    {&kCvtCode25Request, "4:16 6:16 8:32 12:32 16:16 18:16"},
    {&kCvtCode41Request, "4:16 6:16 8:16"},
    {&kCvtReqWord4Word6Long8, "4:16 6:16 8:32"},
    {&kCvtReqWord4Word6, "4:16 6:16"},
    {&kCvtNotifyRequest, "4:16 6:16 8:16 10:32x8 42:16 44:32"},
    {&kCvtNotifyRequestShort, "4:16 6:16 8:16 10:16 12:32"},
    {&kCvtPollReply, "6:16 8:16 42:16 10:32x8 44:32 48:16 50:32"},
    {&kCvtPollReplyShort, "6:16 8:16 10:16 12:32 16:16 18:32"},
    {&kCvtCode44Reply, "6:16x16 38:16"},
    {&kCvtReqWord4Long6Word10, "4:16 6:32 10:16"},
    {&kCvtUserConnectedReply, "6:16 8:16x64"},
    {&kCvtUserDescReply, "40:16"},
    {&kCvtReplyWord6, "6:16"},
    {&kCvtRecordModificationReply, "6:16 8:32 12:32"},
    {&kCvtSetRecordModificationRequest, "4:16 6:32 10:16 12:32 16:32"},
    {&kCvtSetAbonnementRequest, "4:16 22:32"},
    {&kCvtAddLogRequest, "4:16 6:32 10:16 12:16 14:32 34:32"},
    {&kCvtRecordLogReply, "6:16 8:16 10:32 30:32"},
    {&kCvtAddRmvLogRequest, "4:16 6:16 8:16 10:32 30:32"},
    {&kCvtSynchroBeginExtractionRequest, "20:16"},
    {&kCvtLogEntryReply, "6:16 8:32 12:32 16:16 18:16 20:32 40:32"},
    {&kCvtReqLong4, "4:32"},
};

// A frame of distinct bytes, so that any move shows.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> f(size);
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(i * 7 + 1);
  return f;
}

// Swaps the fields of the notation in `f`, as far as they fit.
void SwapAsListed(const std::string& list, std::vector<uint8_t>& f) {
  std::istringstream in(list);
  std::string item;
  while (in >> item) {
    unsigned offset = 0, width = 0, count = 1;
    if (std::sscanf(item.c_str(), "%u:%ux%u", &offset, &width, &count) < 2) FAIL() << item;
    const size_t bytes = width / 8;
    for (unsigned i = 0; i < count; ++i) {
      const size_t at = offset + i * bytes;
      if (at + bytes > f.size()) break;
      std::reverse(f.begin() + at, f.begin() + at + bytes);
    }
  }
}

size_t LayoutEnd(const std::string& list) {
  size_t end = 0;
  std::istringstream in(list);
  std::string item;
  while (in >> item) {
    unsigned offset = 0, width = 0, count = 1;
    std::sscanf(item.c_str(), "%u:%ux%u", &offset, &width, &count);
    end = std::max<size_t>(end, offset + count * width / 8);
  }
  return end;
}

TEST(FrameConverters, EachMovesJustItsFields) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.cvt->name);
    const size_t end = LayoutEnd(e.fields);
    // The whole layout with bytes past it, then frames cut inside it.
    for (size_t size : {end + 9, end, end - 1, end - 3, size_t{5}, size_t{0}}) {
      SCOPED_TRACE(size);
      std::vector<uint8_t> frame = Pattern(size + 16);
      std::vector<uint8_t> expected = frame;
      std::vector<uint8_t> part(expected.begin(), expected.begin() + size);
      SwapAsListed(e.fields, part);
      std::copy(part.begin(), part.end(), expected.begin());
      ApplyConverter(*e.cvt, frame.data(), size);
      EXPECT_EQ(frame, expected);  // the 16 bytes past the frame untouched too
      ApplyConverter(*e.cvt, frame.data(), size);
      EXPECT_EQ(frame, Pattern(size + 16));
    }
  }
}

TEST(FrameConverters, EveryConverterIsListed) {
  size_t tables = 0;
  for (const FRAMECONVERTER* cvt : AllFrameConverters()) {
    if (cvt->entry_size) {
      ++tables;
      continue;
    }
    bool found = false;
    for (const Expected& e : kExpected) found |= e.cvt == cvt;
    EXPECT_TRUE(found || cvt == &kCvtConnectRequest || cvt == &kCvtConnectRequestOld) << cvt->name;
  }
  EXPECT_EQ(tables, 3u);
  EXPECT_EQ(AllFrameConverters().size(), std::size(kExpected) + 2 + 3);
}

TEST(FrameConverters, CountedTables) {
  struct Case {
    const FRAMECONVERTER* cvt;
    uint16_t count;
    const char* fields;
    size_t size;
  };
  // Index numbers of a new temporary file: the file word, then n words.
  // Definitions: per 66-byte entry its last-segment word and the field
  // offset of each of its 16 segments. Lock descriptions: five words each.
  const Case cases[] = {
      {&kCvtCode44ReplyList, 3, "6:16 8:16x3", 20},
      {&kCvtCode44ReplyList, 3, "6:16 8:16x2", 13},  // the third does not fit
      {&kCvtCode44ReplyList, 0, "6:16", 20},
      {&kCvtFileLockDescReply, 2, "0:16x10", 25},
      {&kCvtFileLockDescReply, 3, "0:16x10", 29},  // a cut entry is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cvt->name);
    std::vector<uint8_t> frame = Pattern(c.size);
    std::vector<uint8_t> expected = frame;
    SwapAsListed(c.fields, expected);
    ApplyConverter(*c.cvt, frame.data(), c.size, c.count);
    EXPECT_EQ(frame, expected);
  }

  std::string definitions;
  for (int entry = 0; entry < 2; ++entry) {
    const int base = entry * 66;
    definitions += std::to_string(base) + ":16 ";
    for (int s = 0; s < 16; ++s) definitions += std::to_string(base + 2 + 4 * s) + ":16 ";
  }
  std::vector<uint8_t> frame = Pattern(2 * 66 + 30);
  std::vector<uint8_t> expected = frame;
  SwapAsListed(definitions, expected);
  ApplyConverter(kCvtCode44RequestLayouts, frame.data(), frame.size(), 3);
  EXPECT_EQ(frame, expected);
}

TEST(FrameConverters, ConnectRequestGolden) {
  // Version 0x00010005, "Jos\x8e" (Macintosh e-acute), "PC1", 0x1234 at 76.
  std::vector<uint8_t> frame(84, 0);
  const uint8_t head[] = {0x00, 0x01, 0x00, 0x4A, 0x00, 0x01, 0x00, 0x05};
  std::memcpy(frame.data(), head, sizeof head);
  std::memcpy(frame.data() + 8, "Jos\x8e", 4);
  std::memcpy(frame.data() + 42, "PC1", 3);
  frame[76] = 0x12, frame[77] = 0x34;
  std::memset(frame.data() + 78, 0xAB, 6);
  std::vector<uint8_t> expected = frame;
  expected[4] = 0x05, expected[5] = 0x00, expected[6] = 0x01, expected[7] = 0x00;
  expected[11] = 0xE9;  // e-acute in the host set
  expected[76] = 0x34, expected[77] = 0x12;
  ApplyConverter(kCvtConnectRequestOld, frame.data(), 78);
  EXPECT_EQ(frame, expected);

  // A head of length 72 has no word at 76, and nothing there moves.
  std::vector<uint8_t> short_frame(78, 0);
  short_frame[76] = 0x12, short_frame[77] = 0x34;
  ApplyConverter(kCvtConnectRequestOld, short_frame.data(), 76);
  EXPECT_EQ(short_frame[76], 0x12);

  // The full layout: the creator code and both words; a name that fills its
  // whole field is cut at its last byte.
  std::vector<uint8_t> full(84, 'x');
  StoreU32BE(full.data() + 4, 0x30000);
  StoreU16BE(full.data() + 76, 7);
  StoreU32BE(full.data() + 78, 0x41424344);
  StoreU16BE(full.data() + 82, 9);
  full[42] = 0;
  ApplyConverter(kCvtConnectRequest, full.data(), full.size());
  EXPECT_EQ(LoadU32LE(full.data() + 4), 0x30000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full.data() + 8)), std::string(33, 'x'));
  EXPECT_EQ(full[41], 0);
  EXPECT_EQ(LoadU16LE(full.data() + 76), 7);
  EXPECT_EQ(LoadU32LE(full.data() + 78), 0x41424344u);
  EXPECT_EQ(LoadU16LE(full.data() + 82), 9);
}

}  // namespace
