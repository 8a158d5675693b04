/*
 * Builds the requests for codes 25 and 41, sends them through a test client and decodes the frames
 * that answer. A fill begins with a start, which keeps the new index's number; each step then
 * sends that number back, so a step has to follow a successful start. Start and step share one
 * reader for the fill frames. The free functions write, delete and rewrite single records over the
 * same kind of client.
 */
#include "index_fill_client.h"

namespace zvtest {

namespace {
constexpr uint32_t kOnlyCreate = 0xFFFFFFFF;
constexpr uint32_t kFirstProtocol = 0x10000;
constexpr int16_t kLockWaiting = -2703;
}  // namespace

std::vector<WireField> FillClient::StartRequest(uint16_t source, uint16_t file, uint32_t start, uint32_t end,
                                                bool with_data, const std::vector<KeySegment>& segments) {
  // The segment count goes out less one, so one segment is sent as 0; an empty list would wrap
  // around.
  std::vector<WireField> r = {U16(source), U16(file), U32(start), U32(end), U16(with_data ? 1 : 0),
                              U16(static_cast<uint32_t>(segments.size()) - 1)};
  for (const KeySegment& s : segments) {
    r.push_back(U16(s.offset));
    r.push_back(Raw(std::string{static_cast<char>(s.length), static_cast<char>(s.type)}));
  }
  return r;
}

std::optional<int16_t> FillClient::CreateOnly(uint16_t file, const std::vector<KeySegment>& segments) {
  std::optional<WireReply> r = client_.Call(25, StartRequest(0, file, kOnlyCreate, kOnlyCreate, false, segments));
  if (!r) return std::nullopt;
  status_ = r->status;
  frame_code_ = r->code;
  frame_length_ = r->length;
  // The length leaves out the frame's first four bytes: 4 means eight bytes in all, the last two
  // being the index number at byte 6.
  if (r->status != 0 || r->length != 4) return std::nullopt;
  index_ = static_cast<int16_t>(U16At(*r, 6));
  return index_;
}

std::optional<FillFrame> FillClient::Start(uint16_t source, uint16_t file, uint32_t start, uint32_t end,
                                           bool with_data, const std::vector<KeySegment>& segments) {
  std::optional<WireReply> r = CallThroughWaits(client_, 25, StartRequest(source, file, start, end, with_data, segments));
  if (!r) return std::nullopt;
  status_ = r->status;
  if (r->status != 0 || r->code != 25 || r->length != 4) return std::nullopt;
  index_ = static_cast<int16_t>(U16At(*r, 6));
  // One request brings two frames here, and the second must be read now or the next call would
  // take it for its own reply.
  return ReadFillFrame();
}

std::optional<FillFrame> FillClient::Step(bool accept, bool cancel, const std::string* key) {
  std::vector<WireField> request = {U16(static_cast<uint16_t>(index_)), U16(accept ? 1 : 0), U16(cancel ? 1 : 0)};
  if (key) request.push_back(Raw(*key));
  client_.Send(EncodeRequest(41, request));
  return ReadFillFrame();
}

std::optional<FillFrame> FillClient::ReadFillFrame() {
  std::optional<WireReply> r = client_.Read();
  // A step waits while another session writes the file.
  while (r && r->status == kLockWaiting) r = client_.Read();
  if (!r) return std::nullopt;
  status_ = r->status;
  frame_code_ = r->code;
  frame_length_ = r->length;
  if (r->status != 0 || r->code != 41) return std::nullopt;
  // Without a position the record begins at byte 8; with its ten bytes, at 18. The shortest frame
  // accepted then has length 14, and its record is empty.
  const size_t fixed = version_ == kFirstProtocol ? 8 : 18;
  if (r->length + 4u < fixed) return std::nullopt;
  FillFrame f;
  f.over = U16At(*r, 6) != 0;
  if (fixed == 18) f.pos = PosAt(*r, 8);
  f.record = BytesFrom(*r, fixed);
  return f;
}

uint32_t WriteRecordOf(TestClient& client, uint16_t file, const std::string& record) {
  std::optional<WireReply> r = client.Call(13, {U16(file), Raw(record)});
  // A lost reply also gives 0, so the caller cannot tell it from a refusal.
  return r && r->status == 0 ? U32At(*r, 10) : 0;
}

namespace {

// A delete or a rewrite names a record read first: positioned on it through
// the index.
int16_t CallAtRecord(TestClient& client, int16_t code, uint16_t file, uint16_t index, uint32_t record,
                     const std::vector<WireField>& after) {
  std::optional<WireReply> r = CallThroughWaits(client, 18, {U16(index), U32(record), U16(0)});
  // If the positioning read fails, the second request is never sent; -1 stands for no reply at
  // all.
  if (!r || r->status != 0) return r ? r->status : int16_t{-1};
  std::vector<WireField> request = {U16(file)};
  for (const WireField& f : PosFields(PosAt(*r, 6))) request.push_back(f);
  request.insert(request.end(), after.begin(), after.end());
  r = CallThroughWaits(client, code, request);
  return r ? r->status : int16_t{-1};
}

}  // namespace

int16_t DeleteRecordAt(TestClient& client, uint16_t file, uint16_t index, uint32_t record) {
  return CallAtRecord(client, 15, file, index, record, {});
}

int16_t RewriteRecordAt(TestClient& client, uint16_t file, uint16_t index, uint32_t record,
                        const std::string& content) {
  return CallAtRecord(client, 14, file, index, record, {Raw(content)});
}

}  // namespace zvtest
