/*
 * Builds the database image that each stream input starts from and encodes the bytes sent to the
 * server. MakeDatabase saves a file from a description, fills it through a local engine and
 * returns the closed file's bytes. Frame puts a header before a request's payload, and AppendPiece
 * can wrap such a request as one session's piece.
 */
#include "stream_database.h"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/czvlocal.h"
#include "foundation/byte_order.h"
#include "foundation/guarded.h"
#include "tools/builders/database_builder.h"

namespace streamfuzz {

void AppendPiece(std::vector<uint8_t>& input, uint8_t session, const std::vector<uint8_t>& bytes) {
  input.push_back(session);
  // High byte first: 300 bytes give 1, 44. Longer than 65535 does not fit.
  input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
  input.push_back(static_cast<uint8_t>(bytes.size()));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> MakeDatabase(const std::string& path) {
  // 32-byte records with a unique index and one with duplicates; 48-byte
  // records with a 16-byte unique key.
  testdb::Description d;
  d.files = {{32, {}}, {48, {}}};
  // kIndexCount must match these three entries, since the tree check loops up to it.
  d.indexes = {{0, 0x02, {{0, 4, 20}}}, {0, 0, {{4, 2, 20}}}, {1, 0x02, {{0, 16, 20}}}};
  d.size_classes = {16, 32, 64, 128, 256, 1024};
  d.aux.resize(d.files.size());
  d.min_size = 128 * 1024;
  testdb::SaveDatabase(d, path);
  {
    ZorvikCore::ZorvikFile::CZVLOCAL engine(3, nullptr);
    ZorvikCore::PATHREF ref;
    path.copy(ref.path, sizeof ref.path - 1);
    engine.SetBasePath(&ref);
    auto ok = [](short status) {
      if (status != 0) throw std::runtime_error("stream database: " + std::to_string(status));
    };
    ok(GuardedStatus([&] { engine.OpenBase(1); }));
    engine.LeaveCall();
    for (uint32_t k = 0; k < 12; ++k) {
      // Sized for the larger record; file 0 uses the first 32 bytes.
      std::array<uint8_t, 48> r{};
      StoreU32BE(r.data(), k * 10);
      // File 0 gets the even k, so its second index sees 0, 2, 1, 0, 2, 1: each key twice.
      StoreU16BE(r.data() + 4, static_cast<uint16_t>(k % 3));
      ZorvikCore::RECORDPOS pos;
      const ZorvikCore::GUID site;
      ok(GuardedStatus([&] { engine.WriteRecord(static_cast<int16_t>(k % 2), r.data(), &pos, &site, 0); }));
    }
    const std::string vrac(300, 'v');
    ok(GuardedStatus([&] { engine.WriteVrac(0, static_cast<int16_t>(vrac.size()), vrac.data()); }));
    ok(GuardedStatus([&] { engine.WriteVrac(3, 5, "hello"); }));
    ZorvikCore::GUID site;
    site.bytes.fill(0x5A);
    ok(GuardedStatus([&] { engine.SetSite(&site, "site"); }));
    // Closed before the file is read back below.
    ok(GuardedStatus([&] { engine.CloseBase(); }));
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Frame(int16_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(4);
  StoreU16BE(f.data(), static_cast<uint16_t>(code));
  // The length leaves out the four header bytes.
  StoreU16BE(f.data() + 2, static_cast<uint16_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

std::vector<uint8_t> ConnectFrame() {
  // 80 bytes, with texts at 4, 38 (4 + 34) and 74 (38 + 34 + 2); the zero fill ends the first two.
  std::vector<uint8_t> p(4 + 34 + 34 + 2 + 4 + 2, 0);
  StoreU32BE(p.data(), 0x30000);
  std::copy_n("fuzz", 4, p.begin() + 4);
  std::copy_n("poste", 5, p.begin() + 38);
  std::copy_n("TEST", 4, p.begin() + 74);
  return Frame(1, p);
}

std::vector<uint8_t> OpenFrame() {
  // A 260-byte path field, zero-filled after the name, then two zero bytes.
  std::vector<uint8_t> p(262, 0);
  std::copy_n(kDatabaseName, std::char_traits<char>::length(kDatabaseName), p.begin());
  return Frame(3, p);
}

}  // namespace streamfuzz
