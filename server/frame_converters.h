// The in-place converters of frame layouts, as data: each lists the fields
// it swaps ((offset, width), runs of equal fields, text fields) and, for the
// layouts that end in a counted table, the entry it repeats. One routine
// applies any of them and never touches a byte past the frame's end.
// Swapping is its own inverse, so each converter serves both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ZorvikCore::ZorvikServer {

enum class CvtWidth : uint8_t {
  k16,    // a 16-bit integer
  k32,    // a 32-bit integer
  kText,  // a fixed text field of `count` bytes, Macintosh set to host
};

struct CVTFIELD {
  uint16_t offset;
  CvtWidth width;
  uint16_t count = 1;   // integers in the run, or the text field's width
  uint16_t stride = 0;  // between the integers of a run; 0 for packed
};

struct FRAMECONVERTER {
  const char* name;
  std::span<const CVTFIELD> fields;
  // A counted table: `count` entries of entry_size bytes from entry_start,
  // each converted by entry_fields (offsets within the entry).
  uint16_t entry_start = 0;
  uint16_t entry_size = 0;
  std::span<const CVTFIELD> entry_fields = {};
};

// Converts the fields of `cvt` that lie wholly inside the `size` bytes of
// `frame`, then `count` table entries while they fit. A text field is cut at
// its last byte before it is translated.
void ApplyConverter(const FRAMECONVERTER& cvt, uint8_t* frame, size_t size, uint16_t count = 0);

extern const FRAMECONVERTER kCvtMsgHeader;
extern const FRAMECONVERTER kCvtReqWord4;
extern const FRAMECONVERTER kCvtConnectRequest;
extern const FRAMECONVERTER kCvtConnectRequestOld;
extern const FRAMECONVERTER kCvtOpenBaseRequest;
extern const FRAMECONVERTER kCvtOpenBaseReply;
extern const FRAMECONVERTER kCvtRecordReply;
extern const FRAMECONVERTER kCvtPosRequest8;
extern const FRAMECONVERTER kCvtPosReply;
extern const FRAMECONVERTER kCvtPosRequest6;
extern const FRAMECONVERTER kCvtModifyReply;
extern const FRAMECONVERTER kCvtModifyReplyShort;
extern const FRAMECONVERTER kCvtReplyLong6;
extern const FRAMECONVERTER kCvtGetDirectReply;
extern const FRAMECONVERTER kCvtCountRequest;
extern const FRAMECONVERTER kCvtReqWord4Long6;
extern const FRAMECONVERTER kCvtGetRelativeRequest;
extern const FRAMECONVERTER kCvtGetRelativeReply;
extern const FRAMECONVERTER kCvtCode25Request;
extern const FRAMECONVERTER kCvtCode41Request;
extern const FRAMECONVERTER kCvtReqWord4Word6Long8;
extern const FRAMECONVERTER kCvtReqWord4Word6;
extern const FRAMECONVERTER kCvtNotifyRequest;
extern const FRAMECONVERTER kCvtNotifyRequestShort;
extern const FRAMECONVERTER kCvtPollReply;
extern const FRAMECONVERTER kCvtPollReplyShort;
extern const FRAMECONVERTER kCvtCode44Reply;
extern const FRAMECONVERTER kCvtCode44ReplyList;       // count: the indexes
// Applied to the definition table itself (66-byte entries from its start).
extern const FRAMECONVERTER kCvtCode44RequestLayouts;  // count: the definitions
extern const FRAMECONVERTER kCvtReqWord4Long6Word10;
extern const FRAMECONVERTER kCvtUserConnectedReply;
extern const FRAMECONVERTER kCvtUserDescReply;
extern const FRAMECONVERTER kCvtReplyWord6;
// Applied to the entry table itself (10-byte entries from its start).
extern const FRAMECONVERTER kCvtFileLockDescReply;  // count: the files
extern const FRAMECONVERTER kCvtRecordModificationReply;
extern const FRAMECONVERTER kCvtSetRecordModificationRequest;
extern const FRAMECONVERTER kCvtSetAbonnementRequest;
extern const FRAMECONVERTER kCvtAddLogRequest;
extern const FRAMECONVERTER kCvtRecordLogReply;
extern const FRAMECONVERTER kCvtAddRmvLogRequest;
extern const FRAMECONVERTER kCvtSynchroBeginExtractionRequest;
extern const FRAMECONVERTER kCvtLogEntryReply;
extern const FRAMECONVERTER kCvtReqLong4;

// Every converter above, for tests and the fuzzer.
std::span<const FRAMECONVERTER* const> AllFrameConverters();

}  // namespace ZorvikCore::ZorvikServer
