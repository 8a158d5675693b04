// The test client's side of the index fill: code 25 and its first frame,
// code 41 and the fill frames, decoded from the protocol's layouts (the
// position is absent for clients of the first protocol).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record_service.h"
#include "test_client.h"

namespace zvtest {

struct KeySegment {
  uint16_t offset;
  uint8_t length;
  uint8_t type;
};

struct FillFrame {
  bool over = false;
  WirePos pos;                  // zeros for the first protocol
  std::vector<uint8_t> record;  // empty when none came
};

class FillClient {
 public:
  FillClient(TestClient& client, uint32_t version) : client_(client), version_(version) {}

  // Code 25 with start and end -1: the new index's wire number, or none
  // when refused (status()).
  std::optional<int16_t> CreateOnly(uint16_t file, const std::vector<KeySegment>& segments);
  // Code 25 with a walk: the first frame, then the first fill frame; none
  // when either is an error frame (status()).
  std::optional<FillFrame> Start(uint16_t source, uint16_t file, uint32_t start, uint32_t end,
                                 bool with_data, const std::vector<KeySegment>& segments);
  // Code 41 on the index of the last start.
  std::optional<FillFrame> Step(bool accept, bool cancel = false, const std::string* key = nullptr);

  int16_t index() const { return index_; }
  int16_t status() const { return status_; }
  // The code and length of the last frame read.
  uint16_t frame_code() const { return frame_code_; }
  uint16_t frame_length() const { return frame_length_; }

  // The request of code 25.
  static std::vector<WireField> StartRequest(uint16_t source, uint16_t file, uint32_t start, uint32_t end,
                                             bool with_data, const std::vector<KeySegment>& segments);

 private:
  std::optional<FillFrame> ReadFillFrame();
  TestClient& client_;
  uint32_t version_;
  int16_t index_ = 0;
  int16_t status_ = 0;
  uint16_t frame_code_ = 0;
  uint16_t frame_length_ = 0;
};

// A record written through code 13: its position, 0 when refused.
uint32_t WriteRecordOf(TestClient& client, uint16_t file, const std::string& record);
// Code 15 on a record known by its position alone, reached through an
// index of its file: the first failing status, or 0.
int16_t DeleteRecordAt(TestClient& client, uint16_t file, uint16_t index, uint32_t record);
// Code 14 on a record known by its position alone, as DeleteRecordAt.
int16_t RewriteRecordAt(TestClient& client, uint16_t file, uint16_t index, uint32_t record,
                        const std::string& content);
inline uint32_t WriteSmall(TestClient& client, uint32_t key) { return WriteRecordOf(client, 0, Small(key)); }

}  // namespace zvtest
