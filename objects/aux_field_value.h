// Whether an auxiliary field holds a value: what makes a record's auxiliary
// data worth keeping.
#pragma once

#include <cstdint>
#include <span>

// By the field's auxiliary field type, over its bytes in the application's
// form: a number other than zero (a float or double beyond the stored
// amounts' tolerance), a byte field with any byte set, a text with a first
// character. Some types never count.
bool AuxFieldHoldsValue(int16_t type, std::span<const uint8_t> value);
