// Codes of the object API's own refusals.
#pragma once

#include "engine/engine_errors.h"

inline constexpr short kErrAlreadyOpen = -2618;  // Open or Create on a database object that is open
