// What the stream fuzzer and its seeds share: the piece format, the small
// database every input starts from, and the requests of the client that
// checks the server after each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace streamfuzz {

inline constexpr const char* kDatabaseName = "fuzz.zv";
inline constexpr int16_t kIndexCount = 3;

// A piece of an input: {session in the low two bits, u16 length big-endian,
// bytes}.
void AppendPiece(std::vector<uint8_t>& input, uint8_t session, const std::vector<uint8_t>& bytes);

// Makes the database at `path` (two files and their indexes, records, two
// vracs, a site) and answers its bytes.
std::vector<uint8_t> MakeDatabase(const std::string& path);

// A request frame {code, payload length, payload}.
std::vector<uint8_t> Frame(int16_t code, const std::vector<uint8_t>& payload);
// The current protocol's connect, and the open of the database in mode 0.
std::vector<uint8_t> ConnectFrame();
std::vector<uint8_t> OpenFrame();

}  // namespace streamfuzz
