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

// The engine's usual rounding of a computed amount to a whole one: + 0.4999999, then truncation
// toward zero (2.5 gives 2, 2.6 gives 3, -0.6 gives 0). Every amount that follows this rule
// rounds through the helpers below; the rules that differ have helpers of their own names.
inline constexpr double kRoundingBias = 0.4999999;
inline std::int32_t SaturatedRound(double v) { return SaturatedTruncate(v, kRoundingBias); }
// The same rule to a 64-bit amount (convergence tolerances of sums over many nodes).
inline std::int64_t SaturatedRound64(double v) {
  const double x = v + kRoundingBias;
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}
// The same rule computed in single precision, as the distribution primitives add their bias
// (x + 0.4999999f); a float sum can round the other way from the double one.
inline std::int32_t SaturatedRoundFloat(float x) { return SaturatedTruncate(static_cast<double>(x + 0.4999999f)); }

// A different rule, symmetric about zero: a negative amount rounds as its opposite does, so an
// exact -25 stays -25 where the usual rule gives -24. Evaporation, whose net gain rounds like a
// loss of the same size.
inline std::int32_t SymmetricRound(double v) { return v >= 0 ? SaturatedRound(v) : -SaturatedRound(-v); }

// The cost of priority p: 10 p + offset, computed wide. The model file keeps p where this fits;
// a host that sets more gets the nearest 32-bit cost rather than a wrapped one.
inline std::int32_t PriorityCost(std::int32_t p, std::int32_t offset) {
  const std::int64_t c = static_cast<std::int64_t>(p) * 10 + offset;
  if (c > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (c < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(c);
}

}  // namespace Kwe::Fluvix::FluvixModel
