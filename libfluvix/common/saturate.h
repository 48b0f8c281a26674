#pragma once
// Conversions of computed amounts to the engine's 32-bit quantities. A value beyond the 32-bit
// range stops at its end instead of wrapping (a loss must never turn into a gain); NaN reads as 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace Kwe::Fluvix::FluvixModel {

// v + bias, truncated toward zero, clamped to the 32-bit range.
inline std::int32_t SaturatedTruncate(double v, double bias = 0.0) {
  const double x = v + bias;
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// The engine's usual rounding: + 0.4999999, then truncation.
inline std::int32_t SaturatedRound(double v) { return SaturatedTruncate(v, 0.4999999); }

// The cost of priority p: 10 p + offset, computed wide. The model file keeps p where this fits;
// a host that sets more gets the nearest 32-bit cost rather than a wrapped one.
inline std::int32_t PriorityCost(std::int32_t p, std::int32_t offset) {
  const std::int64_t c = static_cast<std::int64_t>(p) * 10 + offset;
  if (c > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (c < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(c);
}

}  // namespace Kwe::Fluvix::FluvixModel
