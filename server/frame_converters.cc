/*
 * Converts the integers and texts of protocol frames in place, driven by tables instead of code
 * for each message. A field table lists offsets, widths and repeats; a converter pairs one with an
 * optional list of equal-sized entries that has a field table of its own. ApplyConverter runs the
 * fixed fields and then the entries, both through ApplyFields, which leaves alone whatever would
 * pass the end of the data. Nothing in a frame records that it has been converted, so keeping it
 * to one pass is up to the caller.
 */
#include "server/frame_converters.h"

#include "foundation/byte_order.h"
#include "foundation/char_convert.h"

namespace ZorvikCore::ZorvikServer {
namespace {

constexpr CvtWidth W16 = CvtWidth::k16;
constexpr CvtWidth W32 = CvtWidth::k32;
constexpr CvtWidth Text = CvtWidth::kText;

// For text, `count` is the length of the field in bytes, not a number of repeats: {8, Text, 34} is
// one field covering bytes 8 to 41.
size_t ElementSize(const CVTFIELD& f) {
  return f.width == CvtWidth::k16 ? 2 : f.width == CvtWidth::k32 ? 4 : f.count;
}

// The fields of one layout at `base` that end by `end`.
void ApplyFields(std::span<const CVTFIELD> fields, uint8_t* frame, size_t base, size_t end) {
  for (const CVTFIELD& f : fields) {
    const size_t size = ElementSize(f);
    if (f.width == CvtWidth::kText) {
      const size_t at = base + f.offset;
      // Only this field is skipped. The fields after it are still tried, since a table need not be
      // in order of offset.
      if (at + size > end) continue;
      char* text = reinterpret_cast<char*>(frame + at);
      // The forced zero bounds a text that arrived without one, at the cost of the field's last
      // byte. A 34-byte field keeps at most 33 characters. The count of a text field must be at
      // least 1, or this would write before the field.
      text[size - 1] = 0;
      CvtGetCStr(text, static_cast<uint16_t>(size - 1));
      continue;
    }
    // A stride of 0 means packed elements. {2, W16, 16, 4} converts the words at 2, 6, 10 and so
    // on up to 62 and leaves the two bytes after each one untouched.
    const size_t stride = f.stride ? f.stride : size;
    for (uint16_t i = 0; i < f.count; ++i) {
      const size_t at = base + f.offset + i * stride;
      // Later elements lie further on, so none of them can fit either; the outer loop still goes
      // on to the next field.
      if (at + size > end) break;
      if (f.width == CvtWidth::k16)
        CvtGetShort(frame + at);
      else
        CvtGetLong(frame + at);
    }
  }
}

}  // namespace

// `size` is the number of bytes that may be touched, counted from `frame`, and `count` is the
// number of entries the caller expects. The smaller of the two limits wins, so a count larger than
// the data holds does no harm to the bytes beyond it.
void ApplyConverter(const FRAMECONVERTER& cvt, uint8_t* frame, size_t size, uint16_t count) {
  ApplyFields(cvt.fields, frame, 0, size);
  // An entry size of 0 marks a converter without a list; `count` is then ignored.
  if (cvt.entry_size == 0) return;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t base = cvt.entry_start + static_cast<size_t>(i) * cvt.entry_size;
    // A partly present entry is left wholly unconverted. With 10-byte entries from offset 0, a
    // size of 24 and a count of 3, the entries at 0 and 10 are converted and the one at 20, which
    // would end at 30, stops the loop.
    if (base + cvt.entry_size > size) break;
    // The end passed here is the entry's own, so a field that overruns its entry is skipped
    // instead of reaching into the next one.
    ApplyFields(cvt.entry_fields, frame, base, base + cvt.entry_size);
  }
}

// Variadic because the commas inside the braces would otherwise split the field list into separate
// macro arguments.
#define ZV_FIELDS(name, ...) static constexpr CVTFIELD name##_fields[] = {__VA_ARGS__};

// Offsets count from the first byte of the frame, so request fields begin at 4, after the head,
// and reply fields at 6, after the status word. Apart from this table, which converts the head's
// code and length, the frame tables leave the head alone. Bytes that no row covers stay as
// received, such as 4 to 263 of OpenBaseRequest. Repeats must agree with their neighbours: in
// PollReply eight longs from 10 end at 42, where the next word starts.
ZV_FIELDS(MsgHeader, {0, W16}, {2, W16})
ZV_FIELDS(ReqWord4, {4, W16})
ZV_FIELDS(ConnectRequest, {4, W32}, {8, Text, 34}, {42, Text, 34}, {76, W16}, {78, W32}, {82, W16})
// The word at 76 comes only in a head of length 74; the stop at the frame's
// end leaves it alone otherwise.
ZV_FIELDS(ConnectRequestOld, {4, W32}, {8, Text, 34}, {42, Text, 34}, {76, W16})
ZV_FIELDS(OpenBaseRequest, {264, W16})
ZV_FIELDS(OpenBaseReply, {6, W16}, {8, W16}, {10, W16})
ZV_FIELDS(RecordReply, {6, W16}, {8, W32}, {12, W32}, {16, W16})
ZV_FIELDS(PosRequest8, {4, W16}, {6, W16}, {8, W32}, {12, W32}, {16, W16})
ZV_FIELDS(PosReply, {6, W32}, {10, W32}, {14, W16})
ZV_FIELDS(PosRequest6, {4, W16}, {6, W32}, {10, W32}, {14, W16})
ZV_FIELDS(ModifyReply, {6, W32}, {10, W32}, {14, W16}, {16, W32, 8})
ZV_FIELDS(ModifyReplyShort, {6, W32}, {10, W32}, {14, W16}, {16, W16})
ZV_FIELDS(ReplyLong6, {6, W32})
ZV_FIELDS(GetDirectReply, {6, W16}, {8, W32}, {12, W16}, {14, W16})
ZV_FIELDS(CountRequest, {4, W16}, {6, W32}, {10, W32})
ZV_FIELDS(ReqWord4Long6, {4, W16}, {6, W32})
ZV_FIELDS(GetRelativeRequest, {4, W16}, {6, W32}, {10, W16}, {12, W32}, {16, W32}, {20, W16})
ZV_FIELDS(GetRelativeReply, {6, W16}, {8, W32}, {12, W32}, {16, W16}, {18, W32})
ZV_FIELDS(Code25Request, {4, W16}, {6, W16}, {8, W32}, {12, W32}, {16, W16}, {18, W16})
ZV_FIELDS(Code41Request, {4, W16}, {6, W16}, {8, W16})
ZV_FIELDS(ReqWord4Word6Long8, {4, W16}, {6, W16}, {8, W32})
ZV_FIELDS(ReqWord4Word6, {4, W16}, {6, W16})
ZV_FIELDS(NotifyRequest, {4, W16}, {6, W16}, {8, W16}, {10, W32, 8}, {42, W16}, {44, W32})
ZV_FIELDS(NotifyRequestShort, {4, W16}, {6, W16}, {8, W16}, {10, W16}, {12, W32})
ZV_FIELDS(PollReply, {6, W16}, {8, W16}, {42, W16}, {10, W32, 8}, {44, W32}, {48, W16}, {50, W32})
ZV_FIELDS(PollReplyShort, {6, W16}, {8, W16}, {10, W16}, {12, W32}, {16, W16}, {18, W32})
ZV_FIELDS(Code44Reply, {6, W16, 16}, {38, W16})
ZV_FIELDS(Code44ReplyList, {6, W16})
ZV_FIELDS(Code44ReplyListEntry, {0, W16})
// A definition: the last-segment word, then the field offset of each of its
// 16 segments {u16 offset, u8 length, u8 type}.
ZV_FIELDS(Code44Definition, {0, W16}, {2, W16, 16, 4})
ZV_FIELDS(ReqWord4Long6Word10, {4, W16}, {6, W32}, {10, W16})
ZV_FIELDS(UserConnectedReply, {6, W16}, {8, W16, 64})
ZV_FIELDS(UserDescReply, {40, W16})
ZV_FIELDS(ReplyWord6, {6, W16})
ZV_FIELDS(FileLockDescEntry, {0, W16, 5})
ZV_FIELDS(RecordModificationReply, {6, W16}, {8, W32}, {12, W32})
ZV_FIELDS(SetRecordModificationRequest, {4, W16}, {6, W32}, {10, W16}, {12, W32}, {16, W32})
ZV_FIELDS(SetAbonnementRequest, {4, W16}, {22, W32})
ZV_FIELDS(AddLogRequest, {4, W16}, {6, W32}, {10, W16}, {12, W16}, {14, W32}, {34, W32})
ZV_FIELDS(RecordLogReply, {6, W16}, {8, W16}, {10, W32}, {30, W32})
ZV_FIELDS(AddRmvLogRequest, {4, W16}, {6, W16}, {8, W16}, {10, W32}, {30, W32})
ZV_FIELDS(SynchroBeginExtractionRequest, {20, W16})
ZV_FIELDS(LogEntryReply, {6, W16}, {8, W32}, {12, W32}, {16, W16}, {18, W16}, {20, W32}, {40, W32})
ZV_FIELDS(ReqLong4, {4, W32})

#undef ZV_FIELDS

#define ZV_CONVERTER(name) const FRAMECONVERTER kCvt##name{"Cvt" #name, name##_fields};

ZV_CONVERTER(MsgHeader)
ZV_CONVERTER(ReqWord4)
ZV_CONVERTER(ConnectRequest)
ZV_CONVERTER(ConnectRequestOld)
ZV_CONVERTER(OpenBaseRequest)
ZV_CONVERTER(OpenBaseReply)
ZV_CONVERTER(RecordReply)
ZV_CONVERTER(PosRequest8)
ZV_CONVERTER(PosReply)
ZV_CONVERTER(PosRequest6)
ZV_CONVERTER(ModifyReply)
ZV_CONVERTER(ModifyReplyShort)
ZV_CONVERTER(ReplyLong6)
ZV_CONVERTER(GetDirectReply)
ZV_CONVERTER(CountRequest)
ZV_CONVERTER(ReqWord4Long6)
ZV_CONVERTER(GetRelativeRequest)
ZV_CONVERTER(GetRelativeReply)
ZV_CONVERTER(Code25Request)
ZV_CONVERTER(Code41Request)
ZV_CONVERTER(ReqWord4Word6Long8)
ZV_CONVERTER(ReqWord4Word6)
ZV_CONVERTER(NotifyRequest)
ZV_CONVERTER(NotifyRequestShort)
ZV_CONVERTER(PollReply)
ZV_CONVERTER(PollReplyShort)
ZV_CONVERTER(Code44Reply)
ZV_CONVERTER(ReqWord4Long6Word10)
ZV_CONVERTER(UserConnectedReply)
ZV_CONVERTER(UserDescReply)
ZV_CONVERTER(ReplyWord6)
ZV_CONVERTER(RecordModificationReply)
ZV_CONVERTER(SetRecordModificationRequest)
ZV_CONVERTER(SetAbonnementRequest)
ZV_CONVERTER(AddLogRequest)
ZV_CONVERTER(RecordLogReply)
ZV_CONVERTER(AddRmvLogRequest)
ZV_CONVERTER(SynchroBeginExtractionRequest)
ZV_CONVERTER(LogEntryReply)
ZV_CONVERTER(ReqLong4)

#undef ZV_CONVERTER

const FRAMECONVERTER kCvtCode44ReplyList{"CvtCode44ReplyList", Code44ReplyList_fields, 8, 2,
                                         Code44ReplyListEntry_fields};
// No fixed fields and a list from offset 0, so the pointer given to ApplyConverter must be that of
// the first definition, not of a frame head. The entry size is the leading word plus 16 segments
// of 4 bytes: 2 + 64 = 66.
const FRAMECONVERTER kCvtCode44RequestLayouts{"CvtCode44RequestLayouts", {}, 0, 66,
                                              Code44Definition_fields};
// Also starts at its first entry; the five words of an entry fill its 10 bytes.
const FRAMECONVERTER kCvtFileLockDescReply{"CvtFileLockDescReply", {}, 0, 10,
                                           FileLockDescEntry_fields};

// The list is kept by hand: a converter defined above but not added here is missing from what
// callers walk.
std::span<const FRAMECONVERTER* const> AllFrameConverters() {
  // Static, because the returned span only points to the array and must stay valid after the call.
  static const FRAMECONVERTER* const all[] = {
      &kCvtMsgHeader, &kCvtReqWord4, &kCvtConnectRequest, &kCvtConnectRequestOld,
      &kCvtOpenBaseRequest, &kCvtOpenBaseReply, &kCvtRecordReply, &kCvtPosRequest8,
      &kCvtPosReply, &kCvtPosRequest6, &kCvtModifyReply, &kCvtModifyReplyShort,
      &kCvtReplyLong6, &kCvtGetDirectReply, &kCvtCountRequest, &kCvtReqWord4Long6,
      &kCvtGetRelativeRequest, &kCvtGetRelativeReply, &kCvtCode25Request, &kCvtCode41Request,
      &kCvtReqWord4Word6Long8, &kCvtReqWord4Word6, &kCvtNotifyRequest, &kCvtNotifyRequestShort,
      &kCvtPollReply, &kCvtPollReplyShort, &kCvtCode44Reply, &kCvtCode44ReplyList,
      &kCvtCode44RequestLayouts, &kCvtReqWord4Long6Word10, &kCvtUserConnectedReply,
      &kCvtUserDescReply, &kCvtReplyWord6, &kCvtFileLockDescReply, &kCvtRecordModificationReply,
      &kCvtSetRecordModificationRequest, &kCvtSetAbonnementRequest, &kCvtAddLogRequest,
      &kCvtRecordLogReply, &kCvtAddRmvLogRequest, &kCvtSynchroBeginExtractionRequest,
      &kCvtLogEntryReply, &kCvtReqLong4};
  return all;
}

}  // namespace ZorvikCore::ZorvikServer
