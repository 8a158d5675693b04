// Writes the seed corpus of the stream fuzzer: for every code the server
// has a handler for, a client that connects, opens the database and sends
// the test client's valid request of that code; and two clients writing
// side by side.
#include <string>
#include <vector>

#include "seed_folder.h"
#include "stream_database.h"
#include "request_samples.h"
#include "server/request_table.h"
#include "wire_codec.h"

int main(int argc, char** argv) {
  fuzzseeds::SeedFolder seeds(argc, argv);
  if (!seeds.Ok()) return 2;
  bool written = true;
  const auto write = [&](const std::vector<uint8_t>& bytes) { written = seeds.Write(bytes) && written; };
  const auto& table = ZorvikCore::ZorvikServer::RequestTable();
  std::vector<uint8_t> opened;
  streamfuzz::AppendPiece(opened, 0, streamfuzz::ConnectFrame());
  streamfuzz::AppendPiece(opened, 0, streamfuzz::OpenFrame());
  for (const zvtest::RequestSample& sample : zvtest::RequestSamples()) {
    const auto* row = ZorvikCore::ZorvikServer::FindRequest(table, sample.code);
    if (!row || !row->handler || sample.code == 3) continue;
    std::vector<uint8_t> input;
    if (sample.code != 1) input = opened;
    streamfuzz::AppendPiece(input, 0, zvtest::EncodeRequest(sample.code, sample.valid));
    write(input);
  }
  write(opened);
  // Two sessions on the database, each writing a record and reading the
  // other's.
  std::vector<uint8_t> two = opened;
  streamfuzz::AppendPiece(two, 1, streamfuzz::ConnectFrame());
  streamfuzz::AppendPiece(two, 1, streamfuzz::OpenFrame());
  std::string record(32, 'r');
  for (uint8_t session = 0; session < 2; ++session) {
    record[3] = static_cast<char>('a' + session);
    streamfuzz::AppendPiece(two, session, zvtest::EncodeRequest(13, {zvtest::U16(0), zvtest::Raw(record)}));
  }
  streamfuzz::AppendPiece(two, 1, zvtest::EncodeRequest(7, {zvtest::U16(9), zvtest::U16(0), zvtest::Raw(record.substr(0, 4))}));
  write(two);
  return written ? 0 : 1;
}
