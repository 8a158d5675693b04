/*
 * Supplies the payloads that the layout tests send, one sample for each served code. Build spells
 * out the codes whose layout is more than a fixed size, derives the others from the table of fixed
 * sizes, then sorts them together by code. A code must therefore stand in just one of the two
 * tables, or it would appear twice. A malformed payload often misses its layout by a single byte
 * or count.
 */
#include "request_samples.h"

#include <algorithm>
#include <string>

namespace zvtest {

// The array is static so that the returned span stays valid after the call.
std::span<const FixedPayload> FixedPayloads() {
  static const FixedPayload fixed[] = {
      {4, 0},   {9, 4},   {10, 4},  {11, 14}, {12, 14}, {15, 12}, {16, 0},  {17, 4},  {18, 8},
      {19, 6},  {20, 8},  {21, 4},  {22, 10}, {23, 6},  {24, 18}, {27, 2},  {28, 2},  {29, 0},
      {30, 4},  {31, 4},  {32, 8},  {33, 8},  {34, 4},  {35, 4},  {36, 2},  {37, 2},  {38, 6},
      {40, 0},  {42, 0},  {43, 0},  {45, 2},  {46, 2},  {47, 2},  {48, 2},  {49, 0},  {50, 4},
      {51, 0},  {52, 6},  {53, 8},  {55, 8},  {57, 0},  {58, 0},  {59, 0},  {60, 0},  {61, 0},
      {63, 0},  {64, 2},  {65, 0},  {66, 2},  {67, 6},  {68, 6},  {69, 2},  {70, 6},  {71, 6},
      {72, 0},  {73, 0},  {74, 264}, {75, 4}, {76, 0},  {77, 2},  {78, 2},  {80, 4},  {81, 8},
      {82, 6},  {83, 16}, {84, 16}, {86, 16}, {87, 22}, {88, 18}, {89, 66}, {90, 6},  {91, 62},
      {92, 6},  {93, 6},  {94, 2},  {95, 2},  {96, 16}, {97, 0},  {99, 2},  {102, 0}, {103, 4},
      {104, 0}, {105, 4}, {106, 2}, {107, 0}, {110, 6}, {111, 0}, {112, 0},
      // Codes whose record or identifier the handler checks: the fixed part.
      {13, 2},  {14, 12}, {56, 8},  {101, 2}, {108, 18}};
  return fixed;
}

namespace {

std::vector<RequestSample> Build() {
  // One byte longer than the 128 a key may have.
  const std::string key129(129, 'k');
  // The malformed payload comes first, the valid one second. Code 25 has a malformed one that is
  // not short: all 68 bytes for last index 16 are there, but the highest index allowed is 15. In
  // code 5, 0xFFFF is read as -1.
  std::vector<RequestSample> s = {
      // Connect: the full layout for this version.
      {1, {U32(kSampleVersion), Zeros(75)}, {U32(kSampleVersion), Text("user", 34), Text("pc", 34), U16(0), Raw("TEST"), U16(0)}},
      // Open: a path without its zero inside its 260 bytes names another file.
      {3, {Raw(std::string(260, 'p')), U16(0)}, {Text("base", 260), U16(0)}},
      {5, {U16(0), U16(0xFFFF)}, {U16(0), U16(4)}},
      {6, {U16(0), U16(5), Raw("abcd")}, {U16(0), U16(4), Raw("abcd")}},
      {7, {U16(9), U16(0), Raw(key129)}, {U16(9), U16(0), Raw("key")}},
      {8, {U16(0), Raw(key129)}, {U16(0), Raw("key")}},
      {25, {U16(0), U16(0), U32(0), U32(0), U16(0), U16(16), Zeros(68)},
       {U16(0), U16(0), U32(0), U32(0), U16(0), U16(1), Zeros(8)}},
      {26, {U16(0), U32(1), Raw(key129)}, {U16(0), U32(1)}},
      {39, {U16(0), U16(4), U16(0), Zeros(31)}, {U16(0), U16(4), U16(0), Zeros(32), U16(0), U32(0)}},
      {41, {U16(0), U16(0)}, {U16(0), U16(0), U16(0)}},
      {44, {U16(16), U16(1), Zeros(65)}, {U16(16), U16(1), Zeros(66)}},
      {54, {U16(0), U16(2), Zeros(38)}, {U16(0), U16(1), Zeros(38)}},
      {62, {U16(1), Raw("hello")}, {U16(1), Raw("hello"), Zeros(1)}},
      {79, {U16(0), U16(0), Raw("f")}, {U16(0), U16(0)}},
      {85, {Zeros(16), Raw("site")}, {Zeros(16), Raw("site"), Zeros(1)}},
      {98, {Zeros(16), U16(3), U16(1), U16(2)}, {Zeros(16), U16(2), U16(1), U16(2)}},
      {109, {U16(0), U32(1), Raw(key129)}, {U16(0), U32(1), Raw("k")}},
  };
  for (const FixedPayload& f : FixedPayloads()) {
    RequestSample sample{f.code, {}, {Zeros(f.payload)}};
    // A code with no payload keeps an empty malformed list, and the test then skips the refusal.
    // Code 74, with 264 bytes, gets a malformed payload of 263.
    if (f.payload) sample.malformed = {Zeros(f.payload - 1)};
    s.push_back(sample);
  }
  // The derived samples were appended after the handwritten ones, and the test compares the codes
  // in ascending order.
  std::sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  return s;
}

}  // namespace

const std::vector<RequestSample>& RequestSamples() {
  // Built once, on the first call; the reference stays valid until the program exits.
  static const std::vector<RequestSample> samples = Build();
  return samples;
}

}  // namespace zvtest
