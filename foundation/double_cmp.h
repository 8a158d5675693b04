// Comparison of doubles with the tolerance that stored amounts rely on.
#pragma once

inline constexpr double kDoubleTolerance = 0.00001;

// 1 when a - b > tolerance, -1 when a - b < -tolerance, else 0.
inline int DoubleCmp(double a, double b) {
  const double d = a - b;
  return d > kDoubleTolerance ? 1 : d < -kDoubleTolerance ? -1 : 0;
}
