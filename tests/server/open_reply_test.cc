// The header's wire form: the fields swapped from host order where the
// layout puts them, the four single bytes left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "engine/header_disk.h"
#include "server/open_reply.h"

namespace {

using ZorvikCore::ZorvikServer::CvtDossierHeader;
using ZorvikCore::ZorvikServer::CvtDossierHeaderCopy;

TEST(DossierHeaderOnTheWire, FieldsAreSwappedWhereTheLayoutPutsThem) {
  std::array<uint8_t, 78> host{};
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<uint8_t>(i + 1);
  std::array<uint8_t, 78> wire = host;
  CvtDossierHeader(wire.data());
  // {offset, width} of every integer; 16 to 19 are bytes.
  std::vector<std::pair<size_t, size_t>> fields = {{0, 4}, {4, 4}, {8, 4}, {12, 4}};
  for (size_t at = 20; at <= 48; at += 4) fields.push_back({at, 4});
  for (size_t at : {52, 54, 56}) fields.push_back({at, 2});
  for (size_t at : {58, 62, 66, 70, 74}) fields.push_back({at, 4});
  std::array<uint8_t, 78> expected = host;
  for (const auto& [at, width] : fields) std::reverse(expected.begin() + at, expected.begin() + at + width);
  EXPECT_EQ(wire, expected);
  // The copy of the engine's header is that wire form.
  DOSSIERHEADER h;
  ZorvikCore::HeaderFromHostBytes(h, host.data());
  std::array<uint8_t, 78> copy{};
  CvtDossierHeaderCopy(copy.data(), h);
  EXPECT_EQ(copy, expected);
  CvtDossierHeader(wire.data());
  EXPECT_EQ(wire, host);
}

}  // namespace
