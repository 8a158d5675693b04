/*
 * Checks with one table-driven test when AuxFieldHoldsValue takes the raw bytes of a field for a
 * value and when for an empty field, depending on its type number. Each row gives a type, the
 * bytes and the expected answer.
 */
#include "objects/aux_field_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the whole of v, so length must be at least sizeof(T); a longer one leaves zero bytes
// after it.
template <class T>
std::vector<uint8_t> Of(T v, size_t length = sizeof(T)) {
  std::vector<uint8_t> out(length, 0);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

struct Case {
  int16_t type;
  std::vector<uint8_t> value;
  bool holds;
};

class AuxFieldValues : public ::testing::TestWithParam<Case> {};

TEST_P(AuxFieldValues, ByType) {
  const Case& c = GetParam();
  // Rows have no names, so the type is printed to find a failing one.
  EXPECT_EQ(AuxFieldHoldsValue(c.type, c.value), c.holds) << "type " << c.type;
}

// A double of type 7 is empty at 0.000001 and filled at 0.001, so the tolerance lies between them.
// It applies to the magnitude: type 20 answers the same for the negative amounts.
INSTANTIATE_TEST_SUITE_P(
    Table, AuxFieldValues,
    ::testing::Values(
        Case{1, Of<int16_t>(0), false}, Case{1, Of<int16_t>(-1), true}, Case{18, Of<int16_t>(5), true},
        Case{2, Of<int32_t>(0), false}, Case{2, Of<int32_t>(1 << 20), true}, Case{19, Of<int32_t>(-7), true},
        Case{14, Of<int32_t>(3), true}, Case{3, Of<uint16_t>(0), false}, Case{3, Of<uint16_t>(65535), true},
        Case{4, {0}, false}, Case{4, {'a'}, true}, Case{5, {0, 0, 0, 0}, false}, Case{5, {0, 0, 0, 1}, true},
        // Near zero by the stored amounts' tolerance is empty.
        Case{7, Of<double>(0.000001), false}, Case{7, Of<double>(0.001), true}, Case{20, Of<double>(-0.001), true},
        Case{20, Of<double>(-0.000001), false}, Case{6, Of<float>(0.000001f), false}, Case{6, Of<float>(0.5f), true},
        Case{15, {0, 0, 0, 0, 0, 0}, false}, Case{15, {0, 0, 0, 0, 1, 0}, true},
        Case{8, {0, 'x'}, false}, Case{8, {'x', 0}, true}, Case{9, {'x'}, true}, Case{12, {1}, true},
        Case{13, {0}, false}, Case{17, {2, 0}, true}, Case{22, {'y'}, true},
        // These never hold a value, whatever they contain.
        Case{10, {1, 2, 3}, false}, Case{11, {1}, false}, Case{16, {1}, false}, Case{21, {1}, false},
        Case{99, {1}, false}, Case{0, {1}, false},
        // A field shorter than its type reads as zero-filled.
        Case{7, {}, false}, Case{2, {1}, true}));

}  // namespace
