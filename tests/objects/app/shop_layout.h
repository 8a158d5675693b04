// The shop application's records and vracs, shared by the program and the
// generator of its description.
#pragma once

#include <cstdint>

namespace shop {

inline constexpr int16_t kResourceId = 128;
inline constexpr int16_t kArticles = 0, kOrders = 1;
inline constexpr int16_t kArticleLength = 24, kOrderLength = 12;
inline constexpr int16_t kSettings = 0, kCounters = 1;
inline constexpr int16_t kVracLength = 8;

}  // namespace shop
